/*
 * Keeps a command line as an ordered list of switches plus plain arguments. Lookups scan from the
 * front, so with a duplicated name the first entry wins, and the append methods never replace an
 * earlier entry.
 */
#include "Source/CEF/Engine/CefCommandLine.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine()
{
    return new CefCommandLine();
}

void CefCommandLine::InitFromArgv(const QStringList& words)
{
    m_switches.clear();
    m_arguments.clear();
    for (const QString& word : words) {
        // A bare "--" and any word not starting with "--" are kept as arguments.
        if (!word.startsWith(QLatin1String("--")) || word.size() == 2) {
            m_arguments.append(word);
            continue;
        }
        const QString body = word.mid(2);
        // Splits at the first '=': "--a=b=c" gives name "a" and value "b=c", and "--x=" gives an
        // empty value.
        const qsizetype equals = body.indexOf(QLatin1Char('='));
        if (equals < 0)
            m_switches.emplace_back(body, QString());
        else
            m_switches.emplace_back(body.left(equals), body.mid(equals + 1));
    }
}

bool CefCommandLine::HasSwitch(const CefString& name) const
{
    for (const auto& entry : m_switches) {
        if (entry.first == name.ToQString())
            return true;
    }
    return false;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const
{
    for (const auto& entry : m_switches) {
        if (entry.first == name.ToQString())
            return entry.second;
    }
    // A missing switch and a switch without a value both give an empty string; HasSwitch tells
    // them apart.
    return {};
}

void CefCommandLine::AppendSwitch(const CefString& name)
{
    m_switches.emplace_back(name.ToQString(), QString());
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value)
{
    m_switches.emplace_back(name.ToQString(), value.ToQString());
}

QStringList CefCommandLine::SwitchWords() const
{
    QStringList words;
    for (const auto& [name, value] : m_switches)
        words.append(value.isEmpty() ? QStringLiteral("--") + name : QStringLiteral("--%1=%2").arg(name, value));
    return words;
}
