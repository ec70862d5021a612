<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XGameUninstallWin</name>
    <message>
        <source>LAN_GAME_UNINSTALL_0000</source>
        <translation>게임 제거</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0001</source>
        <translation>%1 게임과 모든 파일을 이 컴퓨터에서 제거하시겠습니까?</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0002</source>
        <translation>게임 실행 중</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0003</source>
        <translation>게임이 실행 중입니다. 게임을 종료한 후 다시 시도해 주세요.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0004</source>
        <translation>제거 실패</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0005</source>
        <translation>게임 파일 일부를 제거하지 못했습니다. 파일을 사용하는 프로그램을 종료한 후 다시 시도해 주세요. 게임은 설치된 게임 목록에 남아 있습니다.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0006</source>
        <translation>제거</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0007</source>
        <translation>게임의 제거 정보가 없거나 드레빅스 런처가 설치한 게임의 정보가 아니어서 아무것도 제거하지 않았습니다.</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0008</source>
        <translation>제거 완료</translation>
    </message>
    <message>
        <source>LAN_GAME_UNINSTALL_0009</source>
        <translation>게임을 이 컴퓨터에서 제거했습니다.</translation>
    </message>
</context>
<context>
    <name>D7XGameUninstallWinClass</name>
    <message>
        <source>D7XGameUninstallWin</source>
        <translation>드레빅스 게임 제거 프로그램</translation>
    </message>
</context>
</TS>
