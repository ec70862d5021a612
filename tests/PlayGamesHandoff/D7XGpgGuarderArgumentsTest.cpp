#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include <gtest/gtest.h>

namespace {

using D7XL::D7XGpgGuarder;
using Arguments = D7XGpgGuarder::LaunchArguments;

// The parameters follow LaunchArguments' field order, and the trailing flags default to false.
Arguments Make(const QString& gpg, const QString& zarn, const QString& mode, bool install = false, bool skip = false,
               bool bypass = false, bool given = false)
{
    return {gpg, zarn, mode, install, skip, bypass, given};
}

// Compares all seven fields one by one, so a failure names the field that differs.
void ExpectSame(const Arguments& a, const Arguments& b)
{
    EXPECT_EQ(a.gpg_appid, b.gpg_appid);
    EXPECT_EQ(a.zarn_appid, b.zarn_appid);
    EXPECT_EQ(a.server_mode, b.server_mode);
    EXPECT_EQ(a.force_gpg_install, b.force_gpg_install);
    EXPECT_EQ(a.force_skip_gpgtest, b.force_skip_gpgtest);
    EXPECT_EQ(a.force_gpg_bypass, b.force_gpg_bypass);
    EXPECT_EQ(a.server_mode_given, b.server_mode_given);
}

// Link keys match case-insensitively and by containment, so my_zarn_appid_x sets the launcher id.
// Only the value 1 sets a flag, so force_gpg_bypass=true leaves it false. A later link overwrites
// only the fields it carries: C replaces A and B stays. Unknown keys send the line to option
// parsing, which fails without -g. The switches -i, -t and -p set install, skip and bypass.
TEST(GpgGuarderArguments, LinkAndOptionFormsAsOneTable)
{
    const QString program = QStringLiteral("/opt/Drevix/GpgGuard");
    const struct
    {
        const char* name;
        QStringList arguments; // after the program path
        std::optional<Arguments> expected;
    } cases[] = {
        {"shortcut link", {"d7xgpgguard://open/?gpg_appid=A&zarn_appid=B"}, Make("A", "B", "")},
        {"keys ignore case and match by containment",
         {"d7xgpgguard://open/?GPG_APPID=A&my_zarn_appid_x=B"}, Make("A", "B", "")},
        {"only 1 sets a flag",
         {"d7xgpgguard://open/?gpg_appid=A&zarn_appid=B&force_gpg_bypass=true&force_gpg_install=1"},
         Make("A", "B", "", true)},
        {"all four link flags and the mode",
         {"d7xgpgguard://open/?gpg_appid=A&zarn_appid=B&server_mode=TEST&force_gpg_install=1&force_skip_gpgtest=1"
          "&force_gpg_bypass=1"},
         Make("A", "B", "TEST", true, true, true)},
        {"a link with one id is taken", {"d7xgpgguard://open/?zarn_appid=B"}, Make("", "B", "")},
        {"later links overwrite earlier ones",
         {"d7xgpgguard://open/?gpg_appid=A&zarn_appid=B", "d7xgpgguard://open/?gpg_appid=C"}, Make("C", "B", "")},
        {"a pair without a value is ignored", {"d7xgpgguard://open/?gpg_appid=&zarn_appid=B"}, Make("", "B", "")},
        {"unknown link keys fall through to the options, which miss -g", {"d7xgpgguard://open/?foo=1"}, std::nullopt},
        {"options without -s", {"-g", "A", "-h", "B"}, Make("A", "B", "build_server_mode")},
        {"options with -s and switches", {"-s", "TEST", "-g", "A", "-h", "B", "-i", "-t", "-p"},
         Make("A", "B", "TEST", true, true, true, true)},
        {"long options with =", {"--server_mode=REAL", "--gpg_appid=A", "--zarn_appid=B"},
         Make("A", "B", "REAL", false, false, false, true)},
        {"missing -h", {"-g", "A"}, std::nullopt},
        {"missing both", {}, std::nullopt},
        {"unknown option", {"-g", "A", "-h", "B", "--verbose"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program path goes first, as in a real command line, and the parser skips it.
        const auto parsed = D7XGpgGuarder::ParseArguments(QStringList{program} + c.arguments);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed)
            ExpectSame(*parsed, *c.expected);
    }
}

} // namespace
