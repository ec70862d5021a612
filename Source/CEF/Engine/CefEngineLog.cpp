#include "Source/CEF/Engine/CefEngineLog.h"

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
    const char* name = severity >= 0 && severity <= LOGSEVERITY_FATAL ? names[severity] : "INFO";
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Page text may hold line breaks; one event stays one line.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    file.write(QStringLiteral("[%1:%2] %3\n")
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("MMdd/hhmmss.zzz")),
                        QLatin1String(name), flat)
                   .toUtf8());
}
