#include "Source/Manager/D7XLibraryMgr.h"

D7XLibraryMgr* D7XLibraryMgr::GetInstance()
{
    // Lives to the end of the process: threads that finish late may still ask.
    static D7XLibraryMgr* const instance = new D7XLibraryMgr();
    return instance;
}

void D7XLibraryMgr::RememberGpgAppId(const std::wstring& appId, const std::wstring& gpgAppId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gpgAppIds.emplace(appId, gpgAppId);
}

std::optional<std::wstring> D7XLibraryMgr::GpgAppIdOf(const std::wstring& appId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_gpgAppIds.find(appId);
    if (found == m_gpgAppIds.end())
        return std::nullopt;
    return found->second;
}
