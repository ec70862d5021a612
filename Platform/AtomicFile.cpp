#include "Platform/AtomicFile.h"

#include "Platform/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace D7XPlatform::AtomicFile {

namespace {

// A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default;
// ignored, the write fails with EFBIG instead and the old file survives. Set once:
// the launcher has no other use for the signal.
void IgnoreFileSizeSignal()
{
    static const bool ignored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

Writer::Writer(const QString& path, const Options& options) : m_path(path), m_options(options), m_file(path) {}

Writer::~Writer()
{
    Cancel();
}

bool Writer::Fail(const QString& text)
{
    if (m_error.isEmpty())
        m_error = text.isEmpty() ? QStringLiteral("write failed") : text;
    Cancel();
    return false;
}

bool Writer::FailWithSystemError()
{
    // Qt 6.4 reports a failed flush as "Unknown error"; the system's own words
    // ("No space left on device") are what a log reader and a caller that tells
    // a full disk from other failures need.
    const int code = errno;
    QString text = m_file.errorString();
    if (code != 0)
        text = QStringLiteral("%1 (%2)").arg(text, QString::fromLocal8Bit(std::strerror(code)));
    return Fail(text);
}

bool Writer::Open()
{
    IgnoreFileSizeSignal();
    if (!m_error.isEmpty())
        return false;
    if (m_path.isEmpty())
        return Fail(QStringLiteral("empty path"));
    if (m_options.createParentFolder) {
        const QString parent = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(parent))
            return Fail(QStringLiteral("cannot create folder %1").arg(parent));
    }
    if (!m_file.open(QIODevice::WriteOnly))
        return Fail(m_file.errorString());
    m_open = true;
    return true;
}

bool Writer::Write(const char* data, qint64 size)
{
    if (!m_open || !m_error.isEmpty())
        return m_error.isEmpty() ? Fail(QStringLiteral("not open")) : false;
    errno = 0;
    if (size > 0 && m_file.write(data, size) != size)
        return FailWithSystemError();
    return true;
}

bool Writer::Commit()
{
    if (!m_open || !m_error.isEmpty())
        return m_error.isEmpty() ? Fail(QStringLiteral("not open")) : false;
    if (m_options.permissions != QFileDevice::Permissions{} && !m_file.setPermissions(m_options.permissions))
        return Fail(m_file.errorString());
    // QSaveFile::commit() in Qt 6.4 closes the file without looking at the result
    // of flushing its buffer, so a short final write would still be renamed into
    // place: flush here, where the failure can be seen.
    errno = 0;
    if (!m_file.flush())
        return FailWithSystemError();
    if (m_options.durable && ::fsync(m_file.handle()) != 0)
        return FailWithSystemError();
    m_open = false;
    if (!m_file.commit()) {
        if (m_error.isEmpty())
            m_error = m_file.errorString();
        return false;
    }
    // Renamed, the new file is what the path names now: a folder that cannot
    // be synced leaves its name unsure across a power cut, not the write undone.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_options.durable && !FileSync::SyncFolder(folder))
        FileSync::SyncFolder(folder, &m_folderSyncError); // once more; says why only when that fails too
    return true;
}

void Writer::Cancel()
{
    if (!m_open)
        return;
    m_open = false;
    m_file.cancelWriting();
    m_file.commit(); // with writing cancelled: removes the temporary file, keeps the target
}

bool WriteAll(const QString& path, const QByteArray& data, const Options& options, QString* error)
{
    Writer writer(path, options);
    const bool written = writer.Open() && writer.Write(data) && writer.Commit();
    if (!written)
        SetError(error, writer.ErrorString());
    return written;
}

bool CopyFile(const QString& source, const QString& target, QString* error)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        SetError(error, input.errorString());
        return false;
    }
    Options options;
    options.permissions = input.permissions();
    Writer output(target, options);
    if (!output.Open()) {
        SetError(error, output.ErrorString());
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            SetError(error, input.errorString());
            return false;
        }
        if (!output.Write(chunk)) {
            SetError(error, output.ErrorString());
            return false;
        }
    }
    if (!output.Commit()) {
        SetError(error, output.ErrorString());
        return false;
    }
    return true;
}

bool WriteAll(const QString& path, const QByteArray& data, QString* error)
{
    return WriteAll(path, data, Options{}, error);
}

} // namespace D7XPlatform::AtomicFile
