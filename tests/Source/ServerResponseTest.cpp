/*
 * Checks which parsers accept which server answers. A table of answers is run through every
 * ServerResponse rule, and each verdict is compared with that answer's list of accepting rules, so
 * one case catches a rule that takes too much as well as one that refuses too much. Further cases
 * read members from an accepted answer and call two D7XPlatformApi parse methods directly. Others
 * run CommunityResponse over envelopes of another shape, where the payload kind is passed in
 * rather than fixed by a rule.
 */
#include "Source/CommunityResponse.h"
#include "Source/D7XPlatformApi.h"
#include "Source/ServerResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rules = ServerResponse::Rules;

// Pairs a rule with its name, so case tables can list accepting rules as text and a failure can
// print which rule disagreed.
struct NamedRule
{
    const char* name;
    ServerResponse::Rule rule;
};

// Every answer is tried against each rule here. A rule left out of this list is never checked, and
// a name in acceptedBy spelled differently from here never matches.
const std::vector<NamedRule> kPlatformRules = {
    {"MetadataInitInteraction", Rules::MetadataInitInteraction},
    {"ProvisionIntegration", Rules::ProvisionIntegration},
    {"ProvisionAddSetInfo", Rules::ProvisionAddSetInfo},
    {"AgreementDetermineBasePlayer", Rules::AgreementDetermineBasePlayer},
    {"IdpList", Rules::IdpList},
    {"IdpToken", Rules::IdpToken},
    {"AuthIdp", Rules::AuthIdp},
    {"SignInPlayer", Rules::SignInPlayer},
    {"IsGamerId", Rules::IsGamerId},
    {"ResultOnly", Rules::ResultOnly},
    {"OAuthToken", Rules::OAuthToken},
    {"LatestLauncher", Rules::LatestLauncher},
};

// One answer and the parsers (by rule name) that accept it; every other
// parser must refuse it.
struct AnswerCase
{
    const char* what;
    const char* answer;
    // Names must match kPlatformRules exactly; an empty list means every rule must refuse the
    // answer.
    std::vector<std::string> acceptedBy;
};

TEST(ServerResponseTest, SuccessTestsOfEveryParser)
{
    // Reading the table: "code as text" and "no payload" are taken only by ProvisionAddSetInfo and
    // ResultOnly. Code 401 with a SUCCESS message is still accepted by seven rules, and
    // LatestLauncher takes only the 200 answer. Both answers whose message is not upper-case
    // SUCCESS are refused by every rule.
    const std::vector<AnswerCase> cases = {
        {"object payload, code 0", R"({"result_code":0,"result_msg":"SUCCESS","data":{}})",
         {"MetadataInitInteraction", "ProvisionIntegration", "ProvisionAddSetInfo", "AgreementDetermineBasePlayer",
          "IdpToken", "AuthIdp", "IsGamerId", "ResultOnly", "OAuthToken"}},
        {"array payload, code 0", R"({"result_code":0,"result_msg":"SUCCESS","data":[]})",
         {"ProvisionAddSetInfo", "IdpList", "SignInPlayer", "ResultOnly"}},
        {"message in mixed case", R"({"result_code":0,"result_msg":"Success","data":{}})", {}},
        {"message in lower case", R"({"result_code":200,"result_msg":"success","data":{}})", {}},
        {"code missing", R"({"result_msg":"SUCCESS","data":{}})",
         {"MetadataInitInteraction", "ProvisionIntegration", "ProvisionAddSetInfo", "AgreementDetermineBasePlayer",
          "IdpToken", "AuthIdp", "IsGamerId", "ResultOnly", "OAuthToken"}},
        {"launcher API success", R"({"result_code":200,"result_msg":"SUCCESS","data":{}})",
         {"MetadataInitInteraction", "ProvisionIntegration", "ProvisionAddSetInfo", "AgreementDetermineBasePlayer",
          "IdpToken", "AuthIdp", "OAuthToken", "LatestLauncher"}},
        {"code as text", R"({"result_code":"0","result_msg":"SUCCESS"})", {"ProvisionAddSetInfo", "ResultOnly"}},
        {"failure code", R"({"result_code":401,"result_msg":"SUCCESS","data":{}})",
         {"MetadataInitInteraction", "ProvisionIntegration", "ProvisionAddSetInfo", "AgreementDetermineBasePlayer",
          "IdpToken", "AuthIdp", "OAuthToken"}},
        {"no payload", R"({"result_code":0,"result_msg":"SUCCESS"})", {"ProvisionAddSetInfo", "ResultOnly"}},
        {"top-level array", R"([{"result_code":0,"result_msg":"SUCCESS","data":{}}])", {}},
        {"broken JSON", R"({"result_code":0,)", {}},
        {"empty text", "", {}},
    };
    for (const AnswerCase& c : cases) {
        for (const NamedRule& named : kPlatformRules) {
            // True exactly when this rule's name appears in the case's acceptedBy list.
            const bool expected =
                std::find(c.acceptedBy.begin(), c.acceptedBy.end(), std::string(named.name)) != c.acceptedBy.end();
            // Only whether a value came back is compared; the streamed text names the answer and
            // the rule when they differ.
            EXPECT_EQ(ServerResponse::Accept(QString::fromUtf8(c.answer), named.rule).has_value(), expected)
                << c.what << " / " << named.name;
        }
    }
}

TEST(ServerResponseTest, AcceptedAnswerExposesItsMembers)
{
    // authorization_code sits at the top level beside data, yet is read back through
    // AuthorizationCode.
    const auto response = ServerResponse::Accept(
        QStringLiteral(R"({"result_code":0,"result_msg":"SUCCESS","data":{"player_id":"7"},"authorization_code":"abc"})"),
        Rules::AuthIdp);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->DataObject().value(QStringLiteral("player_id")).toString(), QStringLiteral("7"));
    EXPECT_EQ(response->AuthorizationCode(), QStringLiteral("abc"));
    EXPECT_EQ(response->ResultCode(), 0);
}

// These parse methods return a plain verdict and follow the table. A missing code passes
// ResultOnly but code 1 fails it, while ProvisionAddSetInfo passes code 9 and still refuses text
// that is not JSON.
TEST(ServerResponseTest, ResultOnlyParsersOfThePlatformApi)
{
    const D7XPlatformApi api;
    EXPECT_TRUE(api.ParseResultOnly(QStringLiteral(R"({"result_msg":"SUCCESS"})")));
    EXPECT_FALSE(api.ParseResultOnly(QStringLiteral(R"({"result_code":1,"result_msg":"SUCCESS"})")));
    EXPECT_TRUE(api.ParseProvisionAddSetInfo(QStringLiteral(R"({"result_code":9,"result_msg":"SUCCESS"})")));
    EXPECT_FALSE(api.ParseProvisionAddSetInfo(QStringLiteral("curl error: Couldn't connect to server")));
}

TEST(ServerResponseTest, CommunityEnvelope)
{
    struct Case
    {
        const char* answer;
        EnvelopePayload payload;
        bool accepted;
    };
    // An answer is accepted only with a result object holding code 100 and the lower-case message
    // success, plus a recv of the requested kind. A platform-style answer, an array result or a
    // top-level array is refused.
    const Case cases[] = {
        {R"({"result":{"code":100,"msg":"success"},"recv":{}})", EnvelopePayload::Object, true},
        {R"({"result":{"code":100,"msg":"success"},"recv":[]})", EnvelopePayload::Array, true},
        {R"({"result":{"code":100,"msg":"success"},"recv":{}})", EnvelopePayload::Array, false},
        {R"({"result":{"code":100,"msg":"SUCCESS"},"recv":[]})", EnvelopePayload::Array, false},
        {R"({"result":{"code":0,"msg":"success"},"recv":[]})", EnvelopePayload::Array, false},
        {R"({"result":[100,"success"],"recv":[]})", EnvelopePayload::Array, false},
        {R"({"result_code":0,"result_msg":"SUCCESS","data":[]})", EnvelopePayload::Array, false},
        {R"([{"result":{"code":100,"msg":"success"},"recv":[]}])", EnvelopePayload::Array, false},
        {"", EnvelopePayload::Array, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommunityResponse::Accept(QString::fromUtf8(c.answer), c.payload).has_value(), c.accepted) << c.answer;
}

} // namespace
