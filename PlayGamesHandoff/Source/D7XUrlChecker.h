#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Tells which of a list of web pages answers, for the Play Store fallback: a
// HEAD request per page in list order (redirects not followed), a status from
// 200 to 399 counting as reachable. The constructor does the whole job and
// calls the callback once, before it returns, with the first reachable page or
// (false, ""). Each request blocks the calling thread until its answer, so
// nothing spins while a page is tested.
class D7XUrlChecker : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(bool found, const QString& url)>;

    D7XUrlChecker(const QStringList& urls, ResultCallback callback, QObject* parent = nullptr);
    ~D7XUrlChecker() override;

    // One page: true for a status from 200 to 399. Logs what it found.
    static bool IsReachable(const QString& url);

private:
    QStringList m_urls;
    ResultCallback m_callback;
};
