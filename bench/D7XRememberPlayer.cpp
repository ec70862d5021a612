// Remembers the sandbox's remembered player with "Sign in automatically" in the
// settings of a launcher installed in <launcher folder>, as the player would
// after a sign-in, so a benchmark can start the launcher signed in:
//   d7x-remember-player <launcher folder>
// Run it with the HOME (data-protection key, registry) the launcher gets.
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: d7x-remember-player <launcher folder>\n");
        return 64;
    }
    D7XUtils::OverrideApplicationFolder(QString::fromLocal8Bit(argv[1]));
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    auto user = store->GetAutoLoginInformation();
    // The player whose authorisation value the sandbox's seed keeps.
    user.PlayerID = QStringLiteral("7203685477580912345");
    user.AuthServerAuthorizationCode = QStringLiteral("Zarn sandbox-remembered-player-google");
    user.IdpID = QStringLiteral("GOOGLE");
    user.IdpUserID = QStringLiteral("google-user-1");
    user.AutoLogin = true;
    if (!store->SetAutoLoginInformation(user, true)) {
        std::fprintf(stderr, "d7x-remember-player: the settings could not be written\n");
        return 1;
    }
    return 0;
}
