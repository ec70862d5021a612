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
</TS>
