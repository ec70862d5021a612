#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace D7XPlatform {

// A mounted file system as the volume model sees it.
struct Volume
{
    QString mountPoint;       // native folder, no trailing "/" (except "/")
    QString device;           // what identifies the file system ("maj:min"); bind mounts share it
    QString rootInDevice = QStringLiteral("/"); // the device's folder mounted here ("/" unless a bind mount)
    QString fileSystemType;   // as the kernel names it: "ext4", "vfat", "exfat", "nfs4"
    bool readOnly = false;
    bool writable = true;     // by the player
    bool removable = false;
    bool network = false;
    bool pseudo = false;      // proc, sysfs, tmpfs and the like
    bool holdsHome = false;   // the player's home folder is on it
    qint64 bytesAvailable = 0;
    qint64 bytesTotal = 0;

    // Filled in for installable volumes.
    QChar letter;
    QString libraryBase;      // where "X:\" points: the home folder on C, the mount point elsewhere
};

// The drives of the page protocol and the stored files ("C", "D:/") mapped onto
// the machine's file systems. A volume is installable when it is mounted
// writable, the player may write to it, it has space, and it is not FAT
// (vfat/msdos), removable, a network or a pseudo file system; bind mounts of one
// file system count once. "C" is the volume that holds the player's home (its
// library base is the home folder); the others get D, E, ... in mount-point
// order, with their base at the mount root.
//
// D7X_FAKE_VOLUMES replaces the machine's volumes, so tests can have several
// drives as temporary folders: entries separated by ";", each a folder followed
// by ","-separated options: fs=TYPE (default ext4), readonly, removable, network,
// pseudo, home (this one is C; default: the first entry), device=ID (entries with
// one ID are bind mounts of one file system), avail=BYTES and total=BYTES (default:
// the folder's real file system). Example:
//   D7X_FAKE_VOLUMES="/tmp/c,home;/tmp/d,fs=exfat,avail=1000,total=5000;/tmp/e,fs=vfat"
class VolumeModel
{
public:
    // The machine's volumes, or the fake ones when D7X_FAKE_VOLUMES is set.
    static VolumeModel FromSystem();

    // Filters the candidates and assigns letters.
    explicit VolumeModel(const QList<Volume>& candidates);

    // Volumes of /proc/self/mountinfo text, with type, device and options only:
    // no space, removable or home probing.
    static QList<Volume> ParseMountInfo(const QByteArray& mountInfo);
    // Volumes of a D7X_FAKE_VOLUMES text, probed (space unless given, writable);
    // nullopt when an entry cannot be understood.
    static std::optional<QList<Volume>> ParseFakeVolumes(const QString& text);

    static bool IsInstallable(const Volume& volume);

    // Installable volumes in letter order.
    const QList<Volume>& InstallableVolumes() const { return m_installable; }
    std::optional<Volume> VolumeForLetter(QChar letter) const;
    // The letter of the installable volume whose library base or mount point
    // holds the native path (the deepest one wins); a null QChar when none does.
    QChar LetterForPath(const QString& nativePath) const;

private:
    QList<Volume> m_installable;
};

// Turns a path written the Windows way ("D:\DrevixLibrary\Games", "C:/x")
// into a native one: backslashes become "/", and a drive letter is replaced by
// that drive's library base ("D:\DrevixLibrary" -> "<base of D>/DrevixLibrary").
// A path on a letter that names no installable drive gives the empty text, so it
// can never land in an unintended place. Paths without a letter are only
// cleaned. This is the one place that reads "\" as a separator.
QString NativePath(const QString& windowsPath);
QString NativePath(const QString& windowsPath, const VolumeModel& volumes);

} // namespace D7XPlatform
