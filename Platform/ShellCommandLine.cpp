#include "Platform/ShellCommandLine.h"

#include "Platform/DesktopEntry.h"

namespace D7XPlatform {
namespace {

// Letters, digits and the few marks no shell gives a meaning to inside a word.
// Anything else, braces included (bash expands "{a..c}"), is quoted.
bool IsPlainWord(const QString& argument)
{
    if (argument.isEmpty())
        return false;
    for (const QChar c : argument) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           QStringLiteral("._/:=+@%,-").contains(c);
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

QString ShellCommandLine(const QString& program, const QStringList& arguments)
{
    QStringList words{DesktopEntry::QuoteArgument(DesktopEntry::StripControlCharacters(program))};
    for (const QString& argument : arguments) {
        const QString clean = DesktopEntry::StripControlCharacters(argument);
        words.append(IsPlainWord(clean) ? clean : DesktopEntry::QuoteArgument(clean));
    }
    return words.join(QLatin1Char(' '));
}

} // namespace D7XPlatform
