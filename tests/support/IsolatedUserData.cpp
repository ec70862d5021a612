/*
 * Points XDG_DATA_HOME and D7X_REGISTRY_DIR into a temporary folder, and for IsolatedDesktop
 * points XDG_CONFIG_HOME into one, then restores them on destruction. Each initializer list
 * records whether the variable was set, and its old value, before the constructor body overwrites
 * it.
 */
#include "tests/support/IsolatedUserData.h"

#include <QtGlobal>

namespace D7XTest {

namespace {

void Restore(const char* name, bool wasSet, const QByteArray& value)
{
    // Unsetting instead of putting an empty value keeps a variable that was absent absent, since
    // set-but-empty still counts as set.
    if (wasSet)
        qputenv(name, value);
    else
        qunsetenv(name);
}

} // namespace

IsolatedUserData::IsolatedUserData()
    : m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_dataHome(qgetenv("XDG_DATA_HOME"))
    , m_hadRegistry(qEnvironmentVariableIsSet("D7X_REGISTRY_DIR"))
    , m_registry(qgetenv("D7X_REGISTRY_DIR"))
{
    m_folder.makeFolder(QStringLiteral("data"));
    qputenv("XDG_DATA_HOME", DataHome().toUtf8());
    qputenv("D7X_REGISTRY_DIR", RegistryFolder().toUtf8());
}

IsolatedUserData::~IsolatedUserData()
{
    Restore("XDG_DATA_HOME", m_hadDataHome, m_dataHome);
    Restore("D7X_REGISTRY_DIR", m_hadRegistry, m_registry);
}

QString IsolatedUserData::DataHome() const
{
    return m_folder.filePath(QStringLiteral("data"));
}

QString IsolatedUserData::RegistryFolder() const
{
    return m_folder.filePath(QStringLiteral("registry"));
}

IsolatedDesktop::IsolatedDesktop()
    : m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    , m_configHome(qgetenv("XDG_CONFIG_HOME"))
{
    // The desktop path is written to user-dirs.dirs before XDG_CONFIG_HOME points at this folder,
    // so readers of the XDG user dirs find it there.
    m_config.writeFile(QStringLiteral("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + m_desktop.path().toUtf8() + "\"\n");
    qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
}

IsolatedDesktop::~IsolatedDesktop()
{
    Restore("XDG_CONFIG_HOME", m_hadConfigHome, m_configHome);
}

} // namespace D7XTest
