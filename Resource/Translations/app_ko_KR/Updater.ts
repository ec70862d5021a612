<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XUpdaterWg</name>
    <message>
        <source>LAN_LAUNCHER_UPDATER_0006</source>
        <translation>업데이트를 다운로드할 디스크 공간이 부족

필요 공간 : %1
사용 가능 공간 : %2

공간을 확보한 후 다시 시도해 주세요</translation>
    </message>
</context>
</TS>
