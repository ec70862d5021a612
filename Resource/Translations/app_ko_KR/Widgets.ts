<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XSystemTrayWg</name>
    <message>
        <source>LAN_LAUNCHER_MAIN_0001</source>
        <translation>드레빅스 런처</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_TRAY_OPEN</source>
        <translation>열기</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0013</source>
        <translation>로그인</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0014</source>
        <translation>로그아웃</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0015</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0020</source>
        <translation>%1 다운로드 중 (%2%)</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0021</source>
        <translation>%1 일시 정지됨 (%2%)</translation>
    </message>
</context>
<context>
    <name>D7XTitleBarWg</name>
    <message>
        <source>LAN_LAUNCHER_MAIN_0014</source>
        <translation>로그아웃</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0015</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0016</source>
        <translation>계정 관리</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0017</source>
        <translation>계정 전환</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_MAIN_0018</source>
        <translation>설정</translation>
    </message>
</context>
<context>
    <name>D7XEnvMenu</name>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0001</source>
        <translation>런처 환경</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0002</source>
        <translation>환경 정보 복사</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0003</source>
        <translation>&apos;%1&apos;&#xd;
버전&amp;환경 정보를 클립보드로 복사했습니다.</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0004</source>
        <translation>알림</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_ENVMENU_0005</source>
        <translation>런처를 &apos;%1&apos; 환경으로 변경하시겠습니까?&#xd;
앱이 종료됩니다.</translation>
    </message>
</context>
</TS>
