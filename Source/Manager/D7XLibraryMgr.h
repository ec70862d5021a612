#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The launcher's view of the games on this machine across all installable drives.
//
// Locking: one plain (non-recursive) mutex guards every map. Public operations
// take it once at their start and call only private helpers that expect it held,
// so no path takes it twice.
class D7XLibraryMgr
{
public:
    static D7XLibraryMgr* GetInstance();

    // The Play Games id of an app, learnt from parsed manifests. The first pair
    // seen for an app id stays; a later manifest does not replace it.
    void RememberGpgAppId(const std::wstring& appId, const std::wstring& gpgAppId);
    std::optional<std::wstring> GpgAppIdOf(const std::wstring& appId) const;

private:
    D7XLibraryMgr() = default;

    mutable std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_gpgAppIds;
};
