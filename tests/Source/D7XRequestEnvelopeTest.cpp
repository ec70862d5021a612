/*
 * Seals a JSON body with D7XRequestEnvelope and checks the result against sha256sum and openssl
 * run as child processes. The key must be the hex SHA-256 of the timestamp, and the signature the
 * hex SHA-256 of the plain text. The cipher text must be openssl's AES-128-CBC output in one-line
 * base64. Open must reverse Seal and give an empty string for a wrong timestamp or for input that
 * is not cipher text. PlainBodyText must give the same indented text whatever the key insertion
 * order.
 */
#include "Source/D7XRequestEnvelope.h"

#include "Source/D7XServerEndpoints.h"
#include "tests/support/ChildProcess.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Envelope = D7XRequestEnvelope;

// Runs a command-line tool over `input` and returns its trimmed output.
QString Tool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    D7XTest::ChildOptions options;
    options.arguments = arguments;
    options.standardInput = input;
    const D7XTest::ChildResult result = D7XTest::RunChild(program, options);
    // A failed tool records a failure but does not stop the test, and its standard error is
    // printed so the cause shows. Its output is still returned, so the comparisons that use it
    // fail as well.
    EXPECT_TRUE(result.started && result.exitCode == 0) << program.toStdString() << ": "
                                                         << result.standardError.toStdString();
    // Trimming drops the line end that both tools print after their result.
    return QString::fromUtf8(result.standardOutput).trimmed();
}

QString Sha256Sum(const QByteArray& input)
{
    // sha256sum prints the digest, then blanks and "-" for standard input, so only the first
    // blank-separated field, the 64 hex digits, is kept.
    return Tool(QStringLiteral("sha256sum"), {}, input).section(QLatin1Char(' '), 0, 0);
}

TEST(RequestEnvelopeTest, SealMatchesOpensslAndSha256sum)
{
    const QByteArray iv = D7XServerEndpoints::DefaultEnvelopeIv();
    const QString timestamp = QStringLiteral("1765600000123"); // 13 digits, as every date 2001-2286 gives
    QJsonObject object;
    // A non-ASCII value makes both digests and the cipher cover the UTF-8 bytes rather than some
    // narrower encoding.
    object.insert(QStringLiteral("device_id"), QStringLiteral("한글 and ascii"));
    object.insert(QStringLiteral("game_index"), 7);
    const QString plain = Envelope::PlainBodyText(object);

    const Envelope::Sealed sealed = Envelope::Seal(plain, timestamp, iv);
    EXPECT_EQ(sealed.timestamp, timestamp);
    // The key derives only from the timestamp: 32 digest bytes written as two hex digits each give
    // the 64 characters checked next.
    EXPECT_EQ(sealed.key, Sha256Sum(timestamp.toUtf8()));
    EXPECT_EQ(sealed.key.size(), 64);
    // The signature hashes the plain text alone, so the timestamp cannot change it.
    EXPECT_EQ(sealed.signature, Sha256Sum(plain.toUtf8()));

    // The AES key is the first 16 characters of the hex key taken as ASCII bytes, not the decoded
    // digest. A key starting "ab12" passes -K "61623132…", which gives 16 bytes, the 128 bits
    // AES-128 needs.
    const QStringList cipherArguments = {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                                         QString::fromLatin1(sealed.key.left(16).toLatin1().toHex()),
                                         QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
                                         QStringLiteral("-base64"), QStringLiteral("-A")};
    // openssl pads by default, so an exact match also pins Seal to the same padding.
    EXPECT_EQ(sealed.cipherText, Tool(QStringLiteral("openssl"), cipherArguments, plain.toUtf8()));
    const QString decrypted = Tool(QStringLiteral("openssl"), cipherArguments + QStringList{QStringLiteral("-d")},
                                   sealed.cipherText.toLatin1() + "\n");
    // Tool trims its output, and PlainBodyText ends in a line end, so the decrypted text is
    // compared against the trimmed plain text.
    EXPECT_EQ(decrypted, plain.trimmed());

    EXPECT_EQ(Envelope::Open(sealed.cipherText, timestamp, iv), plain);
    // The digest comparison ignores hex letter case.
    EXPECT_TRUE(Envelope::SignatureMatches(plain, sealed.signature.toUpper()));
    // One appended blank changes the digest, so the text is hashed without trimming.
    EXPECT_FALSE(Envelope::SignatureMatches(plain + QLatin1Char(' '), sealed.signature));
}

TEST(RequestEnvelopeTest, WrongTimestampOrVectorOpensToNothing)
{
    const QByteArray iv = D7XServerEndpoints::DefaultEnvelopeIv();
    const QString plain = QStringLiteral("{\n    \"result_msg\": \"SUCCESS\"\n}\n");
    const Envelope::Sealed sealed = Envelope::Seal(plain, QStringLiteral("1765600000123"), iv);
    EXPECT_EQ(Envelope::Open(sealed.cipherText, QStringLiteral("1765600000123"), iv), plain);
    // Each wrong input opens to an empty string rather than garbled text. A timestamp one
    // millisecond off already gives a wholly different derived key.
    EXPECT_TRUE(Envelope::Open(sealed.cipherText, QString(), iv).isEmpty());
    EXPECT_TRUE(Envelope::Open(sealed.cipherText, QStringLiteral("1765600000124"), iv).isEmpty());
    EXPECT_TRUE(Envelope::Open(plain, QStringLiteral("1765600000123"), iv).isEmpty()); // not cipher text at all
}

TEST(RequestEnvelopeTest, BodyTextIsIndentedAndIndependentOfInsertionOrder)
{
    QJsonObject forward;
    forward.insert(QStringLiteral("a"), 1);
    forward.insert(QStringLiteral("b"), QStringLiteral("x"));
    QJsonObject backward;
    backward.insert(QStringLiteral("b"), QStringLiteral("x"));
    backward.insert(QStringLiteral("a"), 1);
    const QString text = Envelope::PlainBodyText(forward);
    // Keys come out sorted, with four-space indents and a final line end, whatever order they were
    // inserted in.
    EXPECT_EQ(text, QStringLiteral("{\n    \"a\": 1,\n    \"b\": \"x\"\n}\n"));
    EXPECT_EQ(Envelope::PlainBodyText(backward), text);

    // The same body in another millisecond: same signature, new key and cipher text.
    const QByteArray iv = D7XServerEndpoints::DefaultEnvelopeIv();
    const Envelope::Sealed first = Envelope::Seal(text, QStringLiteral("1765600000123"), iv);
    const Envelope::Sealed second = Envelope::Seal(Envelope::PlainBodyText(backward), QStringLiteral("1765600000124"), iv);
    // The signature depends only on the text, while the key and cipher text follow the timestamp,
    // even with the same vector.
    EXPECT_EQ(first.signature, second.signature);
    EXPECT_NE(first.key, second.key);
    EXPECT_NE(first.cipherText, second.cipherText);
}

} // namespace
