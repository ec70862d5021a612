#pragma once

#include "Source/D7XHttpPolicy.h"
#include "tests/support/LoopbackTlsServer.h"

#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace D7XTest {

// An answer that does not end, as a broken or hostile server sends it: chunks
// of JSON white space until the client hangs up. Bounded all the same
// (kMaxBytes), so a client that never stops still lets the test end; Sent()
// tells how much went out before the client stopped reading.
class EndlessAnswer
{
public:
    static constexpr long long kChunkBytes = 64 * 1024;
    static constexpr long long kMaxBytes = 128LL * 1024 * 1024;
    // Far below kMaxBytes, above an API answer's limit plus what the loopback
    // sockets in between can hold (their buffers grow to tens of MiB): a
    // client that stops at its limit leaves the answer well short of this.
    static constexpr long long kBoundedBytes = 64LL * 1024 * 1024;

    // `head` goes first (an image, say, which a decoder reads and takes for
    // the whole answer); `contentType` is what the answer claims to be.
    void Provide(httplib::Response& response, const std::string& head = {},
                 const char* contentType = "application/json")
    {
        response.set_chunked_content_provider(contentType, [this, head, sent = 0LL](size_t, httplib::DataSink& sink) mutable {
            if (sent >= kMaxBytes) {
                sink.done();
                return true;
            }
            if (sent == 0 && !head.empty()) {
                if (!sink.write(head.data(), head.size()))
                    return false;
            }
            const std::string chunk(static_cast<size_t>(kChunkBytes), ' ');
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += kChunkBytes;
            m_sent += kChunkBytes;
            return true;
        });
    }

    // Bytes sent, over every answer given.
    long long Sent() const { return m_sent; }

private:
    std::atomic<long long> m_sent{0};
};

// An answer that is small on the wire and large once decoded: gzip-encoded,
// kDecodedBytes after `head`, sent in about a sixth of that, which is less
// than an API answer's limit: only a client that counts what it keeps after
// decoding stops it. Not so compressible that a decoder takes it for a bomb
// and refuses it by itself.
class GzipAnswer
{
public:
    static constexpr long long kDecodedBytes = 16LL * 1024 * 1024;

    static void Provide(httplib::Response& response, const std::string& head = {})
    {
        response.set_header("Content-Encoding", "gzip");
        // A type the server would not compress once more.
        response.set_content(Body(head), "application/octet-stream");
    }

    // Made once per head and process, which takes a moment: a client with a
    // short time-out should find it made before it asks.
    static std::string Body(const std::string& head = {})
    {
        static std::mutex mutex;
        static std::map<std::string, std::string> made;
        const std::lock_guard<std::mutex> lock(mutex);
        auto found = made.find(head);
        if (found == made.end())
            found = made.emplace(head, Compress(head)).first;
        return found->second;
    }

private:
    static std::string Compress(const std::string& head)
    {
        // Two letters in an order of chance: about six to one, as no real
        // answer would be refused for.
        std::string block(1 << 20, 'a');
        std::uint32_t state = 1;
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            c = (state >> 31) ? 'b' : 'a';
        }
        z_stream stream{};
        if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        std::string out;
        char buffer[1 << 16];
        const auto feed = [&](const std::string& in, int flush) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            stream.avail_in = static_cast<uInt>(in.size());
            do {
                stream.next_out = reinterpret_cast<Bytef*>(buffer);
                stream.avail_out = sizeof(buffer);
                deflate(&stream, flush);
                out.append(buffer, sizeof(buffer) - stream.avail_out);
            } while (stream.avail_out == 0);
        };
        feed(head, Z_NO_FLUSH);
        for (long long decoded = 0; decoded < kDecodedBytes; decoded += static_cast<long long>(block.size()))
            feed(block, Z_NO_FLUSH);
        feed(std::string(), Z_FINISH);
        deflateEnd(&stream);
        return out;
    }
};

// A loopback HTTPS server whose POST to `path` gets an endless answer, trusted
// through the HTTP policy while this object lives (the policy as it was comes
// back afterwards).
class EndlessAnswerServer
{
public:
    explicit EndlessAnswerServer(const std::string& path)
    {
        m_server.server().Post(path, [this](const httplib::Request&, httplib::Response& response) {
            m_answer.Provide(response);
        });
        D7XHttpPolicy::Options trusting = m_saved;
        trusting.extraCaFile = m_server.caFile();
        m_started = m_server.Start() && D7XHttpPolicy::Configure(trusting);
    }
    ~EndlessAnswerServer() { D7XHttpPolicy::Configure(m_saved); }

    bool IsReady() const { return m_started; }
    QString Url(const QString& path) const { return m_server.baseUrl() + path; }
    long long Sent() const { return m_answer.Sent(); }

private:
    EndlessAnswer m_answer;
    LoopbackTlsServer m_server;
    const D7XHttpPolicy::Options m_saved = D7XHttpPolicy::Current();
    bool m_started = false;
};

} // namespace D7XTest
