<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>D7XLogInSelectorWg</name>
    <message>
        <source>LAN_LAUNCHER_LOGIN_CAPTION</source>
        <translation>Sign in to Drevix</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0002</source>
        <translation>I agree to the Terms of Service</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0003</source>
        <translation>Please agree to the Terms of Service to sign in.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0004</source>
        <translation>Sign in automatically</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0019</source>
        <translation>The launcher signs you in automatically when it starts. Do not use this on a computer others use.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ZARN_MAINTENANCE</source>
        <translation>Sign-in is under maintenance. Please try again later.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_OFFLINE</source>
        <translation>The Drevix servers cannot be reached. Check your internet connection, then try again.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_RETRY</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_AUTO_OFFLINE</source>
        <translation>Could not sign you in automatically: the Drevix servers cannot be reached.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_AUTO_REFUSED</source>
        <translation>Your saved sign-in is no longer valid. Please sign in again.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_000</source>
        <translation>Google</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_001</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_002</source>
        <translation>X</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_003</source>
        <translation>Telegram</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_004</source>
        <translation>LINE</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_005</source>
        <translation>Apple</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_006</source>
        <translation>Membership</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_007</source>
        <translation>Zarn</translation>
    </message>
</context>
</TS>
