/*
 * Builds and opens the envelope with static helpers over D7XUtils' SHA-256 and AES calls. The time
 * stamp gives both the KEY header text and, through its first kCipherKeySize hex digits, the
 * cipher key, while the signature hashes the plain text itself.
 */
#include "Source/D7XRequestEnvelope.h"

#include "Source/D7XUtilsCrypto.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {
constexpr int kCipherKeySize = 16;
}

QString D7XRequestEnvelope::PlainBodyText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString D7XRequestEnvelope::CurrentTimestamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString D7XRequestEnvelope::KeyText(const QString& timestamp)
{
    return D7XUtils::Sha256Hex(timestamp).toLower();
}

QByteArray D7XRequestEnvelope::CipherKeyFor(const QString& timestamp)
{
    return KeyText(timestamp).left(kCipherKeySize).toLatin1();
}

D7XRequestEnvelope::Sealed D7XRequestEnvelope::Seal(const QString& plainText, const QString& timestamp,
                                                    const QByteArray& iv)
{
    Sealed sealed;
    sealed.timestamp = timestamp;
    sealed.key = KeyText(timestamp);
    sealed.signature = D7XUtils::Sha256Hex(plainText).toLower();
    // Takes the same first 16 hex digits that CipherKeyFor takes, so this matches the key Open
    // derives for the same time stamp.
    sealed.cipherText = D7XUtils::AesEncrypt(plainText.toUtf8(), sealed.key.left(kCipherKeySize).toLatin1(), iv);
    return sealed;
}

QString D7XRequestEnvelope::Open(const QString& cipherText, const QString& timestamp, const QByteArray& iv)
{
    return QString::fromUtf8(D7XUtils::AesDecrypt(cipherText, CipherKeyFor(timestamp), iv));
}

bool D7XRequestEnvelope::SignatureMatches(const QString& plainText, const QString& signature)
{
    // The signature is trimmed and compared without regard to hex case, so the lower-case digest
    // that Seal writes is accepted.
    return D7XUtils::Sha256Hex(plainText).compare(signature.trimmed(), Qt::CaseInsensitive) == 0;
}
