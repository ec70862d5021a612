#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QString>

namespace D7XTest {

// Gives a test its own per-user data: XDG_DATA_HOME (where the data-protection
// key lives) and D7X_REGISTRY_DIR (the registry store) point into a fresh
// temporary folder for as long as this object lives, then are restored. Child
// processes started meanwhile inherit them.
class IsolatedUserData
{
public:
    IsolatedUserData();
    ~IsolatedUserData();
    IsolatedUserData(const IsolatedUserData&) = delete;
    IsolatedUserData& operator=(const IsolatedUserData&) = delete;

    QString DataHome() const;        // the XDG_DATA_HOME in force
    QString RegistryFolder() const;  // the D7X_REGISTRY_DIR in force
    const TempFolder& Folder() const { return m_folder; }

private:
    TempFolder m_folder;
    bool m_hadDataHome;
    QByteArray m_dataHome;
    bool m_hadRegistry;
    QByteArray m_registry;
};

// Gives a test a desktop folder of its own: XDG_CONFIG_HOME points at a fresh
// folder whose user-dirs.dirs names a fresh desktop folder, for as long as this
// object lives, then is restored. Child processes started meanwhile inherit it.
class IsolatedDesktop
{
public:
    IsolatedDesktop();
    ~IsolatedDesktop();
    IsolatedDesktop(const IsolatedDesktop&) = delete;
    IsolatedDesktop& operator=(const IsolatedDesktop&) = delete;

    // Where desktop shortcuts go.
    const TempFolder& Desktop() const { return m_desktop; }
    // The XDG_CONFIG_HOME in force (autostart entries go below it).
    QString ConfigHome() const { return m_config.path(); }

private:
    TempFolder m_config;
    TempFolder m_desktop;
    bool m_hadConfigHome;
    QByteArray m_configHome;
};

} // namespace D7XTest
