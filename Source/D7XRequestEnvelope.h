#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The envelope the provisioning and authentication hosts speak: the JSON body
// travels AES-128-CBC encrypted as Base64 under a key derived from the
// message's own time stamp, with the plain text's SHA-256 as its signature.
// It is a wire format, not a protection: everything needed to open it travels
// with it. Both directions use it, so the client and the sandbox share it.
class D7XRequestEnvelope
{
public:
    static inline const QString kHeaderContentType = QStringLiteral("Content-Type");
    static inline const QString kHeaderIsCrypt = QStringLiteral("ISCRYPT");
    static inline const QString kHeaderKey = QStringLiteral("KEY");
    static inline const QString kHeaderTimestamp = QStringLiteral("TIMESTAMP");
    static inline const QString kHeaderSignature = QStringLiteral("SIGNATURE");

    struct Sealed
    {
        QString timestamp;  // UTC milliseconds since 1970, decimal
        QString key;        // SHA-256 of the time stamp, 64 lower-case hex digits
        QString signature;  // SHA-256 of the plain text, 64 lower-case hex digits
        QString cipherText; // standard Base64
    };

    // The body text the signature is taken over: Qt's indented JSON (members
    // in key order, four-space indent, closing line break).
    static QString PlainBodyText(const QJsonObject& object);
    static QString CurrentTimestamp();

    // The KEY header for a time stamp: its SHA-256, 64 lower-case hex digits.
    static QString KeyText(const QString& timestamp);
    // The 16 cipher-key bytes for a time stamp: the first 16 hex digits of its
    // SHA-256, taken as ASCII.
    static QByteArray CipherKeyFor(const QString& timestamp);

    static Sealed Seal(const QString& plainText, const QString& timestamp, const QByteArray& iv);
    // The plain text, or an empty text when the cipher text does not open
    // under this time stamp and vector.
    static QString Open(const QString& cipherText, const QString& timestamp, const QByteArray& iv);

    // True when `signature` is the SHA-256 of `plainText` (hex case ignored).
    static bool SignatureMatches(const QString& plainText, const QString& signature);
};
