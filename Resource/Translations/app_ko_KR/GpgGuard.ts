<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>D7XGpgGuard</name>
    <message>
        <source>LAN_GPGGUARD_INSTALL_GPGLAUNCHER</source>
        <translation>게임을 실행하려면 Google Play Games PC가 필요합니다. 지금 설치하시겠습니까?</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_SELF_INSTALL</source>
        <translation>Google Play Games PC 설치 프로그램을 실행하지 못했습니다. 이어서 열리는 페이지에서 직접 설치해 주세요.</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_INACTIVE_IAP</source>
        <translation>Google Play Games PC 없이는 인앱 결제를 이용할 수 없습니다. 드레빅스 런처에서 게임을 실행하시겠습니까?</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_CANCEL</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_YES</source>
        <translation>예</translation>
    </message>
    <message>
        <source>LAN_GPGGUARD_BUTTON_NO</source>
        <translation>아니요</translation>
    </message>
</context>
<context>
    <name>D7XSplashWgClass</name>
    <message>
        <source>D7XSplashWg</source>
        <translation>드레빅스 런처</translation>
    </message>
</context>
</TS>
