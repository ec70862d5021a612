#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>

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

bool WriteAll(const QString& path, const QByteArray& data, const Options& options, QString* error)
{
    IgnoreFileSizeSignal();
    if (path.isEmpty()) {
        SetError(error, QStringLiteral("empty path"));
        return false;
    }
    if (options.createParentFolder) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent)) {
            SetError(error, QStringLiteral("cannot create folder %1").arg(parent));
            return false;
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        SetError(error, file.errorString());
        return false;
    }
    if (file.write(data) != data.size()) {
        SetError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (options.permissions != QFileDevice::Permissions{} && !file.setPermissions(options.permissions)) {
        SetError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    // QSaveFile::commit() in Qt 6.4 closes the file without looking at the result
    // of flushing its buffer, so a short final write would still be renamed into
    // place: flush here, where the failure can be seen.
    if (!file.flush()) {
        SetError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        SetError(error, file.errorString());
        return false;
    }
    return true;
}

bool CopyFile(const QString& source, const QString& target, QString* error)
{
    IgnoreFileSizeSignal();
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        SetError(error, input.errorString());
        return false;
    }
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        SetError(error, output.errorString());
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            SetError(error, input.errorString());
            output.cancelWriting();
            return false;
        }
        if (output.write(chunk) != chunk.size()) {
            SetError(error, output.errorString());
            output.cancelWriting();
            return false;
        }
    }
    if (!output.setPermissions(input.permissions()) || !output.flush()) {
        SetError(error, output.errorString());
        output.cancelWriting();
        return false;
    }
    if (!output.commit()) {
        SetError(error, output.errorString());
        return false;
    }
    return true;
}

bool WriteAll(const QString& path, const QByteArray& data, QString* error)
{
    return WriteAll(path, data, Options{}, error);
}

} // namespace D7XPlatform::AtomicFile
