#include "Source/D7XCurl.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XFileSize.h"
#include "Source/D7XHttpPolicy.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace D7XL {

namespace {

bool IsSuccessStatus(long status)
{
    return status >= 200 && status <= 299;
}

bool IsNoSpaceError(int error)
{
    // EFBIG: the file may grow no further (a file-size limit), which for a
    // download is the same as a full disk.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

const char* TransferStateName(TransferState state)
{
    switch (state) {
    case TransferState::Running:
        return "Running";
    case TransferState::Done:
        return "Done";
    case TransferState::Failed:
        return "Failed";
    case TransferState::Aborted:
        return "Aborted";
    }
    return "(unknown)";
}

std::shared_ptr<D7XCurl> D7XCurl::Create(AbortCheck abortCheck, EventCallback onEvent)
{
    return std::make_shared<D7XCurl>(PrivateTag{}, std::move(abortCheck), std::move(onEvent));
}

D7XCurl::D7XCurl(PrivateTag, AbortCheck abortCheck, EventCallback onEvent)
    : m_easy(curl_easy_init()),
      m_hashState(FileHashXxh3::NewState()),
      m_abortCheck(std::move(abortCheck)),
      m_onEvent(std::move(onEvent))
{
}

D7XCurl::~D7XCurl()
{
    if (m_easy != nullptr)
        curl_easy_cleanup(m_easy);
    if (m_file.isOpen())
        m_file.close();
    FileHashXxh3::FreeState(m_hashState);
}

bool D7XCurl::Setup(const QString& url, const QString& path, std::int64_t size, const QString& checksum,
                    bool disableResume)
{
    m_url = url;
    m_targetPath = path;
    m_checksum = checksum;
    m_expectedSize = size;
    m_disableResume = disableResume;
    // Every file gets its own retries, also on an object the pool hands out again.
    m_retriesLeft = kRetriesPerFile;
    m_setupStep = [this] { return PrepareTransfer(); };
    return m_setupStep();
}

bool D7XCurl::RunSetupStep()
{
    return m_setupStep ? m_setupStep() : false;
}

bool D7XCurl::TakeRetry()
{
    if (m_retriesLeft <= 0)
        return false;
    --m_retriesLeft;
    return true;
}

D7XCurl::VerifyResult D7XCurl::VerifyFile(const QString& path, std::int64_t size, const QString& checksum,
                                          FileHashXxh3::State* hashState, bool disableResume)
{
    VerifyResult result;
    const std::int64_t present = FileSizeOrAbsent(path);
    if (present < 0)
        return result;

    const QIODevice::OpenMode startOver = QIODevice::WriteOnly | QIODevice::Truncate;
    if (present == size) {
        // A file of the right size may still hold wrong bytes (an error page of the
        // same length, a crash after a resize): only its checksum proves it whole.
        if (FileHashXxh3::UpdateFromFile(hashState, path)
            && FileHashXxh3::ToHex(FileHashXxh3::Digest(hashState)) == checksum) {
            D7XLOG("Already downloaded: %s", qUtf8Printable(QFileInfo(path).absoluteFilePath()));
            result.alreadyDone = true;
            result.resumeFrom = size;
            return result;
        }
        D7XLOG("Wrong hash! New download.");
        FileHashXxh3::Reset(hashState);
        result.openMode = startOver;
        return result;
    }
    if (present > size) {
        D7XLOG("Wrong file size! New download.");
        result.openMode = startOver;
        return result;
    }
    if (disableResume) {
        D7XLOG("Disabled continue download! New download.");
        FileHashXxh3::Reset(hashState);
        result.openMode = startOver;
        return result;
    }
    if (FileHashXxh3::UpdateFromFile(hashState, path)) {
        D7XLOG("Continue download from %lld bytes. (Total: %lld bytes)", static_cast<long long>(present),
               static_cast<long long>(size));
        result.openMode = QIODevice::WriteOnly | QIODevice::Append;
        result.resumeFrom = present;
        return result;
    }
    D7XLOG("Wrong hash! New download.");
    FileHashXxh3::Reset(hashState);
    result.openMode = startOver;
    return result;
}

bool D7XCurl::PrepareTransfer()
{
    FileHashXxh3::Reset(m_hashState);
    const VerifyResult verify = VerifyFile(m_targetPath, m_expectedSize, m_checksum, m_hashState, m_disableResume);
    m_foundWhole = verify.alreadyDone;
    if (verify.alreadyDone) {
        D7XLOG("Already downloaded: %s", qUtf8Printable(m_targetPath));
        return false;
    }

    if (m_file.isOpen())
        m_file.close();
    m_resumeOffset = verify.resumeFrom;
    m_lastReported = 0;
    m_writtenBytes = 0;
    m_writeErrno = 0;
    m_diskFull = false;
    m_bodyRejected = false;
    m_tooLong = false;
    m_httpStatus = 0;
    // The handle first: a set-up that fails leaves the file as it was.
    if (!ApplyTransferOptions())
        return false;

    m_file.setFileName(m_targetPath);
    // Unbuffered: bytes go straight to the descriptor, so a failed write is seen
    // at the write that failed, with its errno.
    const QIODevice::OpenMode mode = verify.openMode | QIODevice::Unbuffered;
    // The engine made every folder before the first transfer; one removed since
    // is made again (only then: a look per file costs two calls on every file).
    if (!m_file.open(mode) && !(QDir().mkpath(QFileInfo(m_targetPath).absolutePath()) && m_file.open(mode))) {
        D7XLOG("Failed to open file: %s", qUtf8Printable(m_targetPath));
        return false;
    }
    return true;
}

bool D7XCurl::ApplyTransferOptions()
{
    if (m_easy == nullptr) {
        D7XLOG("Failed to set up the transfer: no libcurl handle (%s)", qUtf8Printable(m_targetPath));
        return false;
    }
    // The project's one policy first (TLS verified, extra CA, connect-to,
    // time-outs, redirects); then what belongs to this file only.
    D7XHttpPolicy::Transfer transfer;
    transfer.lowSpeedLimitBytesPerSecond = m_lowSpeed.bytesPerSecond;
    transfer.lowSpeedTimeSeconds = m_lowSpeed.seconds;
    transfer.followRedirects = true;
    const QByteArray url = m_url.toUtf8(); // libcurl copies the text
    D7XCurlOptions set(m_easy);
    set.Take(D7XHttpPolicy::Apply(m_easy, transfer))
        .Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_resumeOffset))
        .Set(CURLOPT_URL, url.constData())
        .Set(CURLOPT_WRITEFUNCTION, &D7XCurl::OnWrite)
        .Set(CURLOPT_WRITEDATA, this)
        .Set(CURLOPT_XFERINFOFUNCTION, &D7XCurl::OnTransferInfo)
        .Set(CURLOPT_XFERINFODATA, this)
        .Set(CURLOPT_NOPROGRESS, 0L)
        // Game files are large: bigger reads mean fewer TLS records handled one
        // by one, fewer write calls and fewer hash updates per megabyte.
        .Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes)
        // The bytes on disk must be the file's own bytes: a resumed range of a
        // compressed representation would not continue the file.
        .Set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr))
        .Set(CURLOPT_PRIVATE, this);
    if (!set.Ok()) {
        const QString policyError = D7XHttpPolicy::ConfigurationError();
        D7XLOG("Failed to set up the transfer of %s: %s%s", qUtf8Printable(m_targetPath),
               curl_easy_strerror(set.Result()),
               policyError.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (%1)").arg(policyError)));
        return false;
    }
    return true;
}

bool D7XCurl::StartMulti(CURLM* multi)
{
    m_state = TransferState::Running;
    // The handle carries this object (CURLOPT_PRIVATE) from its set-up on.
    const CURLMcode code = curl_multi_add_handle(multi, m_easy);
    if (code != CURLM_OK) {
        D7XLOG("Failed to download: %s", curl_multi_strerror(code));
        curl_multi_remove_handle(multi, m_easy);
        m_state = TransferState::Failed;
        return false;
    }
    return true;
}

D7XCurl::Result D7XCurl::SetResultFrom(CURLcode curlCode)
{
    Result result;
    if (curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &m_httpStatus) != CURLE_OK)
        m_httpStatus = 0;

    if (curlCode == CURLE_OK && IsSuccessStatus(m_httpStatus)) {
        result.state = TransferState::Done;
    } else if (curlCode == CURLE_OK) {
        result.state = TransferState::Failed;
        result.reduceConnections = m_httpStatus == 401 || m_httpStatus == 429 || m_httpStatus == 503;
    } else if (curlCode == CURLE_ABORTED_BY_CALLBACK) {
        result.state = TransferState::Aborted;
    } else {
        result.state = TransferState::Failed;
        m_diskFull = curlCode == CURLE_WRITE_ERROR && IsNoSpaceError(m_writeErrno);
    }
    m_state = result.state;
    FinishFile(result.state == TransferState::Failed);

    const QByteArray target = m_targetPath.toUtf8();
    if (result.state == TransferState::Done) {
        D7XLOG("%s", qUtf8Printable(QStringLiteral(" > [%1] 완료.").arg(m_targetPath)));
    } else if (result.state == TransferState::Aborted) {
        D7XLOG("%s", qUtf8Printable(QStringLiteral(" > [%1] 취소됨.").arg(m_targetPath)));
    } else {
        QString reason = QString::fromUtf8(curl_easy_strerror(curlCode));
        if (m_diskFull)
            reason += QStringLiteral(" (No space left on device: %1)").arg(QString::fromLocal8Bit(strerror(m_writeErrno)));
        else if (m_tooLong)
            reason += QStringLiteral(" (the answer is longer than the file's %1 bytes)").arg(m_expectedSize);
        D7XLOG("%s", qUtf8Printable(QStringLiteral(" > [%1] 오류: result=%2 http=%3 (Need to reduce concurrent download count:%4)")
                         .arg(m_targetPath, reason)
                         .arg(m_httpStatus)
                         .arg(result.reduceConnections ? 1 : 0)));
    }

    if (m_onEvent)
        m_onEvent(m_easy, result.state == TransferState::Done, 0);
    return result;
}

void D7XCurl::FinishFile(bool failed)
{
    if (!m_file.isOpen())
        return;
    // Only bytes that reached both the file and the hash stay: a write that
    // failed half-way must not leave bytes the hash has never seen.
    if (failed) {
        const std::int64_t good = m_resumeOffset + m_writtenBytes;
        if (m_file.size() != good)
            m_file.resize(good);
    }
    m_file.close();
}

bool D7XCurl::IsChecksumMatched() const
{
    return ChecksumHex() == m_checksum;
}

QString D7XCurl::ChecksumHex() const
{
    return FileHashXxh3::ToHex(FileHashXxh3::Digest(m_hashState));
}

size_t D7XCurl::OnWrite(char* data, size_t size, size_t count, void* object)
{
    auto* self = static_cast<D7XCurl*>(object);
    const size_t n = size * count;

    // The body of an error answer (or of anything but a 2xx) is not the file:
    // read it off the wire and drop it, so neither the file nor the hash sees it.
    long status = 0;
    if (curl_easy_getinfo(self->m_easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || !IsSuccessStatus(status)) {
        self->m_bodyRejected = true;
        return n;
    }

    // Never more than the file still needs: a padded or endless answer is a
    // failed attempt, with nothing beyond the declared size on disk.
    const std::int64_t room = self->m_expectedSize - self->m_resumeOffset - self->m_writtenBytes;
    if (static_cast<std::int64_t>(n) > room) {
        self->m_tooLong = true;
        return 0;
    }

    const int fd = self->m_file.handle();
    size_t done = 0;
    while (done < n) {
        const ssize_t wrote = ::write(fd, data + done, n - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            self->m_writeErrno = errno;
            break;
        }
        if (wrote == 0) {
            self->m_writeErrno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    if (done < n) {
        // A short write ends the transfer (libcurl reports a write error); the
        // partial bytes are cut off again when the result is taken.
        return 0;
    }
    FileHashXxh3::Update(self->m_hashState, data, n);
    self->m_writtenBytes += static_cast<std::int64_t>(n);
    return n;
}

int D7XCurl::OnTransferInfo(void* object, curl_off_t /*dlTotal*/, curl_off_t /*dlNow*/, curl_off_t /*ulTotal*/,
                            curl_off_t /*ulNow*/)
{
    auto* self = static_cast<D7XCurl*>(object);
    if (self->m_abortCheck && self->m_abortCheck())
        return 1;
    if (!self->m_onEvent)
        return 0;
    // Progress counts what reached the file, not what crossed the wire: an error
    // page's bytes are no progress of the download.
    const std::int64_t now = self->m_writtenBytes;
    if (now == self->m_lastReported)
        return 0;
    self->m_onEvent(self->m_easy, false, now - self->m_lastReported);
    self->m_lastReported = now;
    return 0;
}

void D7XCurl::ResetForReuse()
{
    if (m_easy != nullptr)
        curl_easy_reset(m_easy);
    if (m_file.isOpen())
        m_file.close();
    m_state = TransferState::Done;
}

void D7XCurl::ReplaceCallbacks(AbortCheck abortCheck, EventCallback onEvent)
{
    m_abortCheck = std::move(abortCheck);
    m_onEvent = std::move(onEvent);
}

} // namespace D7XL
