#pragma once

#include <QByteArray>
#include <QString>

// Everything cryptographic the launcher does on its own side. No state; every
// function may run on any thread.
namespace D7XUtils {

// Seals bytes for the current user (the settings and token files) and opens them
// again, through the platform's data-protection layer. Both clear *out first and
// leave it empty on failure; a failure is reported on Qt's message channels.
bool ProtectData(const QByteArray& plain, QByteArray* out);
bool UnprotectData(const QByteArray& protectedData, QByteArray* out);

// AES-128-CBC with PKCS#7 padding, cipher text as standard Base64 with "=".
// Key and IV must each have at least 16 bytes; their first 16 are used. Any
// failure (short key or IV, a cipher call failing, bad padding on decryption)
// gives the empty result, never a partial one.
inline constexpr int kAesKeySize = 16;
QString AesEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
QByteArray AesDecrypt(QString base64Text, const QByteArray& key, const QByteArray& iv);

// SHA-256 of the UTF-8 bytes of the text: 64 lower-case hex digits.
QString Sha256Hex(const QString& text);
// SHA-256 of the UTF-8 bytes in URL-safe Base64 without padding (43 characters):
// the S256 code challenge of RFC 7636 for a verifier.
QString Sha256Base64Url(const QString& text);
// The login code's name for the same challenge.
QString MakeCodeChallenge(const QString& text);

// The 66 unreserved characters of RFC 3986, in the order random strings index them.
inline constexpr char kRandomStringAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
inline constexpr int kRandomStringLength = 64;
// 64 characters, each uniform over the alphabet, from the OS random source:
// PKCE verifiers, OAuth state, the device-key salt.
QString GenerateRandomString();

} // namespace D7XUtils
