<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XLauncherStartup</name>
    <message>
        <source>LAN_LAUNCHER_SHELL_0001</source>
        <translation>Drevix Launcher</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_SHELL_0002</source>
        <translation>Drevix Launcher cannot start: its built-in browser, which shows the launcher's pages, could not be started on this computer. Check that the graphics drivers are installed and that a desktop session is running, then start the launcher again.</translation>
    </message>
</context>
</TS>
