#pragma once

#include "Source/ServerMode.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace D7XSandbox {

// Which host kind and mode a request's Host header names. The platform's five
// hosts come from the same configuration the programs read
// (D7XServerEndpoints), so both sides always agree; other kinds register
// their own bare host name. Every mode prefix of every host is served.
class SandboxHosts
{
public:
    struct Match
    {
        QString kind;
        ServerMode mode;
    };

    static SandboxHosts& Instance();

    // Only before the server starts (static registrars run before main).
    void Register(const QString& kind, const QString& bareHostName);

    // "sandbox-auth.drevix.localhost:8081" -> {auth, SANDBOX}; nothing for a
    // host the sandbox does not play.
    std::optional<Match> Resolve(const QString& hostHeader) const;

    // Every name a mode prefix makes of every host: the server certificate's
    // names and the connect-to map's.
    QStringList AllNames() const;

private:
    SandboxHosts();
    struct Host
    {
        QString kind;
        QString name;
    };
    std::vector<Host> m_hosts;
};

struct HostRegistrar
{
    HostRegistrar(const QString& kind, const QString& bareHostName);
};

} // namespace D7XSandbox
