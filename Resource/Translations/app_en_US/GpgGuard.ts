<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XGpgGuard</name>
    <message>
        <source>LAN_GPGGUARD_INSTALL_GPGLAUNCHER</source>
        <translation>This game needs Google Play Games for PC. Install it now?</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_SELF_INSTALL</source>
        <translation>The Google Play Games installer could not be started. Please install Google Play Games for PC yourself from the page that opens next.</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_INACTIVE_IAP</source>
        <translation>Without Google Play Games for PC, in-app purchases are not available. Start the game in Drevix Launcher instead?</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_CANCEL</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_YES</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_NO</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>D7XSplashWgClass</name>
    <message>
        <source>D7XSplashWg</source>
        <translation>Drevix Launcher</translation>
    </message>
</context>
</TS>
