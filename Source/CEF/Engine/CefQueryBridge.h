#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The object the page's query functions talk to over Qt's web channel. Qt only
// accepts web-channel messages from a page's main frame.
class CefQueryBridge : public QObject
{
    Q_OBJECT

public:
    using QueryReceiver = std::function<void(const QString& pageQueryId, const QString& request, bool persistent)>;
    using CancelReceiver = std::function<void(const QString& pageQueryId)>;

    CefQueryBridge(QueryReceiver onQuery, CancelReceiver onCancel, QObject* parent);

    Q_INVOKABLE void query(const QString& pageQueryId, const QString& request, bool persistent);
    Q_INVOKABLE void cancel(const QString& pageQueryId);

signals:
    void answered(const QString& pageQueryId, bool success, int errorCode, const QString& text);

private:
    QueryReceiver m_onQuery;
    CancelReceiver m_onCancel;
};
