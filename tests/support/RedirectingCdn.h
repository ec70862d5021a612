#pragma once

#include "tests/support/LoopbackTlsServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace D7XTest {

// A CDN on loopback HTTPS that serves one file only after a redirect, for the
// redirect rule every CDN client of the programs keeps: a redirect within the
// same https host is followed; one to another host, or to plain http, is not.
// The other host ("mirror.drevix.localhost") is this same server behind the
// connect-to map and the same certificate, so only the rule can refuse it.
class RedirectingCdn
{
public:
    struct Case
    {
        const char* name;
        QString location; // what the 302 names
        bool followed;
    };

    explicit RedirectingCdn(QByteArray content);
    bool Start();

    const std::vector<Case>& Cases() const { return m_cases; }
    // The address that answers with the case's redirect.
    QString Address(std::size_t caseIndex) const;
    const QByteArray& Content() const { return m_content; }

    // What the client's HTTP policy needs: the CA and the route of the other host.
    QString CaFile() const { return m_server.caFile(); }
    QStringList ConnectTo() const;
    // Whether any request reached the server under the other host's name.
    bool MirrorWasAsked() const;

private:
    QByteArray m_content;
    LoopbackTlsServer m_server;
    std::vector<Case> m_cases;
};

} // namespace D7XTest
