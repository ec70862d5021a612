/*
 * Keeps the providers' one-time authorization codes in one map shared by the whole process. Issue
 * makes a random code, stores its entry and returns it. Take hands the entry back only to the
 * provider that owns the code, removing it so it works once.
 */
#include "Sandbox/IssuedCodes.h"

#include <QRandomGenerator>

namespace D7XSandbox {

IssuedCodes& IssuedCodes::Instance()
{
    // A function-local static is built once, even when threads race on the first call.
    static IssuedCodes codes;
    return codes;
}

QString IssuedCodes::Issue(const Entry& entry)
{
    // 24 random bytes fill six 32-bit words and encode to 32 base64url characters, with no padding
    // to drop.
    QByteArray random(24, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    // For provider "LINE" this gives "line-code-" followed by 32 characters.
    const QString code = entry.provider.toLower() + QStringLiteral("-code-") +
                         QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes[code] = entry;
    return code;
}

std::optional<IssuedCodes::Entry> IssuedCodes::Take(const QString& provider, const QString& code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_codes.find(code);
    // A code presented to the wrong provider stays stored and can still be taken by its own
    // provider.
    if (found == m_codes.end() || found->second.provider != provider)
        return std::nullopt;
    Entry entry = found->second;
    m_codes.erase(found);
    return entry;
}

} // namespace D7XSandbox
