<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XMainNotificationWg</name>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0000</source>
        <translation>드레빅스 런처 업데이트</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0001</source>
        <translation>새로운 드레빅스 런처가 있습니다</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0002</source>
        <translation>드레빅스 런처로 계속 플레이하려면 업데이트를 설치해 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0003</source>
        <translation>릴리스 노트</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0004</source>
        <translation>업데이트</translation>
    </message>
</context>
<context>
    <name>D7XUpdaterWg</name>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0000</source>
        <translation>드레빅스 런처 업데이트</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0005</source>
        <translation>드레빅스 런처를 업데이트하고 있습니다. 잠시만 기다려 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0007</source>
        <translation>업데이트를 완료하지 못했습니다. 잠시 후 드레빅스 런처가 다시 시작됩니다.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0006</source>
        <translation>업데이트를 다운로드할 디스크 공간이 부족

필요 공간 : %1
사용 가능 공간 : %2

공간을 확보한 후 다시 시도해 주세요</translation>
    </message>
</context>
<context>
    <name>D7XMainNotificationWgClass</name>
    <message>
        <source>D7XMainNotificationWg</source>
        <translation>드레빅스 런처 업데이터</translation>
    </message>
</context>
<context>
    <name>D7XUpdaterWgClass</name>
    <message>
        <source>D7XUpdaterWg</source>
        <translation>드레빅스 런처 업데이터</translation>
    </message>
</context>
</TS>
