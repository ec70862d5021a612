#include "Source/D7XQtMessageLog.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XLogText.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>

namespace D7XQtMessageLog {
namespace {

// The function column of the line: the caller's function where Qt knows it
// (debug builds), else the message's category ("qt.webenginecontext"), which
// says more than an empty column.
std::string FunctionColumn(const QMessageLogContext& context)
{
    if (context.function && *context.function)
        return D7XFileLog::Utils::QualifiedFunctionName(context.function);
    if (context.category && std::strcmp(context.category, "default") != 0)
        return context.category;
    return "Qt";
}

} // namespace

bool IsError(QtMsgType type)
{
    return type == QtCriticalMsg || type == QtFatalMsg;
}

void Route(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = message.toUtf8();
    const bool error = IsError(type);
    // Errors reach stderr below; the log's own echo would print them twice.
    D7XFileLog::GetInstance()->Log(FunctionColumn(context), context.file ? context.file : "", context.line,
                                   /*fileOnly=*/error, "%s", text.constData());
    if (error) {
        // Text from outside may be part of it: it must not steer the terminal.
        const std::string shown = D7XLogText::EscapeControlCharacters(text.toStdString());
        std::fprintf(stderr, "%s\n", shown.c_str());
        std::fflush(stderr);
    }
}

void Install()
{
    qInstallMessageHandler(Route);
}

} // namespace D7XQtMessageLog
