<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XLogInSelectorWg</name>
    <message>
        <source>LAN_LAUNCHER_LOGIN_CAPTION</source>
        <translation>드레빅스에 로그인</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0002</source>
        <translation>서비스 이용약관에 동의합니다</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0003</source>
        <translation>로그인하려면 서비스 이용약관에 동의해 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0004</source>
        <translation>자동 로그인</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0019</source>
        <translation>런처를 시작하면 자동으로 로그인합니다. 다른 사람과 함께 쓰는 컴퓨터에서는 사용하지 마세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ZARN_MAINTENANCE</source>
        <translation>로그인 서비스 점검 중입니다. 잠시 후 다시 시도해 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_OFFLINE</source>
        <translation>드레빅스 서버에 연결할 수 없습니다. 인터넷 연결을 확인한 후 다시 시도해 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_RETRY</source>
        <translation>다시 시도</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_AUTO_OFFLINE</source>
        <translation>드레빅스 서버에 연결할 수 없어 자동으로 로그인하지 못했습니다.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_LOGIN_AUTO_REFUSED</source>
        <translation>저장된 로그인 정보가 더 이상 유효하지 않습니다. 다시 로그인해 주세요.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_IDP_006</source>
        <translation>멤버십</translation>
    </message>
</context>
</TS>
