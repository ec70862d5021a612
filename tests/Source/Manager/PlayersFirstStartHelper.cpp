// Helper program for the settings-store tests: a launcher process on its first
// start that remembers one player.
//   PlayersFirstStartHelper <install folder> <player id>
// makes the store (which reads the players file, if there is one), prints
// "loaded", waits for a line on its standard input, then adds the player and
// saves. A test lets several of them load before any of them saves.
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: PlayersFirstStartHelper <install folder> <player id>\n");
        return 2;
    }
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    D7XUtils::OverrideApplicationFolder(arguments[0]);
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    std::printf("loaded\n");
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go))
        return 3;

    PlayerTokenMap players = store->GetJwtTokens();
    nsTagD7XLauncherCacheMgr::stTag_PlayerToken player;
    player.IdpId = QStringLiteral("google");
    player.isSaved = true;
    player.isInitialized = true;
    players.insert(arguments[1], player);
    const bool saved = store->SetJwtTokens(players);
    D7XLauncherCacheMgr::DestroyInstance();
    return saved ? 0 : 1;
}
