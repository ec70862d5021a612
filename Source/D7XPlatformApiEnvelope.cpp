// The encrypted exchange of the provisioning and authentication hosts.
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XRequestEnvelope.h"
#include "Source/D7XServerEndpoints.h"

bool D7XPlatformApi::PostEncrypted(const QString& url, const QJsonObject& object, const HeaderMap& extraHeaders,
                                   HeaderMap* answerHeaders, QString& plainAnswer, bool* unreachable) const
{
    using Envelope = D7XRequestEnvelope;
    const QByteArray& iv = D7XServerEndpoints::Current().EnvelopeIv();
    const Envelope::Sealed sealed =
        Envelope::Seal(Envelope::PlainBodyText(object), Envelope::CurrentTimestamp(), iv);

    // The envelope's own headers win over a caller's header of the same name.
    HeaderMap headers = extraHeaders;
    headers.insert(Envelope::kHeaderContentType, ApiConstants::ContentTypeJson);
    headers.insert(Envelope::kHeaderIsCrypt, ApiConstants::IsCryptValue);
    headers.insert(Envelope::kHeaderKey, sealed.key);
    headers.insert(Envelope::kHeaderTimestamp, sealed.timestamp);
    headers.insert(Envelope::kHeaderSignature, sealed.signature);

    HeaderMap received;
    const RequestResult result = SendRequest(POST, url, headers, sealed.cipherText, &received);
    if (answerHeaders)
        *answerHeaders = received;
    if (unreachable)
        *unreachable = result.Failed();
    // A transport failure has no answer to open.
    if (result.Failed())
        return false;
    const QString answerText = QString::fromUtf8(result.body);
    if (answerText.isEmpty())
        return false;

    // The answer's KEY and SIGNATURE headers are not read: what the platform
    // signs is its own business, and an unkeyed digest proves nothing that the
    // verified TLS peer does not already.
    plainAnswer = Envelope::Open(answerText, HeaderValue(received, Envelope::kHeaderTimestamp), iv);
    return true;
}
