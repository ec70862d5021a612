/*
 * Keeps the manifest cache folder to one manifest per key and reports which manifest a download
 * has added. Each pass lists the Caches folder's regular files and splits each name with
 * parseCacheFileName into a key and a number, skipping names that do not split. scanAllCaches
 * keeps the highest-numbered path of each key in m_caches. refreshCaches copies that list to
 * m_previousCaches and deletes all but the newest file of each key, so findNewCachedManifest can
 * later rescan and compare against that baseline.
 */
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/D7XFileLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// The single instance, created on first GetInstance and cleared by DeleteInstance.
D7XPackageCacheMgr* g_instance = nullptr;

const QString kManifestSuffix = QStringLiteral(".manifest");

// Regular files of the Caches folder, in name order.
QFileInfoList CacheFiles(const QString& folder)
{
    // Hidden is included so dot-prefixed files are listed too; name order is not numeric order,
    // which is why the callers compare numbers themselves.
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

std::string WideToUtf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

D7XPackageCacheMgr::D7XPackageCacheMgr()
{
    // Called only for their side effect, which UpdaterUtils.h describes as creating the missing
    // folders; the returned paths are dropped.
    UpdaterDownloadTempPath();
    UpdaterCachesPath();
    UpdaterDownloadsPath();
}

D7XPackageCacheMgr* D7XPackageCacheMgr::GetInstance()
{
    // There is no lock here; the header expects the first call on the GUI thread.
    if (!g_instance)
        g_instance = new D7XPackageCacheMgr;
    return g_instance;
}

void D7XPackageCacheMgr::DeleteInstance()
{
    // The next GetInstance builds a new manager and runs the constructor's folder setup again;
    // pointers to the old one dangle.
    delete g_instance;
    g_instance = nullptr;
}

bool D7XPackageCacheMgr::parseCacheFileName(const std::wstring& path, std::wstring& key, int& manifestNumber)
{
    const QString full = QString::fromStdWString(path);
    // Takes the later of the two separators; when neither appears both give -1, and mid(0) keeps
    // the whole string.
    const qsizetype slash = std::max(full.lastIndexOf(QLatin1Char('/')), full.lastIndexOf(QLatin1Char('\\')));
    const QString name = full.mid(slash + 1);
    if (name.size() <= kManifestSuffix.size() || !name.endsWith(kManifestSuffix))
        return false;
    const QString stem = name.left(name.size() - kManifestSuffix.size());
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    // A dot at 0 would leave an empty key (".5.manifest"), and -1 means there is no number part.
    // Example: "pkg.12.manifest" gives stem "pkg.12", dot 3, key "pkg", number 12.
    if (dot <= 0)
        return false;
    // Nine digits is the cap because 999999999 still fits an int, so toInt cannot overflow; the
    // ASCII test rejects other Unicode digits that isDigit accepts.
    const QString numberText = stem.mid(dot + 1);
    // Decimal digits only: "k.x.manifest" or "k.1e3.manifest" are not cache files.
    if (numberText.isEmpty() || numberText.size() > 9
        || !std::all_of(numberText.begin(), numberText.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return false;
    // Only the last dot of the stem separates the number, so "a.b.3.manifest" gives key "a.b".
    key = stem.left(dot).toStdWString();
    manifestNumber = numberText.toInt();
    return true;
}

bool D7XPackageCacheMgr::scanAllCaches()
{
    m_caches.clear();
    const QString cachesDir = UpdaterCachesPath();
    D7XLOG("ScanAllCaches %s", qUtf8Printable(cachesDir));
    D7XLOG("cachesDir %s", qUtf8Printable(cachesDir));
    // std::map orders the keys, so m_caches comes out sorted by key.
    std::map<std::wstring, std::pair<int, std::string>> newest;
    for (const QFileInfo& file : CacheFiles(cachesDir)) {
        std::wstring key;
        int number = 0;
        if (!parseCacheFileName(file.fileName().toStdWString(), key, number)) {
            D7XLOG("Skipped cache file with an unexpected name: %s", qUtf8Printable(file.fileName()));
            continue;
        }
        auto found = newest.find(key);
        // The comparison is strict, so on a tie ("a.07.manifest" and "a.7.manifest" both give 7)
        // the first in name order, "a.07", is kept.
        if (found == newest.end() || found->second.first < number)
            newest[key] = {number, file.absoluteFilePath().toStdString()};
    }
    for (const auto& [key, entry] : newest)
        m_caches.push_back(entry.second);
    return true;
}

bool D7XPackageCacheMgr::refreshCaches()
{
    // Rescan, snapshot and deletion happen under one lock, so findNewCachedManifest's own locked
    // scan cannot interleave with them.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    scanAllCaches();
    m_previousCaches = m_caches;
    // Keeps only the highest number of each key, which is the file the snapshot above already
    // names.
    cleanOldCachesKeepN(1);
    return true;
}

std::string D7XPackageCacheMgr::findNewCachedManifest()
{
    std::vector<std::string> current;
    std::vector<std::string> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        scanAllCaches();
        current = m_caches;
        previous = m_previousCaches;
    }
    // Returns the first current path, in key order, whose number beats every previous number of
    // its key. A key missing from the previous list starts at -1, so it always counts. Example:
    // previous a.5, current a.6 returns a.6, while current a.5 is skipped.
    for (const std::string& path : current) {
        std::wstring key;
        int number = 0;
        if (!parseCacheFileName(QString::fromStdString(path).toStdWString(), key, number))
            continue;
        int best = -1;
        for (const std::string& old : previous) {
            std::wstring oldKey;
            int oldNumber = 0;
            if (parseCacheFileName(QString::fromStdString(old).toStdWString(), oldKey, oldNumber) && oldKey == key)
                best = std::max(best, oldNumber);
        }
        if (number > best)
            return path;
    }
    return {};
}

bool D7XPackageCacheMgr::cleanOldCachesKeepN(int keepCount)
{
    const QString cachesDir = UpdaterCachesPath();
    D7XLOG("packageCachePath %s", qUtf8Printable(cachesDir));
    D7XLOG("cachesDir %s", qUtf8Printable(cachesDir));
    if (!QFileInfo(cachesDir).isDir()) {
        D7XLOG("Not Fount DownloadTemp Cahces Folder : %s", qUtf8Printable(cachesDir));
        return false;
    }
    // Unlike the scan, this collects every file of each key, not just the newest.
    std::map<std::string, std::vector<std::pair<int, QString>>> byKey;
    for (const QFileInfo& file : CacheFiles(cachesDir)) {
        std::wstring key;
        int number = 0;
        if (parseCacheFileName(file.fileName().toStdWString(), key, number))
            byKey[WideToUtf8(key)].push_back({number, file.absoluteFilePath()});
    }
    for (auto& [key, entries] : byKey) {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // A negative keepCount acts as 0 and removes every parsed file. With keepCount 1 and
        // numbers 3, 7, 5, sorting descending gives 7, 5, 3; 7 is kept and 5 and 3 are removed.
        for (std::size_t i = static_cast<std::size_t>(std::max(keepCount, 0)); i < entries.size(); ++i) {
            const QString& path = entries[i].second;
            // Skips files that vanished since the listing; a failed remove is only logged, and the
            // function still returns true.
            if (!QFile::exists(path))
                continue;
            if (QFile::remove(path))
                D7XLOG("[CleanOldCachesKeepN] Removed old cache: %s", qUtf8Printable(path));
            else
                D7XLOG("[CleanOldCachesKeepN] Remove failed: %s", qUtf8Printable(path));
        }
    }
    return true;
}
