#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace D7XPlatform {

// A freedesktop Desktop Entry (".desktop" file): what a Windows shell link
// (".lnk") becomes. A link to a URL (a scheme link such as drevixlauncher://) is a
// Type=Link entry; a link to a program is a Type=Application entry whose Exec
// line is built from an argument list.
//
// Names and URLs often come from a server or a web page. Every value is written
// escaped by the freedesktop Desktop Entry rules, and control characters are
// removed first, so no value can end its line and add a key such as Exec=.
struct DesktopEntry
{
    enum class Type { Application, Link };

    Type type = Type::Link;
    QString name;
    QString comment;
    QString icon;
    // Type=Link: the target URL.
    QString url;
    // Type=Application: the program and its arguments (never a shell line).
    QStringList exec;
    // Type=Application: a field code the desktop replaces ("%u": the opened
    // URL), written after the arguments and never escaped; only %u, %U, %f and %F.
    QString execFieldCode;
    // Type=Application: the folder the program starts in (Path).
    QString workingDirectory;
    // The window class of the program's windows (StartupWMClass), so docks
    // tie its windows to this entry.
    QString startupWmClass;
    // The MIME types the program opens ("x-scheme-handler/<scheme>" for a URL scheme).
    QStringList mimeTypes;
    // Kept out of menus (a handler the desktop starts, not one the user picks).
    bool noDisplay = false;
    // Autostart entries: X-GNOME-Autostart-enabled.
    bool autostartEnabled = false;
    // The scheme link a program entry stands for (X-Drevix-Link): a game's
    // shortcut starts the game itself but is still known by its link.
    QString link;

    // The file's content, UTF-8, one "[Desktop Entry]" group.
    QByteArray Serialize() const;

    // Reads the "[Desktop Entry]" group of a file's content; empty when the text
    // has no such group or no valid Type.
    static std::optional<DesktopEntry> Parse(const QByteArray& content);

    // The link's target: the URL of a Link entry, the program of an Application.
    QString Target() const;

    // A value of type string or localestring: control characters removed, then
    // "\\" escaped and a leading blank written as "\s".
    static QString EscapeValue(const QString& value);
    static QString UnescapeValue(const QString& value);
    // Removes C0 and C1 control characters (line ends, tabs, escapes) and DEL.
    static QString StripControlCharacters(const QString& value);
    // One argument in double quotes with '"', '`', '$' and '\\' escaped: the
    // Exec key's quoting, which is also a POSIX shell's double-quote rule.
    static QString QuoteArgument(const QString& argument);
    // The Exec key's value for an argument list (quoting, "%" doubled) before the
    // general escaping of EscapeValue.
    static QString JoinExecArguments(const QStringList& arguments);
    // The inverse of JoinExecArguments for what it produces and for simple lines.
    static QStringList SplitExecArguments(const QString& exec);
};

// Writes an entry through the atomic-write helper and marks it executable, which
// desktops require before they start a launcher on the desktop.
bool WriteDesktopEntryFile(const QString& path, const DesktopEntry& entry, QString* error = nullptr);

std::optional<DesktopEntry> ReadDesktopEntryFile(const QString& path);

} // namespace D7XPlatform
