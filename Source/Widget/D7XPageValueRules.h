#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the launcher page may make the launcher keep. The page's values end up
// in the settings files and stay in memory for the session, so each is held to
// the shape it has: a language the launcher knows, a drive letter, a text of
// bounded length, a list of bounded size. A value outside its shape is refused:
// the launcher logs it (by name and length, never the value itself) and keeps
// what it had; the page's reply does not change.
namespace D7XPageValueRules {

// Longer than any id, player id or drive name the page sends.
constexpr qsizetype kMaxTextLength = 256;
// Far more games than a catalogue lists.
constexpr qsizetype kMaxListEntries = 1000;

// Whether the value has its shape; a refusal is logged, naming the value by `what`.
// Empty (the setting's default) or one of the launcher's language codes.
bool AcceptLanguage(const char* what, const QString& code);
// Empty (no preference) or one letter A-Z, either case.
bool AcceptDriveLetter(const char* what, const QString& drive);
// At most kMaxTextLength characters.
bool AcceptText(const char* what, const QString& text);

// The entries that are accepted texts, in order (each refused one logged).
// A list longer than kMaxListEntries is refused whole: no answer.
std::optional<QStringList> AcceptList(const char* what, const QStringList& entries);

} // namespace D7XPageValueRules
