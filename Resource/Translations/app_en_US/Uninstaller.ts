<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XGameUninstallWin</name>
    <message>
        <source>LAN_GAME_UNINSTALL_0000</source>
        <translation>Uninstall game</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0001</source>
        <translation>Do you want to remove %1 and all of its files from this computer?</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0002</source>
        <translation>Game is running</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0003</source>
        <translation>The game is running. Close the game, then try again.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0004</source>
        <translation>Uninstall failed</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0005</source>
        <translation>Some of the game's files could not be removed. Close any program that uses them, then try again. The game stays in the list of installed games.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0006</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0007</source>
        <translation>The game's uninstall information was not found or does not belong to a game Drevix Launcher installed, so nothing was removed.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0008</source>
        <translation>Uninstall complete</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0009</source>
        <translation>The game has been removed from this computer.</translation>
    </message>
</context>
<context>
    <name>D7XGameUninstallWinClass</name>
    <message>
        <source>D7XGameUninstallWin</source>
        <translation>Drevix Game Uninstaller</translation>
    </message>
</context>
</TS>
