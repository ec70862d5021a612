#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Whom a browser of the launcher trusts: the launcher's own web origins (https,
// host and port). Only their main frames may query the launcher, and only
// requests to them carry the identification headers. Each client holds a copy;
// new clients start from the process-wide default, which the launcher sets from
// the web address of its current mode.
class D7XCefPagePolicy
{
public:
    D7XCefPagePolicy();

    static D7XCefPagePolicy& ProcessDefault();

    // Addresses of the launcher's pages; only https addresses count, by origin.
    void SetLauncherOrigins(const QList<QUrl>& addresses);
    QList<QUrl> LauncherOrigins() const { return m_origins; }

    void SetIdentificationKey(const QString& key) { m_identificationKey = key; }
    const QString& IdentificationKey() const { return m_identificationKey; }

    // A page query from a main frame showing this address is answered.
    bool AcceptsQueryFrom(const QUrl& frameUrl) const;
    // A request to this address carries the identification headers.
    bool IdentifiesRequestTo(const QUrl& url, const QString& urlText) const;

private:
    bool IsLauncherOrigin(const QUrl& url) const;

    QList<QUrl> m_origins;
    QString m_identificationKey;
};
