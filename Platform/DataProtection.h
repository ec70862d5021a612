#pragma once

#include <QByteArray>
#include <QString>

namespace D7XPlatform {

// What the Windows data-protection service does for the settings and token
// files: seal bytes so that only the same user can open them again, and notice
// any change to the sealed bytes.
//
// The seal is AES-256-GCM under a per-user 32-byte key drawn from the OS random
// source and kept in a 0600 file. Blob: one version byte, a 12-byte nonce, the
// cipher text, a 16-byte tag; a fixed label is authenticated with it. A key file
// that others could read, or that another user owns, is refused rather than
// used. The key is created on the first Protect(); Unprotect() never creates one,
// since a new key opens nothing.
class DataProtection
{
public:
    // Failure codes, numbered as the Windows errors of the same meaning.
    enum Error : int {
        NoError = 0,
        KeyNotFound = 2,     // ERROR_FILE_NOT_FOUND: no key yet
        KeyRefused = 5,      // ERROR_ACCESS_DENIED: key file unsafe, foreign or malformed
        InvalidData = 13,    // ERROR_INVALID_DATA: not a blob of ours, changed, or another key's
        InternalError = 1359 // ERROR_INTERNAL_ERROR: the random source or the cipher failed
    };

    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr char kVersion = 1;

    // KnownFolders::DrevixDataFolder() + "/DataProtection.key", read from the
    // environment at each call.
    static QString DefaultKeyFilePath();

    explicit DataProtection(QString keyFilePath = DefaultKeyFilePath());

    // Both clear *out first and leave it empty on failure; LastError() then says why.
    bool Protect(const QByteArray& plain, QByteArray* out);
    bool Unprotect(const QByteArray& blob, QByteArray* out);

    int LastError() const { return m_lastError; }
    // Why the last call failed, in words for the log (the key file's path and
    // what is wrong with it); empty after a success.
    QString LastErrorText() const { return m_lastErrorText; }
    QString KeyFilePath() const { return m_keyFilePath; }

private:
    bool LoadKey(QByteArray* key);
    bool CreateKey();

    QString m_keyFilePath;
    int m_lastError = NoError;
    QString m_lastErrorText;
};

} // namespace D7XPlatform
