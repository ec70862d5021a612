#pragma once

#include <QString>
#include <QTextStream>

// The hand-off program's two console streams and its translation. It keeps no
// event log: with D7XGPGGARD_SHOW_CONSOLE=1 its lines go to standard output
// (information) and standard error (errors); otherwise they are discarded.
namespace GpgGuardConsole {

// True when the environment asks for the console (exactly "1").
bool Requested();
// Creates the two streams on standard output and standard error (UTF-8).
void Open();
// Deletes the streams; later writes are discarded again.
void Close();
// Waits for Enter when standard input is a terminal, as a console's "pause".
void Pause();
// Qt's messages (its own warnings, the launcher-API client's debug lines) reach
// the terminal only while the console is open; errors always do.
void RouteQtMessages();

} // namespace GpgGuardConsole

// The information and the error stream; a stream without a device (every write
// discarded) while no console is open. Every line ends with Qt::endl.
QTextStream& ConsoleOut();
QTextStream& ConsoleErr();

// Chooses, loads and installs the translation for the system locale, with
// English beneath it for what that locale lacks.
void InstallTranslator();
// The same for a locale name ("ko_KR").
void InstallTranslator(const QString& localeName);
// Takes both translations out again (tests run several starts in one process).
void RemoveTranslator();
// The installed translation of `key` in `context` (the locale's, else
// English), or the key itself.
QString Translate(const char* context, const char* key);
