/*
 * Tests the crypto helpers: AES-128-CBC checked against the openssl command line and by decrypting
 * again, the failures that must give empty output, SHA-256 digests in hex and base64url, the code
 * challenge, random strings, and the ProtectData/UnprotectData pair bound to the user. The
 * data-protection tests run in a fixture that gives each test isolated user data and collects Qt
 * messages through a handler. This lets them assert exactly which failures are reported.
 */
#include "Source/D7XUtilsCrypto.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedUserData.h"

#include <QSet>

#include <gtest/gtest.h>

#include <mutex>

namespace {

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

// What the OpenSSL command line makes of the same input: an independent reference.
QString OpensslEncrypt(const QByteArray& plain)
{
    // Runs openssl enc with the same key and IV in hex. With -base64 -A the whole result is one
    // base64 line, and trimmed drops its trailing newline.
    D7XTest::ChildOptions options;
    options.arguments = {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                         QString::fromLatin1(kKey.toHex()), QStringLiteral("-iv"), QString::fromLatin1(kIv.toHex()),
                         QStringLiteral("-base64"), QStringLiteral("-A")};
    options.standardInput = plain;
    // RunChild writes no input when it is empty; openssl then reads an empty stdin.
    const auto result = D7XTest::RunChild(QStringLiteral("openssl"), options);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return QString::fromLatin1(result.standardOutput.trimmed());
}

TEST(D7XUtilsAes, MatchesOpensslAndRoundTrips)
{
    for (int size : {0, 15, 16, 17, 1000}) {
        SCOPED_TRACE(size);
        QByteArray plain(size, '\0');
        // Each byte is i*7+1, so the input varies from byte to byte; size 0 stays empty.
        for (int i = 0; i < size; ++i)
            plain[i] = static_cast<char>(i * 7 + 1);
        const QString cipherText = D7XUtils::AesEncrypt(plain, kKey, kIv);
        EXPECT_EQ(cipherText, OpensslEncrypt(plain));
        // Padding adds 1 to 16 bytes, so the cipher is (size/16+1)*16 bytes long. Base64 of n
        // bytes takes (n+2)/3*4 characters. For size 0 that is 16 bytes and 24 characters; for
        // size 16 it is 32 bytes and 44 characters, as the two checks below expect.
        EXPECT_EQ(cipherText.size(), ((size / 16 + 1) * 16 + 2) / 3 * 4);
        EXPECT_EQ(D7XUtils::AesDecrypt(cipherText, kKey, kIv), plain);
    }
    EXPECT_EQ(D7XUtils::AesEncrypt(QByteArray(), kKey, kIv).size(), 24);
    EXPECT_EQ(D7XUtils::AesEncrypt(QByteArray(16, 'a'), kKey, kIv).size(), 44);
}

TEST(D7XUtilsAes, FailuresGiveEmptyResultsNeverPartialOnes)
{
    const QByteArray plain("{\"result_msg\":\"SUCCESS\",\"data\":{}}");
    const QString cipherText = D7XUtils::AesEncrypt(plain, kKey, kIv);

    // A wrong key fails on the padding in the great majority of cases; these
    // keys are known to.
    QByteArray wrongKey = kKey;
    wrongKey[0] = static_cast<char>(wrongKey[0] ^ 0x55);
    EXPECT_TRUE(D7XUtils::AesDecrypt(cipherText, wrongKey, kIv).isEmpty());

    // Short keys or IVs are refused instead of read past their end.
    EXPECT_TRUE(D7XUtils::AesEncrypt(plain, kKey.left(15), kIv).isEmpty());
    EXPECT_TRUE(D7XUtils::AesEncrypt(plain, kKey, kIv.left(8)).isEmpty());
    EXPECT_TRUE(D7XUtils::AesDecrypt(cipherText, QByteArray(), kIv).isEmpty());
    EXPECT_TRUE(D7XUtils::AesDecrypt(cipherText, kKey, kIv.left(15)).isEmpty());

    // A cut cipher text (not a whole number of blocks) and garbage give nothing.
    const QByteArray raw = QByteArray::fromBase64(cipherText.toUtf8());
    // Cutting three bytes off the raw cipher leaves a length that is not a multiple of 16.
    EXPECT_TRUE(D7XUtils::AesDecrypt(QString::fromLatin1(raw.left(raw.size() - 3).toBase64()), kKey, kIv).isEmpty());
    EXPECT_TRUE(D7XUtils::AesDecrypt(QStringLiteral("not base64 at all"), kKey, kIv).isEmpty());

    // Longer key and IV material is accepted: its first 16 bytes count.
    EXPECT_EQ(D7XUtils::AesEncrypt(plain, kKey + "extra", kIv + "more"), cipherText);
}

TEST(D7XUtilsDigest, Sha256HexOfKnownTexts)
{
    EXPECT_EQ(D7XUtils::Sha256Hex(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(D7XUtils::Sha256Hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(D7XUtils::Sha256Hex(QStringLiteral("게임é")),
              QStringLiteral("b56068c7018f0e7e4bfcde710fdf3db6a2e7e0173923054fd561aec8858e3aca"));
}

TEST(D7XUtilsDigest, CodeChallengeIsTheRfc7636Vector)
{
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    const QString challenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(D7XUtils::MakeCodeChallenge(verifier), challenge);
    EXPECT_EQ(D7XUtils::Sha256Base64Url(verifier), challenge);
    // A SHA-256 digest is 32 bytes, which is always 43 base64url characters without padding.
    EXPECT_EQ(D7XUtils::Sha256Base64Url(QString()).size(), 43);
}

// Each of the 400 strings must be 64 characters long, use only characters of the 66-character
// alphabet, and differ from every other string. Each character's total count must stay between 250
// and 550.
TEST(D7XUtilsRandom, StringsAreLongEnoughAndUseTheWholeAlphabet)
{
    const QString alphabet = QString::fromLatin1(D7XUtils::kRandomStringAlphabet);
    ASSERT_EQ(alphabet.size(), 66);
    QHash<QChar, int> counts;
    QSet<QString> seen;
    constexpr int kStrings = 400;
    for (int i = 0; i < kStrings; ++i) {
        const QString text = D7XUtils::GenerateRandomString();
        ASSERT_EQ(text.size(), 64);
        seen.insert(text);
        for (QChar c : text) {
            ASSERT_TRUE(alphabet.contains(c)) << int(c.unicode());
            ++counts[c];
        }
    }
    EXPECT_EQ(seen.size(), kStrings);
    // 25600 draws, about 388 per character: every character turns up, the last
    // ones too, and none is far off its share.
    for (QChar c : alphabet) {
        EXPECT_GT(counts.value(c), 250) << QString(c).toStdString();
        EXPECT_LT(counts.value(c), 550) << QString(c).toStdString();
    }
}

// Qt messages of the data-protection functions, caught for the checks.
QStringList g_messages;
// Guards g_messages, since Qt may call the handler from whichever thread logs.
std::mutex g_messagesMutex;
void CatchMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(g_messagesMutex);
    g_messages.append(message);
}

// Routes Qt messages into g_messages for each test and restores the previous handler afterwards,
// so other tests log as before.
class D7XUtilsProtectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_messages.clear();
        m_previousHandler = qInstallMessageHandler(CatchMessage);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    D7XTest::IsolatedUserData m_userData;
    QtMessageHandler m_previousHandler = nullptr;
};

// Empty data still gives a non-empty blob, which opens back to empty output. Opening it replaces
// the stale output and logs nothing. A null output pointer makes either call fail.
TEST_F(D7XUtilsProtectTest, EmptyDataRoundTripsThroughANonEmptyBlob)
{
    QByteArray blob;
    ASSERT_TRUE(D7XUtils::ProtectData(QByteArray(), &blob));
    EXPECT_FALSE(blob.isEmpty());
    QByteArray plain("stale");
    ASSERT_TRUE(D7XUtils::UnprotectData(blob, &plain));
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_TRUE(g_messages.isEmpty());

    EXPECT_FALSE(D7XUtils::ProtectData("x", nullptr));
    EXPECT_FALSE(D7XUtils::UnprotectData(blob, nullptr));
}

// Empty input fails without a message but still clears the output. A damaged blob fails, clears
// the output and logs exactly one message naming the failed call and its code.
TEST_F(D7XUtilsProtectTest, UnprotectFailuresSayWhyExceptForEmptyInput)
{
    QByteArray out("stale");
    EXPECT_FALSE(D7XUtils::UnprotectData(QByteArray(), &out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(g_messages.isEmpty());

    QByteArray blob;
    ASSERT_TRUE(D7XUtils::ProtectData("refresh-token", &blob));
    // Flips one bit of the middle byte, so the blob no longer opens.
    blob[blob.size() / 2] = static_cast<char>(blob[blob.size() / 2] ^ 0x20);
    out = "stale";
    EXPECT_FALSE(D7XUtils::UnprotectData(blob, &out));
    EXPECT_TRUE(out.isEmpty());
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_EQ(g_messages.first(), QStringLiteral("<D7XUtils::UnprotectData> CryptUnprotectData failed (13)"));
}

// A blob made under another isolated user's data must not open for this user, even once this
// user's own key exists.
TEST_F(D7XUtilsProtectTest, BlobsOfAnotherUserDoNotOpen)
{
    QByteArray blob;
    {
        D7XTest::IsolatedUserData otherUser;
        ASSERT_TRUE(D7XUtils::ProtectData("their settings", &blob));
    }
    QByteArray mine;
    ASSERT_TRUE(D7XUtils::ProtectData("mine", &mine)); // this user's key exists too
    QByteArray out;
    EXPECT_FALSE(D7XUtils::UnprotectData(blob, &out));
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
