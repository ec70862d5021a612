<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XSystemTrayWg</name>
    <message>
        <source>LAN_LAUNCHER_MAIN_0001</source>
        <translation>Drevix Launcher</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_TRAY_OPEN</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0013</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0014</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0015</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0020</source>
        <translation>Downloading %1 (%2%)</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0021</source>
        <translation>Paused %1 (%2%)</translation>
    </message>
</context>
<context>
    <name>D7XTitleBarWg</name>
    <message>
        <source>LAN_LAUNCHER_MAIN_0014</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0015</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0016</source>
        <translation>Manage account</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0017</source>
        <translation>Switch account</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0018</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>D7XEnvMenu</name>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0001</source>
        <translation>Launcher environment</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0002</source>
        <translation>Copy environment information</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0003</source>
        <translation>&apos;%1&apos;&#xd;
Version and environment information copied to the clipboard.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0004</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0005</source>
        <translation>Switch the launcher to the &apos;%1&apos; environment?&#xd;
The launcher will close.</translation>
    </message>
</context>
</TS>
