#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

struct XXH3_state_s;

namespace D7XL {

// XXH3-64 (seed 0) over files and byte streams, and its text form: 16 lower-case
// hex digits. Every checksum of a manifest or a game file is compared in that
// text form, exactly.
struct FileHashXxh3
{
    using State = XXH3_state_s;

    // A state reset with the default seed; free it with FreeState.
    static State* NewState();
    static void FreeState(State* state);
    static void Reset(State* state);
    static bool Update(State* state, const void* data, std::size_t size);
    static std::uint64_t Digest(const State* state);

    // Feeds the file's bytes to the state (not reset first). Reads in bounded
    // blocks, so a game file of many gigabytes never sits in memory. False when
    // the file is missing or cannot be read to its end. `cancel`, when given, is
    // looked at between blocks and makes the read fail early.
    static bool UpdateFromFile(State* state, const QString& path,
                               const std::atomic<bool>* cancel = nullptr);

    // The text form of a whole file's digest; empty when it cannot be read.
    static QString HashFile(const QString& path, const std::atomic<bool>* cancel = nullptr);

    // True when the file holds exactly `size` bytes whose text digest is
    // `checksum`; the size is looked at first so a short file is never read.
    static bool IsWhole(const QString& path, qint64 size, const QString& checksum);

    static QString ToHex(std::uint64_t digest);

    static constexpr qint64 kReadBlockBytes = 1 << 20;
};

} // namespace D7XL
