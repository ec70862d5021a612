#pragma once

#include "Source/CEF/Engine/CefBase.h"

#include <QString>

// The engine's own log file (the settings' log_file): what the engine notices
// about pages (console warnings, failed loads, renderer crashes), at or above the
// configured severity. Qt's Chromium keeps its internal log on stderr.
class CefEngineLog
{
public:
    CefEngineLog(const QString& path, cef_log_severity_t severity);

    bool Accepts(cef_log_severity_t severity) const;
    void Write(cef_log_severity_t severity, const QString& text);

    const QString& Path() const { return m_path; }

private:
    QString m_path;
    cef_log_severity_t m_threshold;
};
