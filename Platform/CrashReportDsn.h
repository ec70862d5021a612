#pragma once

#include <string>

namespace D7XPlatform {

// A crash-report project address: "https://KEY@HOST[:PORT]/[PATH/]PROJECT".
// Only https is accepted: reports carry player ids and must not travel in the
// clear.
struct CrashReportDsn
{
    bool valid = false;
    std::string text;      // as configured
    std::string publicKey;
    std::string origin;    // "https://host[:port]"
    std::string pathPrefix; // "" or "/path"
    std::string projectId;

    static CrashReportDsn Parse(const std::string& text);

    // Where envelopes are posted.
    std::string EnvelopeUrl() const;
    // The value of the authentication header the service expects.
    std::string AuthHeader(const std::string& clientName) const;
};

} // namespace D7XPlatform
