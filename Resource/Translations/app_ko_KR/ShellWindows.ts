<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XWrapperLauncherWg</name>
    <message>
        <source>LAN_LAUNCHER_WINDOW_TITLE</source>
        <translation>드레빅스 런처</translation>
    </message>
</context>
<context>
    <name>D7XWrapperLoginWg</name>
    <message>
        <source>LAN_LAUNCHER_WINDOW_TITLE</source>
        <translation>드레빅스 런처</translation>
    </message>
</context>
</TS>
