#include "tests/support/IsolatedUserData.h"

#include <QtGlobal>

namespace D7XTest {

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
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    if (m_hadRegistry)
        qputenv("D7X_REGISTRY_DIR", m_registry);
    else
        qunsetenv("D7X_REGISTRY_DIR");
}

QString IsolatedUserData::DataHome() const
{
    return m_folder.filePath(QStringLiteral("data"));
}

QString IsolatedUserData::RegistryFolder() const
{
    return m_folder.filePath(QStringLiteral("registry"));
}

} // namespace D7XTest
