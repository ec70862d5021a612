/*
 * Tests for DataProtection, which seals byte arrays with a key file kept at a path given to the
 * constructor and opens them again. Protect creates the key on first use, and Unprotect never
 * does. The tests check the size of the sealed blob, that the key file is private, that any
 * altered byte is rejected, and that keys are kept apart. They also check that a key readable by
 * others, or of the wrong size, is refused without being touched, and that threads starting at the
 * same time end up with one shared key. Every test keeps its key inside a fresh temporary folder.
 */
#include "Platform/DataProtection.h"

#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

using D7XPlatform::DataProtection;

// Each test gets its own temporary folder, so keys never carry over between tests.
class DataProtectionTest : public ::testing::Test
{
protected:
    // By default the key sits one folder down. Tests that need two separate keys pass different
    // names.
    QString KeyPath(const QString& name = QStringLiteral("Drevix/DataProtection.key")) const
    {
        return m_folder.filePath(name);
    }
    D7XTest::TempFolder m_folder;
};

TEST_F(DataProtectionTest, RoundTripsAnyBytesAndMakesAPrivateKeyOnFirstUse)
{
    DataProtection protection(KeyPath());
    // The cases are an empty input, a short text and a 100000-byte input.
    for (const QByteArray& plain : {QByteArray(), QByteArray("settings"), QByteArray(100000, '\x7f')}) {
        QByteArray blob;
        ASSERT_TRUE(protection.Protect(plain, &blob));
        // A blob is one version byte, a 12-byte nonce, cipher text as long as the plain text, and
        // a 16-byte tag. For "settings" (8 bytes) that gives 1 + 12 + 8 + 16 = 37 bytes, and for
        // empty input 29.
        EXPECT_EQ(blob.size(), 1 + 12 + plain.size() + 16);
        // The empty case is skipped because every array contains an empty one.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(blob.contains(plain));
        }
        // The output starts with content so the test shows that Unprotect replaces it rather than
        // appending to it.
        QByteArray opened("left over");
        ASSERT_TRUE(protection.Unprotect(blob, &opened));
        EXPECT_EQ(opened, plain);
    }
    const QFileInfo key(KeyPath());
    EXPECT_EQ(key.size(), DataProtection::kKeySize);
    // The mask 0x0077 covers the group and other permission bits, so the key must be open to its
    // owner only.
    EXPECT_EQ(key.permissions() & 0x0077, 0);

    // A fresh nonce every time: the same plain text never seals the same way.
    QByteArray first, second;
    ASSERT_TRUE(protection.Protect("same", &first));
    ASSERT_TRUE(protection.Protect("same", &second));
    EXPECT_NE(first, second);
}

TEST_F(DataProtectionTest, AnyChangedByteFailsAndGivesNothing)
{
    DataProtection protection(KeyPath());
    QByteArray blob;
    ASSERT_TRUE(protection.Protect("token=abc", &blob));
    // Version byte, nonce, cipher text and tag each take part.
    for (int position : {0, 1, 12, 13, 17, static_cast<int>(blob.size()) - 1}) {
        SCOPED_TRACE(position);
        QByteArray changed = blob;
        // Flipping the lowest bit is enough. For the 38-byte "token=abc" blob, 0 is the version
        // byte, 1 and 12 are the ends of the nonce, 13 and 17 lie in the cipher text and the last
        // byte is in the tag.
        changed[position] = static_cast<char>(changed[position] ^ 0x01);
        QByteArray opened("x");
        EXPECT_FALSE(protection.Unprotect(changed, &opened));
        // A failed open must leave the output empty, not partly filled.
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(protection.LastError(), DataProtection::InvalidData);
    }
    QByteArray opened;
    // Twenty bytes is shorter than the 29-byte minimum, so the blob is rejected as invalid data
    // before any decryption.
    EXPECT_FALSE(protection.Unprotect(blob.left(20), &opened));
    EXPECT_EQ(protection.LastError(), DataProtection::InvalidData);
}

TEST_F(DataProtectionTest, AnotherUsersKeyOpensNothing)
{
    DataProtection mine(KeyPath(QStringLiteral("mine/DataProtection.key")));
    DataProtection theirs(KeyPath(QStringLiteral("theirs/DataProtection.key")));
    QByteArray blob, other;
    ASSERT_TRUE(mine.Protect("secret", &blob));
    // Once theirs has sealed something, its key exists. Its failure to open mine's blob therefore
    // comes from the wrong key (InvalidData), not from a missing one.
    ASSERT_TRUE(theirs.Protect("other", &other));
    QByteArray opened;
    EXPECT_FALSE(theirs.Unprotect(blob, &opened));
    EXPECT_EQ(theirs.LastError(), DataProtection::InvalidData);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DataProtectionTest, UnprotectWithoutAKeyFailsAndMakesNone)
{
    DataProtection protection(KeyPath());
    QByteArray opened;
    // With no key file, opening reports KeyNotFound, and the key file still does not exist
    // afterwards.
    EXPECT_FALSE(protection.Unprotect(QByteArray(40, '\x01'), &opened));
    EXPECT_EQ(protection.LastError(), DataProtection::KeyNotFound);
    EXPECT_FALSE(QFileInfo::exists(KeyPath()));
}

TEST_F(DataProtectionTest, AKeyFileOthersCanReadIsRefusedAndKept)
{
    DataProtection protection(KeyPath());
    QByteArray blob;
    ASSERT_TRUE(protection.Protect("x", &blob));
    QFile key(KeyPath());
    // The key bytes are copied before the permissions are widened, so the test can show later that
    // the refusal left them unchanged.
    const QByteArray keyBytes = m_folder.readFile(QStringLiteral("Drevix/DataProtection.key"));
    ASSERT_TRUE(key.setPermissions(key.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup));

    QByteArray out;
    EXPECT_FALSE(protection.Unprotect(blob, &out));
    EXPECT_EQ(protection.LastError(), DataProtection::KeyRefused);
    EXPECT_FALSE(protection.Protect("y", &out));
    EXPECT_EQ(protection.LastError(), DataProtection::KeyRefused);
    EXPECT_EQ(m_folder.readFile(QStringLiteral("Drevix/DataProtection.key")), keyBytes);

    // A key of the wrong size is no key either.
    m_folder.writeFile(QStringLiteral("short/DataProtection.key"), QByteArray(16, 'k'));
    // Owner-only permissions mean the 16-byte length is the only fault.
    QFile::setPermissions(KeyPath(QStringLiteral("short/DataProtection.key")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    DataProtection shortKey(KeyPath(QStringLiteral("short/DataProtection.key")));
    EXPECT_FALSE(shortKey.Protect("y", &out));
    EXPECT_EQ(shortKey.LastError(), DataProtection::KeyRefused);
}

// Eight threads each build their own protector on the same path and race to create the key. A
// single protector made afterwards must open every blob, which is only possible if all of them
// used the same key.
TEST_F(DataProtectionTest, ProgramsStartingTogetherAgreeOnOneKey)
{
    constexpr int kThreads = 8;
    // Each thread writes only its own slot, and the slots are read only after every thread has
    // joined.
    QByteArray blobs[kThreads];
    bool sealed[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            DataProtection protection(KeyPath());
            sealed[i] = protection.Protect(QByteArray::number(i), &blobs[i]);
        });
    }
    for (auto& thread : threads)
        thread.join();
    DataProtection protection(KeyPath());
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(sealed[i]);
        QByteArray opened;
        EXPECT_TRUE(protection.Unprotect(blobs[i], &opened)) << i;
        EXPECT_EQ(opened, QByteArray::number(i));
    }
}

} // namespace
