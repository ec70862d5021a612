/*
 * Wraps the XXH3-64 streaming API: a state is created already reset, fed bytes directly or from a
 * file in 1 MiB blocks, and then digested into 16 lower-case hex digits. HashFile chains NewState,
 * UpdateFromFile, Digest and FreeState, and IsWhole compares a file's size before its hash text.
 */
#include "Source/FileHashXxh3.h"

#include <xxhash.h>

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <new>

namespace D7XL {

FileHashXxh3::State* FileHashXxh3::NewState()
{
    // XXH3 wants its state aligned to 64 bytes; XXH3_createState takes care of it.
    State* state = XXH3_createState();
    // A failed allocation is thrown rather than returned, so callers never get a null state.
    if (state == nullptr)
        throw std::bad_alloc();
    XXH3_64bits_reset(state);
    return state;
}

void FileHashXxh3::FreeState(State* state)
{
    if (state != nullptr)
        XXH3_freeState(state);
}

void FileHashXxh3::Reset(State* state)
{
    XXH3_64bits_reset(state);
}

bool FileHashXxh3::Update(State* state, const void* data, std::size_t size)
{
    return XXH3_64bits_update(state, data, size) == XXH_OK;
}

std::uint64_t FileHashXxh3::Digest(const State* state)
{
    return XXH3_64bits_digest(state);
}

bool FileHashXxh3::UpdateFromFile(State* state, const QString& path, const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // One block at a time: 1 MiB keeps the read path fast and the memory flat.
    std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
    for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return false;
        const qint64 got = file.read(block.get(), kReadBlockBytes);
        // A read error fails the whole feed, and a zero-byte read marks the end of the file.
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!Update(state, block.get(), static_cast<std::size_t>(got)))
            return false;
    }
}

QString FileHashXxh3::HashFile(const QString& path, const std::atomic<bool>* cancel)
{
    State* state = NewState();
    const bool read = UpdateFromFile(state, path, cancel);
    // The digest is taken even after a failed read so the state is freed on every path; the value
    // is then dropped for an empty string.
    const std::uint64_t digest = Digest(state);
    FreeState(state);
    return read ? ToHex(digest) : QString();
}

bool FileHashXxh3::IsWhole(const QString& path, qint64 size, const QString& checksum)
{
    return QFileInfo(path).size() == size && HashFile(path) == checksum;
}

QString FileHashXxh3::ToHex(std::uint64_t digest)
{
    // Example: a digest of 0xabc gives "abc", padded to "0000000000000abc" so that it matches the
    // manifest text exactly.
    return QString::number(digest, 16).toLower().rightJustified(16, QLatin1Char('0'));
}

} // namespace D7XL
