<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XMainNotificationWg</name>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0000</source>
        <translation>Drevix Launcher Update</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0001</source>
        <translation>A new Drevix Launcher is available</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0002</source>
        <translation>Install the update to keep playing with Drevix Launcher.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0003</source>
        <translation>Release notes</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0004</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>D7XUpdaterWg</name>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0000</source>
        <translation>Drevix Launcher Update</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0005</source>
        <translation>Updating Drevix Launcher. Please wait a moment.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0006</source>
        <translation>There is not enough disk space to download the update.

Required: %1
Available: %2

Free up some space and try again.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0007</source>
        <translation>The update could not be completed. Drevix Launcher will start again shortly.</translation>
    </message>
</context>
<context>
    <name>D7XMainNotificationWgClass</name>
    <message>
        <source>D7XMainNotificationWg</source>
        <translation>Drevix Launcher Updater</translation>
    </message>
</context>
<context>
    <name>D7XUpdaterWgClass</name>
    <message>
        <source>D7XUpdaterWg</source>
        <translation>Drevix Launcher Updater</translation>
    </message>
</context>
</TS>
