/*
 * Checks which strings IsValidId takes as a plain id. Also checks how GameIdFromManifestAddress
 * takes the third-last path segment of a manifest address, skipping empty segments and one
 * trailing slash, and returns empty when that segment is missing or is not a valid id.
 */
#include "Source/D7XIdValidation.h"

#include <gtest/gtest.h>

namespace {

TEST(IdValidation, AcceptsOnlyPlainIds)
{
    // Dots are allowed as long as the whole id is not exactly one or two of them, so "..." and
    // "..a" pass while "." and ".." fail.
    for (const char* good : {"42", "a", "App_1.2-x", "..a", "a..", "...", "x.y.z"})
        EXPECT_TRUE(D7XIdValidation::IsValidId(std::string(good))) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a b", "{42}", "a:b", "a\nb", "%2e%2e", "\xC3\xA9"})
        EXPECT_FALSE(D7XIdValidation::IsValidId(std::string(bad))) << bad;
    EXPECT_FALSE(D7XIdValidation::IsValidId(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(IdValidation, GameIdIsTheThirdLastSegmentOfTheManifestAddress)
{
    struct Case
    {
        const char* address;
        const char* id;
    };
    const Case cases[] = {
        {"https://cdn.localhost/games/42/7/manifest.json", "42"},
        {"https://cdn.localhost/games/42/7/manifest.json/", "42"},
        {"https://cdn.localhost//games//app.x//7//m", "app.x"},
        {"42/7/m", "42"},
        {"7/m", ""},
        {"https://cdn.localhost/games/../7/m", ""},
        {"https://cdn.localhost/games/a%2Fb/7/m", ""},
        {"https://cdn.localhost/g/./7/m", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D7XIdValidation::GameIdFromManifestAddress(QString::fromUtf8(c.address)).toStdString(),
                  std::string(c.id))
            << c.address;
}

} // namespace
