// The Play Games installer: downloaded only from an allowed https host into a
// folder only the player can enter, then started as a program.
#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "PlayGamesHandoff/Source/D7XLauncherServer.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Platform/DetachedProcess.h"
#include "Platform/KnownFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace D7XL {
namespace {

// The file name the publisher gives the installer, without Windows' ".exe".
const QString kInstallerFileName = QStringLiteral("Install-GooglePlayGames");

// The folder is ours, no link, and closed to everyone else: nobody can swap
// the installer between its download and its start.
bool MakeInstallerFolderPrivate(const QString& folder, QString* why)
{
    if (!D7XPlatform::KnownFolders::MakePrivateFolder(folder)) {
        *why = QStringLiteral("폴더를 만들 수 없습니다: %1").arg(folder);
        return false;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *why = QStringLiteral("개인 폴더가 아닙니다: %1").arg(folder);
        return false;
    }
    return true;
}

bool Refuse(const QString& why)
{
    ConsoleErr() << "다운로드 오류: " << why << Qt::endl;
    return false;
}

} // namespace

QString D7XGpgGuarder::InstallerFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> D7XGpgGuarder::DownloadInstaller(const QString& url, const QString& targetPath)
{
    const QString folder = InstallerFolder();
    QString why;
    if (!MakeInstallerFolderPrivate(folder, &why)) {
        Refuse(why);
        return std::nullopt;
    }
    const QString path = targetPath.isEmpty() ? QStringLiteral("%1/%2").arg(folder, kInstallerFileName) : targetPath;
    ConsoleOut() << Qt::endl;
    ConsoleOut() << QStringLiteral("'%1' 로 다운로드하는 중...").arg(path) << Qt::endl;

    // What is downloaded here gets started: only from where the publisher's
    // configuration says installers live.
    if (!D7XGpgEndpoints::IsAllowedInstallerUrl(QUrl(url))) {
        Refuse(QStringLiteral("허용되지 않은 설치 파일 주소입니다: %1").arg(url));
        return std::nullopt;
    }
    QString error;
    QString finalUrl;
    if (!D7XLauncherServer::HttpDownloadToFile(url, path, &error, &finalUrl)) {
        Refuse(error);
        return std::nullopt;
    }
    // A redirect may not carry the download off to another host.
    if (!D7XGpgEndpoints::IsAllowedInstallerUrl(QUrl(finalUrl))) {
        QFile::remove(path);
        Refuse(QStringLiteral("허용되지 않은 설치 파일 주소입니다: %1").arg(finalUrl));
        return std::nullopt;
    }
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        QFile::remove(path);
        Refuse(QStringLiteral("실행 권한을 줄 수 없습니다: %1").arg(path));
        return std::nullopt;
    }
    ConsoleOut() << QStringLiteral("완료: %1").arg(path) << Qt::endl;
    return path;
}

bool D7XGpgGuarder::StartInstaller(const QString& path)
{
    // Started and left to run, as opening it through the desktop would: the
    // installer is the player's to finish; the hand-off is done once it runs.
    QString error;
    if (!D7XPlatform::StartDetachedProcess(path, {}, QFileInfo(path).absolutePath(),
                                           D7XPlatform::ChildStreams::InputFromNull, nullptr, &error)) {
        ConsoleErr() << " > GPG 런처 설치 실패: " << error << Qt::endl;
        return false;
    }
    return true;
}

} // namespace D7XL
