/*
 * Checks page values against their shapes. Each Accept function passes an allowed value straight
 * through; otherwise it calls Refused, which logs the name and length and returns false, so the ||
 * chain gives the verdict.
 */
#include "Source/Widget/D7XPageValueRules.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsLocale.h"

namespace D7XPageValueRules {
namespace {

bool Refused(const char* what, qsizetype length)
{
    D7XLOG("[PageValue] refused %s (%lld characters): not stored", what, static_cast<long long>(length));
    return false;
}

bool IsDriveLetter(const QString& drive)
{
    // Reads the first character before the size check, so it needs a non-empty string;
    // AcceptDriveLetter tests isEmpty first.
    const char16_t letter = drive.at(0).unicode();
    return drive.size() == 1 && ((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'));
}

} // namespace

bool AcceptLanguage(const char* what, const QString& code)
{
    return code.isEmpty() || D7XUtils::IsKnownLanguage(code) || Refused(what, code.size());
}

bool AcceptDriveLetter(const char* what, const QString& drive)
{
    return drive.isEmpty() || IsDriveLetter(drive) || Refused(what, drive.size());
}

bool AcceptText(const char* what, const QString& text)
{
    return text.size() <= kMaxTextLength || Refused(what, text.size());
}

std::optional<QStringList> AcceptList(const char* what, const QStringList& entries)
{
    // An oversized list yields nullopt. Otherwise, entries longer than kMaxTextLength are dropped
    // one by one: three entries, one of them 300 characters long, give two.
    if (entries.size() > kMaxListEntries) {
        D7XLOG("[PageValue] refused %s (%lld entries): not stored", what, static_cast<long long>(entries.size()));
        return std::nullopt;
    }
    QStringList kept;
    for (const QString& entry : entries) {
        if (AcceptText(what, entry))
            kept.append(entry);
    }
    return kept;
}

} // namespace D7XPageValueRules
