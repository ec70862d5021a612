#pragma once

#include <QtGlobal>

// Qt's message channels (qDebug, qInfo, qWarning, qCritical, qFatal, and Qt's
// own messages such as the browser engine's start-up report) written into the
// program's event log instead of onto the terminal it was started from. The log
// keeps every message; a player's terminal sees only errors (critical and
// fatal) on stderr, and the rest only where the event log echoes its lines
// (a debugger attached, or D7X_DEBUG_OUTPUT=1).
namespace D7XQtMessageLog {

// Installs the routing for the whole process; call it in main before the
// application object exists, after the event log's profile is chosen.
void Install();

// What the routing does with one message: the handler Install installs.
void Route(QtMsgType type, const QMessageLogContext& context, const QString& message);

// True for the messages that also go to stderr: the real errors.
bool IsError(QtMsgType type);

} // namespace D7XQtMessageLog
