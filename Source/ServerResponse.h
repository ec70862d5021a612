#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What an envelope must carry as its payload before a parser reads it.
enum class EnvelopePayload {
    None,
    Object,
    Array,
};

// The envelope of every platform and launcher API answer:
// {"result_code": n, "result_msg": "SUCCESS", "data": ...}. Each parser states
// its success test as a Rule; Accept applies the steps every parser shares
// (refuse empty text where asked, parse one JSON object, test code, message
// and payload) and hands back the object for the parser to read its payload.
class ServerResponse
{
public:
    enum class CodeTest {
        NotRead,
        ZeroBeforeMessage,      // result_code 0 (a missing code counts as 0), tested first
        TwoHundredAfterMessage, // result_code 200, tested after the message
    };

    struct Rule
    {
        const char* parserTag; // names the parser in the one message a rule may ask for
        CodeTest code;
        EnvelopePayload payload;
        bool refuseEmptyText;  // the launcher API and community parsers look at the text first
        bool warnOnParseError; // only the add-set-info parser reports a broken answer
    };

    // The success test of each parser; payload checks beyond "object" or
    // "array" belong to the parser itself.
    struct Rules
    {
        static constexpr Rule MetadataInitInteraction{"MetadataInitInteraction", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule ProvisionIntegration{"ProvisionIntegration", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule ProvisionAddSetInfo{"ProvisionAddSetInfo", CodeTest::NotRead, EnvelopePayload::None, false, true};
        static constexpr Rule AgreementDetermineBasePlayer{"AgreementDetermineBasePlayer", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule IdpList{"IdpList", CodeTest::NotRead, EnvelopePayload::Array, false, false};
        static constexpr Rule IdpToken{"IdpToken", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule AuthIdp{"AuthIdp", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule SignInPlayer{"SignInPlayer", CodeTest::NotRead, EnvelopePayload::Array, false, false};
        static constexpr Rule IsGamerId{"IsGamerId", CodeTest::ZeroBeforeMessage, EnvelopePayload::Object, false, false};
        static constexpr Rule ResultOnly{"ResultOnly", CodeTest::ZeroBeforeMessage, EnvelopePayload::None, false, false};
        static constexpr Rule OAuthToken{"OAuthToken", CodeTest::NotRead, EnvelopePayload::Object, false, false};
        static constexpr Rule LatestLauncher{"LatestLauncher", CodeTest::TwoHundredAfterMessage, EnvelopePayload::Object, true, false};
    };

    static inline const QString kSuccessMessage = QStringLiteral("SUCCESS");

    // The accepted answer, or nothing when the rule refuses it.
    static std::optional<ServerResponse> Accept(const QString& answer, const Rule& rule);

    const QJsonObject& Root() const { return m_root; }
    int ResultCode() const;
    QString ResultMessage() const;
    QJsonValue Data() const;
    QJsonObject DataObject() const;
    QJsonArray DataArray() const;
    // Beside `data` in the /auth/idp and /auth/signinplayer answers.
    QString AuthorizationCode() const;

    // Parses one JSON object; false for broken text or another top-level type.
    // `parseError` receives the parser's text when the JSON itself is broken.
    static bool ParseObject(const QString& answer, QJsonObject& object, QString* parseError = nullptr);
    static bool PayloadMatches(const QJsonValue& payload, EnvelopePayload wanted);

private:
    explicit ServerResponse(QJsonObject root);
    QJsonObject m_root;
};
