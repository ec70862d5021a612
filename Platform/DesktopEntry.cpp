/*
 * Builds and reads desktop entry files. Serialize writes the [Desktop Entry] group, escaping each
 * value with EscapeValue and turning the exec list into one Exec string through JoinExecArguments
 * plus an optional field code; Parse reverses this with UnescapeValue and SplitExecArguments,
 * reading only keys inside that group. WriteDesktopEntryFile and ReadDesktopEntryFile wrap these
 * with an atomic write and a plain read.
 */
#include "Platform/DesktopEntry.h"

#include "Platform/AtomicFile.h"
#include "Platform/ControlCharacters.h"

#include <QFile>

namespace D7XPlatform {

namespace {

const QString kGroupHeader = QStringLiteral("[Desktop Entry]");

// Characters that force an Exec argument into double quotes.
bool NeedsQuoting(const QString& argument)
{
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// Only these four codes are recognised; any other, such as %i, stays ordinary text.
bool IsExecFieldCode(const QString& code)
{
    static const QStringList codes = {QStringLiteral("%u"), QStringLiteral("%U"), QStringLiteral("%f"),
                                      QStringLiteral("%F")};
    return codes.contains(code);
}

// Gives " %f" for %f and an empty string for anything else, so an unknown code is left out of
// Exec.
QString ExecFieldCodeSuffix(const QString& code)
{
    return IsExecFieldCode(code) ? QLatin1Char(' ') + code : QString();
}

} // namespace

// Wraps in double quotes and backslash-escapes the four characters still special inside them: the
// argument a"b comes out as "a\"b".
QString DesktopEntry::QuoteArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// Works on UCS-4 code points, so a surrogate pair is tested and kept as one character.
QString DesktopEntry::StripControlCharacters(const QString& value)
{
    QString clean;
    clean.reserve(value.size());
    for (const char32_t c : value.toUcs4()) {
        if (!IsControlCharacter(c))
            clean += QString::fromUcs4(&c, 1);
    }
    return clean;
}

// Control characters are removed first, so only backslash and a leading space need escaping: "
// a\b" becomes "\sa\\b".
QString DesktopEntry::EscapeValue(const QString& value)
{
    const QString clean = StripControlCharacters(value);
    QString escaped;
    escaped.reserve(clean.size());
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean.at(i);
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char(' ') && i == 0)
            escaped += QStringLiteral("\\s"); // readers trim blanks after "="
        else
            escaped += c;
    }
    return escaped;
}

QString DesktopEntry::UnescapeValue(const QString& value)
{
    QString plain;
    plain.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            plain += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': plain += QLatin1Char(' '); break;
        case 'n': plain += QLatin1Char('\n'); break;
        case 't': plain += QLatin1Char('\t'); break;
        case 'r': plain += QLatin1Char('\r'); break;
        case '\\': plain += QLatin1Char('\\'); break;
        // An unknown escape such as \; keeps both characters.
        default:
            plain += c;
            plain += next;
        }
    }
    return plain;
}

// Each argument is stripped, quoted when NeedsQuoting asks, has % doubled, and all are joined by
// single spaces: run, "a b" and 50% give run "a b" 50%%. Serialize then escapes the result again,
// doubling backslashes from the quoting.
QString DesktopEntry::JoinExecArguments(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        QString part = StripControlCharacters(argument);
        part = NeedsQuoting(part) ? QuoteArgument(part) : part;
        // A "%" would be read as a field code such as %f.
        parts.append(part.replace(QLatin1Char('%'), QStringLiteral("%%")));
    }
    return parts.join(QLatin1Char(' '));
}

QStringList DesktopEntry::SplitExecArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Tested first, inside quotes or out: %% yields one %.
        if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
            current += c;
            inArgument = true;
            ++i;
        } else if (quoted) {
            // Inside quotes a backslash takes the next character literally.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote still keeps what it collected.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// Keys come in a fixed order; optional ones are left out when empty or false, while Type and
// Version are always written.
QByteArray DesktopEntry::Serialize() const
{
    QString text = kGroupHeader + QLatin1Char('\n');
    const auto addLine = [&text](const char* key, const QString& escapedValue) {
        text += QLatin1String(key) + QLatin1Char('=') + escapedValue + QLatin1Char('\n');
    };
    addLine("Type", type == Type::Link ? QStringLiteral("Link") : QStringLiteral("Application"));
    addLine("Version", QStringLiteral("1.4"));
    addLine("Name", EscapeValue(name));
    if (!comment.isEmpty())
        addLine("Comment", EscapeValue(comment));
    if (!icon.isEmpty())
        addLine("Icon", EscapeValue(icon));
    // A link carries URL and no Exec, an application the reverse, with the field code after the
    // joined and escaped arguments.
    if (type == Type::Link)
        addLine("URL", EscapeValue(url));
    else
        addLine("Exec", EscapeValue(JoinExecArguments(exec)) + ExecFieldCodeSuffix(execFieldCode));
    if (type == Type::Application && !workingDirectory.isEmpty())
        addLine("Path", EscapeValue(workingDirectory));
    // Each MIME type loses any ';' and ends with one, the separator Parse splits on.
    if (!mimeTypes.isEmpty()) {
        QString list;
        for (const QString& mimeType : mimeTypes)
            list += EscapeValue(mimeType).remove(QLatin1Char(';')) + QLatin1Char(';');
        addLine("MimeType", list);
    }
    if (noDisplay)
        addLine("NoDisplay", QStringLiteral("true"));
    if (!startupWmClass.isEmpty())
        addLine("StartupWMClass", EscapeValue(startupWmClass));
    if (autostartEnabled)
        addLine("X-GNOME-Autostart-enabled", QStringLiteral("true"));
    if (!link.isEmpty())
        addLine("X-Drevix-Link", EscapeValue(link));
    return text.toUtf8();
}

// Nullopt when no [Desktop Entry] header was seen, no Type was read in it, or Type was neither
// Link nor Application. Lines of other groups are skipped, a repeated key keeps its last value and
// unknown keys are ignored.
std::optional<DesktopEntry> DesktopEntry::Parse(const QByteArray& content)
{
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    bool sawType = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        // Trimming here is why a leading space survives only as \s, as EscapeValue writes it.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == kGroupHeader;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' or starting with it is skipped.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = UnescapeValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Type")) {
            if (value == QLatin1String("Link"))
                entry.type = Type::Link;
            else if (value == QLatin1String("Application"))
                entry.type = Type::Application;
            else
                return std::nullopt;
            sawType = true;
        } else if (key == QLatin1String("Name")) {
            entry.name = value;
        } else if (key == QLatin1String("Comment")) {
            entry.comment = value;
        } else if (key == QLatin1String("Icon")) {
            entry.icon = value;
        } else if (key == QLatin1String("URL")) {
            entry.url = value;
        } else if (key == QLatin1String("Exec")) {
            entry.exec = SplitExecArguments(value);
            // A trailing field code moves out of exec, so Serialize writes it back in the same
            // place.
            if (!entry.exec.isEmpty() && IsExecFieldCode(entry.exec.last()))
                entry.execFieldCode = entry.exec.takeLast();
        } else if (key == QLatin1String("MimeType")) {
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        } else if (key == QLatin1String("NoDisplay")) {
            entry.noDisplay = value == QLatin1String("true");
        } else if (key == QLatin1String("X-GNOME-Autostart-enabled")) {
            entry.autostartEnabled = value == QLatin1String("true");
        } else if (key == QLatin1String("Path")) {
            entry.workingDirectory = value;
        } else if (key == QLatin1String("StartupWMClass")) {
            entry.startupWmClass = value;
        } else if (key == QLatin1String("X-Drevix-Link")) {
            entry.link = value;
        }
    }
    if (!sawGroup || !sawType)
        return std::nullopt;
    return entry;
}

// For an application, the first Exec argument; empty when there is none.
QString DesktopEntry::Target() const
{
    if (type == Type::Link)
        return url;
    return exec.isEmpty() ? QString() : exec.first();
}

bool WriteDesktopEntryFile(const QString& path, const DesktopEntry& entry, QString* error)
{
    AtomicFile::Options options;
    // Mode 0744: owner read, write and execute, group and others read.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return AtomicFile::WriteAll(path, entry.Serialize(), options, error);
}

std::optional<DesktopEntry> ReadDesktopEntryFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives nullopt, the same as one that does not parse.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return DesktopEntry::Parse(file.readAll());
}

} // namespace D7XPlatform
