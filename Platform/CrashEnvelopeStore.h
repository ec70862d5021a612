#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace D7XPlatform {

// The reporting layer's database folder: envelopes waiting to be sent in
// "pending/", crash records of running or crashed processes in "crash/". An
// envelope file is complete or absent: it is written under a temporary name and
// renamed.
class CrashEnvelopeStore
{
public:
    // An outage must not let the folder grow without end.
    static constexpr std::size_t kMaxPendingEnvelopes = 100;

    // Makes the folders and checks that they take files. False when they cannot.
    bool Open(const std::string& databasePath);

    const std::string& DatabasePath() const { return m_databasePath; }
    std::string PendingFolder() const;
    std::string CrashFolder() const;

    // Writes one envelope named after its event id; returns its path, or "" when
    // the folder already holds the maximum (unless `always`) or the write failed.
    std::string Write(const std::string& eventId, const std::string& bytes, bool always) const;

    // Envelope files waiting to be sent, oldest first.
    std::vector<std::string> Pending() const;

    static std::optional<std::string> Read(const std::string& path);
    static void Remove(const std::string& path);

private:
    std::string m_databasePath;
};

} // namespace D7XPlatform
