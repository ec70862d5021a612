#include "Sandbox/SandboxHosts.h"

#include "Sandbox/SandboxRoutes.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/D7XServerEndpoints.h"

namespace D7XSandbox {
namespace {

// The part of a scheme prefix that lands in the host name, per mode.
QString ModeWord(ServerMode mode)
{
    return ServerModePrefix(mode).mid(QStringLiteral("https://").size());
}

// Hosts registered by static registrars. They run before main, in no fixed
// order with the statics the platform hosts' configuration needs, so they only
// leave their names here; the host table is made on first real use.
std::vector<std::pair<QString, QString>>& RegisteredHosts()
{
    static std::vector<std::pair<QString, QString>> hosts;
    return hosts;
}

} // namespace

SandboxHosts& SandboxHosts::Instance()
{
    static SandboxHosts hosts;
    return hosts;
}

SandboxHosts::SandboxHosts()
{
    const D7XServerEndpoints& endpoints = D7XServerEndpoints::Current();
    const QString kinds[kPlatformHostCount] = {HostKind::Provision, HostKind::Auth, HostKind::Promotion,
                                               HostKind::Community, HostKind::LauncherApi};
    for (int index = 0; index < kPlatformHostCount; ++index)
        m_hosts.push_back({kinds[index], endpoints.Host(static_cast<PlatformHost>(index)).toLower()});
    for (const auto& [kind, name] : RegisteredHosts())
        m_hosts.push_back({kind, name.toLower()});
    // The identity providers' APIs the launcher calls itself come from the same
    // configuration; they are read here, at first use, not while statics start.
    m_hosts.push_back({HostKind::XApi, endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::X).toLower()});
    m_hosts.push_back({HostKind::LineApi, endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::LINE).toLower()});
}

void SandboxHosts::Register(const QString& kind, const QString& bareHostName)
{
    m_hosts.push_back({kind, bareHostName.toLower()});
}

std::optional<SandboxHosts::Match> SandboxHosts::Resolve(const QString& hostHeader) const
{
    QString name = hostHeader.trimmed().toLower();
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !name.contains(QLatin1Char(']')))
        name.truncate(colon);
    for (const Host& host : m_hosts) {
        for (int mode = 0; mode < kServerModeCount; ++mode) {
            if (name == ModeWord(static_cast<ServerMode>(mode)) + host.name)
                return Match{host.kind, static_cast<ServerMode>(mode)};
        }
    }
    return std::nullopt;
}

QStringList SandboxHosts::AllNames() const
{
    QStringList names;
    for (const Host& host : m_hosts) {
        for (int mode = 0; mode < kServerModeCount; ++mode)
            names << ModeWord(static_cast<ServerMode>(mode)) + host.name;
    }
    names.removeDuplicates();
    return names;
}

HostRegistrar::HostRegistrar(const QString& kind, const QString& bareHostName)
{
    RegisteredHosts().emplace_back(kind, bareHostName);
}

} // namespace D7XSandbox
