/*
 * Keeps report envelopes as files under a database folder until they are sent. Write creates each
 * file under a ".partial" name and renames it to ".envelope" only once complete, and Pending lists
 * only ".envelope" files, so no reader meets half an envelope. Open must run first: it sets the
 * path the folder names are built from and clears partial files left by a process that died
 * mid-write.
 */
#include "Platform/CrashEnvelopeStore.h"

#include "Platform/KnownFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace D7XPlatform {
namespace {

const char kEnvelopeSuffix[] = ".envelope";
const char kPartialSuffix[] = ".partial";

bool WriteWhole(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Loops because write may store fewer bytes than asked. A write interrupted by a signal
        // (EINTR) is retried, while any other error fails.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool FolderTakesFiles(const std::string& folder)
{
    // Creating files needs write and search permission on the folder, so Open fails early instead
    // of every later Write.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

bool CrashEnvelopeStore::Open(const std::string& databasePath)
{
    if (databasePath.empty())
        return false;
    m_databasePath = databasePath;
    std::error_code error;
    // Reports carry the player's id and paths: the folders are the owner's alone.
    KnownFolders::MakePrivateFolder(QString::fromStdString(PendingFolder()));
    KnownFolders::MakePrivateFolder(QString::fromStdString(CrashFolder()));
    // Checked on disk, so Open returns false when either folder could not be made.
    if (!fs::is_directory(PendingFolder()) || !fs::is_directory(CrashFolder()))
        return false;
    if (!FolderTakesFiles(PendingFolder()) || !FolderTakesFiles(CrashFolder()))
        return false;

    // A process that died while writing leaves a partial file that nobody finishes.
    for (const auto& entry : fs::directory_iterator(PendingFolder(), error)) {
        if (entry.path().extension() == kPartialSuffix)
            fs::remove(entry.path(), error);
    }
    return true;
}

std::string CrashEnvelopeStore::PendingFolder() const
{
    return m_databasePath + "/pending";
}

std::string CrashEnvelopeStore::CrashFolder() const
{
    return m_databasePath + "/crash";
}

std::string CrashEnvelopeStore::Write(const std::string& eventId, const std::string& bytes, bool always) const
{
    // Counts by listing the folder: with 100 envelopes waiting, a normal event gets "" while a
    // write with `always` still goes in.
    if (!always && Pending().size() >= kMaxPendingEnvelopes)
        return {};
    const std::string finalPath = PendingFolder() + "/" + eventId + kEnvelopeSuffix;
    const std::string partialPath = PendingFolder() + "/" + eventId + kPartialSuffix;
    // O_TRUNC lets a write reuse a stale partial file of the same event id, and mode 0600 keeps
    // the file readable by its owner alone.
    const int fd = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const bool written = WriteWhole(fd, bytes);
    const bool closed = ::close(fd) == 0;
    // Any failure removes the partial file rather than leaving it until the next Open.
    if (!written || !closed || ::rename(partialPath.c_str(), finalPath.c_str()) != 0) {
        ::unlink(partialPath.c_str());
        return {};
    }
    return finalPath;
}

std::vector<std::string> CrashEnvelopeStore::Pending() const
{
    struct Entry
    {
        fs::file_time_type time;
        std::string path;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(PendingFolder(), error)) {
        if (entry.path().extension() != kEnvelopeSuffix || !entry.is_regular_file(error))
            continue;
        entries.push_back({entry.last_write_time(error), entry.path().string()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Files with equal write times are ordered by path, so the order stays the same between
        // calls.
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (auto& entry : entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

std::optional<std::string> CrashEnvelopeStore::Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty optional, which SendOne takes as already sent or
    // removed.
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return content.str();
}

// The result of unlink is ignored, so removing a file that is already gone is no error.
void CrashEnvelopeStore::Remove(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace D7XPlatform
