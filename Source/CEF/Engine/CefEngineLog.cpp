/*
 * Appends timestamped, severity-tagged lines to the configured log file, opening the file anew for
 * each line. Nothing is written when no path is set, when logging is disabled, or when the
 * severity is below the threshold.
 */
#include "Source/CEF/Engine/CefEngineLog.h"

#include "Source/D7XLogText.h"

#include <QDateTime>
#include <QFile>

CefEngineLog::CefEngineLog(const QString& path, cef_log_severity_t severity)
    : m_path(path), m_threshold(severity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : severity)
{
}

bool CefEngineLog::Accepts(cef_log_severity_t severity) const
{
    return !m_path.isEmpty() && m_threshold != LOGSEVERITY_DISABLE && severity >= m_threshold;
}

void CefEngineLog::Write(cef_log_severity_t severity, const QString& text)
{
    if (!Accepts(severity))
        return;
    static const char* const names[] = {"DEFAULT", "VERBOSE", "INFO", "WARNING", "ERROR", "FATAL"};
    // The table is indexed by the enum value, so its order must follow the severity enum; values
    // outside it print as "INFO".
    const char* name = severity >= 0 && severity <= LOGSEVERITY_FATAL ? names[severity] : "INFO";
    QFile file(m_path);
    // If the file cannot be opened, the line is dropped without a report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Page text is the page's: escaped as the event log escapes it, it can
    // neither end its line and forge the next ones nor steer a terminal.
    const QByteArray utf8 = text.toUtf8();
    const std::string flat = D7XLogText::EscapeControlCharacters(std::string_view(utf8.constData(), utf8.size()));
    // The prefix holds month and day, time to milliseconds, and the severity name.
    QByteArray line = QStringLiteral("[%1:%2] ")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("MMdd/hhmmss.zzz")),
                               QLatin1String(name))
                          .toUtf8();
    line.append(flat.data(), static_cast<qsizetype>(flat.size()));
    line.append('\n');
    file.write(line);
}
