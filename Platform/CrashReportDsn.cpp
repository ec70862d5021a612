/*
 * Splits a configured crash-report address into its public key, origin, path prefix and project
 * id, and builds the envelope URL and the auth header from those parts. Parse fills only `text`
 * and leaves `valid` false whenever a check fails, so callers must test `valid` before using the
 * other fields.
 */
#include "Platform/CrashReportDsn.h"

#include <algorithm>
#include <cctype>

namespace D7XPlatform {

CrashReportDsn CrashReportDsn::Parse(const std::string& text)
{
    CrashReportDsn dsn;
    dsn.text = text;
    const std::string scheme = "https://";
    if (text.compare(0, scheme.size(), scheme) != 0)
        return dsn;
    const std::string rest = text.substr(scheme.size());
    const std::size_t at = rest.find('@');
    const std::size_t slash = rest.find('/');
    if (at == std::string::npos || slash == std::string::npos || at > slash)
        return dsn;

    std::string key = rest.substr(0, at);
    const std::size_t colon = key.find(':'); // an old-style secret is ignored
    if (colon != std::string::npos)
        key.resize(colon);
    const std::string host = rest.substr(at + 1, slash - at - 1);
    std::string path = rest.substr(slash);
    // Trailing slashes are trimmed so "/1/" still yields project "1"; a lone "/" is kept, which
    // leaves an empty project and so fails.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t lastSlash = path.rfind('/');
    const std::string project = path.substr(lastSlash + 1);

    const auto plain = [](const std::string& part, const char* extra) {
        return std::all_of(part.begin(), part.end(), [extra](unsigned char c) {
            return std::isalnum(c) || std::string(extra).find(static_cast<char>(c)) != std::string::npos;
        });
    };
    // The host may hold ':' for a port and brackets for an IPv6 literal; the whole path is checked
    // so the prefix is limited too.
    if (key.empty() || host.empty() || project.empty() || !plain(key, "-_") || !plain(host, ".-:[]")
        || !plain(project, "-_") || !plain(path, "/-_."))
        return dsn;

    dsn.publicKey = key;
    dsn.origin = scheme + host;
    dsn.pathPrefix = path.substr(0, lastSlash);
    dsn.projectId = project;
    dsn.valid = true;
    return dsn;
}

std::string CrashReportDsn::EnvelopeUrl() const
{
    return origin + pathPrefix + "/api/" + projectId + "/envelope/";
}

std::string CrashReportDsn::AuthHeader(const std::string& clientName) const
{
    return "Sentry sentry_version=7, sentry_key=" + publicKey + ", sentry_client=" + clientName;
}

} // namespace D7XPlatform
