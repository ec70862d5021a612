/*
 * Checks FileHashXxh3 against XXH3-64 computed directly with xxhash. ToHex must give sixteen
 * lower-case hex digits padded with zeros, and HashFile must equal a one-shot hash of a file read
 * in several blocks. A state fed with Update and then UpdateFromFile must give the digest of the
 * joined bytes, and a missing file hashes to empty text.
 */
#include "Source/FileHashXxh3.h"
#include "tests/Source/EngineTestBuild.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <xxhash.h>

using D7XL::FileHashXxh3;

TEST(FileHashXxh3, TextFormIsSixteenLowerCaseDigitsPadded)
{
    EXPECT_EQ(FileHashXxh3::ToHex(0), QStringLiteral("0000000000000000"));
    EXPECT_EQ(FileHashXxh3::ToHex(0xABCull), QStringLiteral("0000000000000abc"));
    EXPECT_EQ(FileHashXxh3::ToHex(0xFEDCBA9876543210ull), QStringLiteral("fedcba9876543210"));
    // XXH3-64 of no bytes with seed 0.
    EXPECT_EQ(FileHashXxh3::ToHex(XXH3_64bits(nullptr, 0)), QStringLiteral("2d06800538d394c2"));
}

TEST(FileHashXxh3, FileReadInBlocksHashesLikeOneBuffer)
{
    D7XTest::TempFolder folder;
    // Larger than one read block and not a multiple of it.
    const QByteArray content = D7XTest::PatternBytes(3, FileHashXxh3::kReadBlockBytes * 2 + 12345);
    const QString path = folder.writeFile(QStringLiteral("big.bin"), content);
    EXPECT_EQ(FileHashXxh3::HashFile(path),
              FileHashXxh3::ToHex(XXH3_64bits(content.constData(), static_cast<size_t>(content.size()))));

    // UpdateFromFile continues a state instead of resetting it.
    FileHashXxh3::State* state = FileHashXxh3::NewState();
    // The state already holds "head", so a reset inside UpdateFromFile would make the digest
    // differ from the joined bytes.
    FileHashXxh3::Update(state, "head", 4);
    ASSERT_TRUE(FileHashXxh3::UpdateFromFile(state, path));
    const QByteArray joined = QByteArrayLiteral("head") + content;
    EXPECT_EQ(FileHashXxh3::Digest(state), XXH3_64bits(joined.constData(), static_cast<size_t>(joined.size())));
    // A state from NewState is released with FreeState.
    FileHashXxh3::FreeState(state);

    // A file that cannot be read gives empty text, not a hash.
    EXPECT_TRUE(FileHashXxh3::HashFile(folder.filePath(QStringLiteral("missing"))).isEmpty());
}
