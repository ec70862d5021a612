#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace D7XSandbox {

// Authorization codes the providers' authorize stand-ins hand out, each bound
// to the seed user it signs in and the PKCE challenge it was asked with. A
// code is good for one token request. Memory only, shared by all threads.
class IssuedCodes
{
public:
    struct Entry
    {
        QString provider;  // "X", "LINE"
        QString seedCode;  // the seed user's own code
        QString challenge; // S256 challenge of the authorize request
    };

    static IssuedCodes& Instance();

    QString Issue(const Entry& entry);
    // The entry of a code of this provider, removed; nothing when unknown.
    std::optional<Entry> Take(const QString& provider, const QString& code);

private:
    std::mutex m_mutex;
    std::map<QString, Entry> m_codes;
};

} // namespace D7XSandbox
