<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XLauncherStartup</name>
    <message>
        <source>LAN_LAUNCHER_SHELL_0001</source>
        <translation>드레빅스 런처</translation>
    </message>
    <message>
        <source>LAN_LAUNCHER_SHELL_0002</source>
        <translation>드레빅스 런처를 시작할 수 없습니다. 런처 화면을 보여 주는 내장 브라우저를 이 컴퓨터에서 시작하지 못했습니다. 그래픽 드라이버가 설치되어 있고 데스크톱 세션이 실행 중인지 확인한 후 런처를 다시 시작해 주세요.</translation>
    </message>
</context>
</TS>
