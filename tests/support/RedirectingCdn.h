#pragma once

#include "Source/FileHashXxh3.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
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
    explicit RedirectingCdn(QByteArray content);
    bool Start();

    // Runs `download` (true when the file arrived) for every case into a file of
    // its own and checks the outcome against the rule. Meanwhile the HTTP
    // policy trusts this server and routes the other host here. For suites that
    // link the core.
    using Download = std::function<bool(const QString& address, const QString& checksum, const QString& target)>;
    void ExpectTheRedirectRule(const Download& download) const
    {
        const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
        ASSERT_TRUE(D7XHttpPolicy::Configure(TrustingOptions(m_server.caFile(), ConnectTo())));
        const TempFolder folder;
        const QString checksum = D7XL::FileHashXxh3::HashFile(folder.writeFile("expected", m_content));
        for (std::size_t i = 0; i < m_cases.size(); ++i) {
            SCOPED_TRACE(m_cases[i].name);
            const QString name = QStringLiteral("launcher.%1.manifest").arg(i);
            EXPECT_EQ(download(Address(i), checksum, folder.filePath(name)), m_cases[i].followed);
            if (m_cases[i].followed)
                EXPECT_EQ(folder.readFile(name), m_content);
            else
                EXPECT_FALSE(QFileInfo::exists(folder.filePath(name)));
        }
        EXPECT_FALSE(MirrorWasAsked());
        D7XHttpPolicy::Configure(saved);
    }

private:
    struct Case
    {
        const char* name;
        QString location; // what the 302 names
        bool followed;
    };

    // The address that answers with the case's redirect.
    QString Address(std::size_t caseIndex) const;
    // The route of the other host to this server.
    QStringList ConnectTo() const;
    // Whether any request reached the server under the other host's name.
    bool MirrorWasAsked() const;

    QByteArray m_content;
    LoopbackTlsServer m_server;
    std::vector<Case> m_cases;
};

} // namespace D7XTest
