// Helper program for the settings-store tests: a second launcher process that
// writes the settings and token files at the same time as another.
//   LauncherCacheWriterHelper <install folder> <tag> <count>
// sets, <count> times, the general setup's language (tag "a") or default drive
// (any other tag) to "<tag><i>", and adds the player "<tag>-<i>".
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    bool counted = false;
    const int count = arguments.value(2).toInt(&counted);
    if (arguments.size() != 3 || !counted) {
        std::fprintf(stderr, "usage: LauncherCacheWriterHelper <install folder> <tag> <count>\n");
        return 2;
    }
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    D7XUtils::OverrideApplicationFolder(arguments[0]);
    const QString tag = arguments[1];
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
        nsTagD7XLauncherCacheMgr::stTag_LauncherGeneralSetup setup = store->GetGeneralSetup();
        (tag == QLatin1String("a") ? setup.AppLanguage : setup.DefaultDrive) = tag + QString::number(i);
        failures += store->SetGeneralSetup(setup) ? 0 : 1;
        PlayerTokenMap players = store->GetJwtTokens();
        nsTagD7XLauncherCacheMgr::stTag_PlayerToken player;
        player.IdpId = tag;
        player.isSaved = true;
        players.insert(QStringLiteral("%1-%2").arg(tag).arg(i), player);
        failures += store->SetJwtTokens(players) ? 0 : 1;
    }
    D7XLauncherCacheMgr::DestroyInstance();
    return failures == 0 ? 0 : 1;
}
