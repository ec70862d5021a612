#pragma once

#include "Source/FileHashXxh3.h"

#include <curl/curl.h>

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace D7XL {

enum class TransferState : std::int32_t {
    Running = 0,
    Done = 1,
    Failed = 2,
    Aborted = 3,
};

const char* TransferStateName(TransferState state);

// One file of a game build, fetched with one libcurl easy handle inside the
// engine's multi handle. Every byte that reaches the file also reaches a
// streaming XXH3 state, so the checksum is known the moment the transfer ends.
// Objects are reused through CurlHandlePool; all members are used by the thread
// that drives the multi handle.
class D7XCurl : public std::enable_shared_from_this<D7XCurl>
{
    struct PrivateTag
    {
    };

public:
    using AbortCheck = std::function<bool()>;
    // (easy handle, finished as Done, bytes received since the last report)
    using EventCallback = std::function<void(CURL*, bool, std::int64_t)>;

    struct VerifyResult
    {
        bool alreadyDone = false;
        QIODevice::OpenMode openMode = QIODevice::WriteOnly;
        std::int64_t resumeFrom = 0;
    };

    struct Result
    {
        bool reduceConnections = false;
        TransferState state = TransferState::Failed;
    };

    // A stalled connection ends when fewer than `bytesPerSecond` arrive for
    // `seconds`; 0 keeps the HTTP policy's limit, tests make them short.
    struct LowSpeedLimit
    {
        long bytesPerSecond = 0;
        long seconds = 0;
    };

    static constexpr std::int32_t kRetriesPerFile = 2;
    static constexpr long kReceiveBufferBytes = 256 * 1024;

    static std::shared_ptr<D7XCurl> Create(AbortCheck abortCheck, EventCallback onEvent);
    D7XCurl(PrivateTag, AbortCheck abortCheck, EventCallback onEvent);
    ~D7XCurl();
    D7XCurl(const D7XCurl&) = delete;
    D7XCurl& operator=(const D7XCurl&) = delete;

    // Prepares the transfer of one file and keeps the preparation as the setup
    // step, so a retry can run it again. False when there is nothing to fetch
    // (the file is already whole) or the file cannot be opened. Peers are always
    // verified: game files are executables.
    bool Setup(const QString& url, const QString& path, std::int64_t size, const QString& checksum,
               bool disableResume);
    // Runs the stored setup step again, for a retry of the same file.
    bool RunSetupStep();
    bool StartMulti(CURLM* multi);
    Result SetResultFrom(CURLcode curlCode);
    bool IsChecksumMatched() const;
    QString ChecksumHex() const;

    // Looks at what is on disk: keep, resume or start over. `hashState` has just
    // been reset and holds the hash of the kept bytes afterwards.
    static VerifyResult VerifyFile(const QString& path, std::int64_t size, const QString& checksum,
                                   FileHashXxh3::State* hashState, bool disableResume);

    static size_t OnWrite(char* data, size_t size, size_t count, void* object);
    static int OnTransferInfo(void* object, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow);

    // Back to an idle object: handle options cleared, file closed, state Done.
    void ResetForReuse();
    void ReplaceCallbacks(AbortCheck abortCheck, EventCallback onEvent);

    // A server that ignores byte ranges makes every resume fail: the retry of
    // such a file starts from byte 0.
    void SetDisableResume(bool disable) { m_disableResume = disable; }
    void SetLowSpeedLimit(LowSpeedLimit limit) { m_lowSpeed = limit; }

    CURL* Handle() const { return m_easy; }
    TransferState State() const { return m_state.load(); }
    long HttpStatus() const { return m_httpStatus; }
    std::int32_t RetriesLeft() const { return m_retriesLeft; }
    bool TakeRetry();
    const QString& Url() const { return m_url; }
    const QString& TargetPath() const { return m_targetPath; }
    const QString& Checksum() const { return m_checksum; }
    std::int64_t ExpectedSize() const { return m_expectedSize; }
    std::int64_t ResumeOffset() const { return m_resumeOffset; }
    // The last transfer stopped because the disk could take no more bytes.
    bool DiskFull() const { return m_diskFull; }
    // The last transfer stopped because the answer was longer than the file.
    bool AnswerTooLong() const { return m_tooLong; }
    // The last setup found the file already whole (its checksum matched).
    bool FoundWhole() const { return m_foundWhole; }
    // Bytes of this transfer that reached the file (and the hash).
    std::int64_t WrittenBytes() const { return m_writtenBytes; }

private:
    bool PrepareTransfer();
    bool ApplyTransferOptions();
    void FinishFile(bool failed);

    CURL* m_easy = nullptr;
    QFile m_file;
    FileHashXxh3::State* m_hashState = nullptr;
    AbortCheck m_abortCheck;
    long m_httpStatus = 0;
    std::atomic<TransferState> m_state{TransferState::Done};
    std::int64_t m_expectedSize = 0;
    std::int64_t m_resumeOffset = 0;
    std::int64_t m_lastReported = 0;
    EventCallback m_onEvent;
    std::function<bool()> m_setupStep;
    std::int32_t m_retriesLeft = kRetriesPerFile;
    QString m_checksum;
    QString m_url;
    QString m_targetPath;

    bool m_disableResume = false;
    LowSpeedLimit m_lowSpeed;
    std::int64_t m_writtenBytes = 0;
    int m_writeErrno = 0;
    bool m_diskFull = false;
    bool m_bodyRejected = false;
    bool m_tooLong = false; // the answer held more than the file's declared size
    bool m_foundWhole = false;
};

} // namespace D7XL
