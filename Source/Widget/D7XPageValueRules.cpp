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

} // namespace

bool IsAcceptedLanguage(const QString& code)
{
    return code.isEmpty() || D7XUtils::IsKnownLanguage(code);
}

bool IsAcceptedDriveLetter(const QString& drive)
{
    if (drive.isEmpty())
        return true;
    const char16_t letter = drive.at(0).unicode();
    return drive.size() == 1 && ((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'));
}

bool IsAcceptedText(const QString& text)
{
    return text.size() <= kMaxTextLength;
}

bool AcceptLanguage(const char* what, const QString& code)
{
    return IsAcceptedLanguage(code) || Refused(what, code.size());
}

bool AcceptDriveLetter(const char* what, const QString& drive)
{
    return IsAcceptedDriveLetter(drive) || Refused(what, drive.size());
}

bool AcceptText(const char* what, const QString& text)
{
    return IsAcceptedText(text) || Refused(what, text.size());
}

QStringList AcceptList(const char* what, const QStringList& entries, bool* accepted)
{
    if (entries.size() > kMaxListEntries) {
        D7XLOG("[PageValue] refused %s (%lld entries): not stored", what, static_cast<long long>(entries.size()));
        *accepted = false;
        return {};
    }
    *accepted = true;
    QStringList kept;
    for (const QString& entry : entries) {
        if (AcceptText(what, entry))
            kept.append(entry);
    }
    return kept;
}

} // namespace D7XPageValueRules
