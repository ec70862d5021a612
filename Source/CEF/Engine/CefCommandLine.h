#pragma once

#include "Source/CEF/Engine/CefBase.h"

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

// The browser process's command line as the application handler sees it before
// the engine starts: switches in the order they were given or added.
class CefCommandLine : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine();

    // Takes "--name" and "--name=value" words; other words are arguments.
    void InitFromArgv(const QStringList& words);

    bool HasSwitch(const CefString& name) const;
    CefString GetSwitchValue(const CefString& name) const;
    void AppendSwitch(const CefString& name);
    void AppendSwitchWithValue(const CefString& name, const CefString& value);

    // (name, value) pairs in order; value is empty for plain switches.
    const std::vector<std::pair<QString, QString>>& Switches() const { return m_switches; }
    // The switches as "--name" / "--name=value" words.
    QStringList SwitchWords() const;

private:
    std::vector<std::pair<QString, QString>> m_switches;
    QStringList m_arguments;
};
