#pragma once

#include "Source/D7XFileLog.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>

#include <string>

namespace D7XTest {

// Points the process's event log at a file of its own for one scope, so a test
// can read what a program would have told its log. Header-only, so only suites
// that link the core include it.
class EventLogCapture
{
public:
    EventLogCapture() { D7XFileLog::GetInstance()->SetLogFilePath(m_folder.filePath("events.txt").toStdString()); }
    ~EventLogCapture() { D7XFileLog::GetInstance()->SetLogFilePath(m_saved); }
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;

    // Everything logged since the capture began (an empty text when nothing was).
    QByteArray Text() const { return m_folder.readFile("events.txt"); }

private:
    const std::string m_saved = D7XFileLog::GetInstance()->LogFilePath();
    TempFolder m_folder;
};

} // namespace D7XTest
