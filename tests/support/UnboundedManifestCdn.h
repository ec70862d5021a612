#pragma once

#include "tests/support/EndlessAnswer.h"
#include "tests/support/EventLogCapture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace D7XTest {

// A CDN on loopback HTTPS whose manifest answers declare no size and do not
// stop where a manifest would: one never ends, one is small on the wire and
// large once decoded (gzip). For the rule every manifest download keeps: such
// an answer fails the download at the manifest limit, nothing past the limit
// reaches the disk, and no file is left where the manifest belongs.
class UnboundedManifestCdn
{
public:
    // The limit a test gives the download: far below both answers.
    static constexpr std::int64_t kLimitBytes = 1024 * 1024;

    UnboundedManifestCdn()
    {
        m_server.server().Get("/endless/7/manifest.json", [this](const httplib::Request&, httplib::Response& response) {
            m_endless.Provide(response);
        });
        m_server.server().Get("/gzip/7/manifest.json", [](const httplib::Request&, httplib::Response& response) {
            GzipAnswer::Provide(response);
        });
    }

    bool Start() { return m_server.Start(); }

    // Runs `download` (true when the manifest arrived) for each answer into a
    // file of its own, under a file-size limit of kLimitBytes: a write past it
    // is counted, not carried out. Meanwhile the HTTP policy trusts this
    // server. For suites that link the core.
    using Download = std::function<bool(const QString& address, const QString& checksum, const QString& target)>;
    void ExpectEachAnswerStopsAtTheLimit(const Download& download)
    {
        const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
        D7XHttpPolicy::GlobalInit();
        ASSERT_TRUE(D7XHttpPolicy::Configure(TrustingOptions(m_server.caFile())));
        GzipAnswer::Body(); // made before the first request asks for it
        const TempFolder folder;
        const struct
        {
            const char* name;
            const char* path;
        } cases[] = {{"an endless answer", "/endless/7/manifest.json"},
                     {"a gzip answer that decodes past the limit", "/gzip/7/manifest.json"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString target = folder.filePath(QStringLiteral("game.7.%1.manifest").arg(&c - cases));
            const WritesPastTheLimit pastTheLimit;
            bool arrived = true;
            {
                // The event log goes to a new file, which stays far below the limit.
                const EventLogCapture log;
                const FileSizeLimit limit(static_cast<rlim_t>(kLimitBytes));
                arrived = download(m_server.baseUrl() + QString::fromLatin1(c.path),
                                   QStringLiteral("0123456789abcdef"), target);
            }
            EXPECT_FALSE(arrived);
            EXPECT_EQ(pastTheLimit.Count(), 0);
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        EXPECT_LT(m_endless.Sent(), EndlessAnswer::kBoundedBytes);
        D7XHttpPolicy::Configure(saved);
    }

private:
    EndlessAnswer m_endless; // outlives the server that serves it
    LoopbackTlsServer m_server;
};

} // namespace D7XTest
