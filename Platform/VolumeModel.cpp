/*
 * Builds the list of drives that game packages may be installed to, gives each a Windows drive
 * letter, and maps Windows paths to native ones. FromSystem reads /proc/self/mountinfo, or a fake
 * list from D7X_FAKE_VOLUMES, marks the volume holding home, and probes space, writability and
 * removability. The constructor then keeps one volume per device, filters them with IsInstallable,
 * sorts home first and the rest by mount point, and assigns C to home and D onwards to the others.
 * VolumeForLetter, LetterForPath and NativePath consult only that installable list.
 */
#include "Platform/VolumeModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <sys/statvfs.h>
#include <unistd.h>

namespace D7XPlatform {
namespace {

// Volumes of these types count as network. A source starting with "//" also counts, whatever its
// type.
const QSet<QString>& NetworkFileSystems()
{
    static const QSet<QString> types {
        QStringLiteral("nfs"),   QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),  QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("afs"),   QStringLiteral("ceph"),       QStringLiteral("glusterfs"),
        QStringLiteral("9p"),    QStringLiteral("davfs"),      QStringLiteral("lustre"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.ceph")};
    return types;
}

// Volumes of these types are only offered when they hold home. The list includes read-only media
// types such as squashfs and iso9660.
const QSet<QString>& PseudoFileSystems()
{
    static const QSet<QString> types {
        QStringLiteral("proc"),     QStringLiteral("sysfs"),     QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),   QStringLiteral("tmpfs"),     QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),   QStringLiteral("cgroup2"),   QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),  QStringLiteral("tracefs"),   QStringLiteral("configfs"),
        QStringLiteral("fusectl"),  QStringLiteral("mqueue"),    QStringLiteral("hugetlbfs"),
        QStringLiteral("pstore"),   QStringLiteral("bpf"),       QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),     QStringLiteral("squashfs"),  QStringLiteral("iso9660"),
        QStringLiteral("udf"),      QStringLiteral("fuse.lxcfs"), QStringLiteral("fuse.portal"),
        QStringLiteral("selinuxfs"), QStringLiteral("overlay.ro")};
    return types;
}

bool IsFatFileSystem(const QString& type)
{
    // FAT32 volumes hold no file over 4 GiB, too small for game packages. Linux
    // mounts FAT12/16/32 alike as vfat (or msdos); exFAT is its own type and passes.
    return type == QLatin1String("vfat") || type == QLatin1String("msdos") || type == QLatin1String("fat");
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash. "/mnt/my\040disk" becomes "/mnt/my disk",
        // and a backslash not followed by three octal digits is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Turns the unescaped bytes into a string using the local 8-bit file name encoding.
    return QFile::decodeName(out);
}

bool IsRemovableDevice(const QString& device)
{
    // /sys/dev/block/MAJ:MIN is the partition or the disk; the flag sits on the disk.
    const QString sysPath = QFileInfo(QStringLiteral("/sys/dev/block/") + device).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    QString disk = sysPath;
    // A partition has a "partition" file, and its parent folder is the disk.
    if (QFileInfo::exists(sysPath + QStringLiteral("/partition")))
        disk = QFileInfo(sysPath).path();
    QFile flag(disk + QStringLiteral("/removable"));
    // An unreadable flag counts as not removable.
    if (!flag.open(QIODevice::ReadOnly))
        return false;
    return flag.readAll().trimmed() == "1";
}

void ProbeSpace(Volume* volume)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(volume->mountPoint).constData(), &info) != 0) {
        // Zeroed sizes make IsInstallable reject the volume, because it requires bytesTotal > 0.
        volume->bytesAvailable = 0;
        volume->bytesTotal = 0;
        return;
    }
    // f_bavail counts blocks free to unprivileged users, so reserved root blocks are left out.
    volume->bytesAvailable = static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
    volume->bytesTotal = static_cast<qint64>(info.f_blocks) * static_cast<qint64>(info.f_frsize);
    // Only ever sets readOnly and never clears a flag taken from the mount options.
    if (info.f_flag & ST_RDONLY)
        volume->readOnly = true;
}

bool IsWritableFolder(const QString& path)
{
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool PathIsInside(const QString& path, const QString& folder)
{
    // Every absolute path is inside "/".
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The trailing slash keeps "/mnt/ab" from counting as inside "/mnt/a".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString HomeFolder()
{
    // Canonical form resolves symlinks so home compares with mount points. When home does not
    // exist the canonical path is empty and the cleaned path is used.
    const QString canonical = QFileInfo(QDir::homePath()).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir::homePath()) : canonical;
}

// Marks the volume whose mount point is the deepest one above the home folder.
void MarkHome(QList<Volume>* volumes)
{
    const QString home = HomeFolder();
    // With mounts "/" and "/home" and home at "/home/u", both contain it and the longer "/home"
    // wins. Only one volume is marked.
    int best = -1;
    for (int i = 0; i < volumes->size(); ++i) {
        const Volume& volume = (*volumes)[i];
        if (PathIsInside(home, volume.mountPoint)
            && (best < 0 || volume.mountPoint.size() > (*volumes)[best].mountPoint.size()))
            best = i;
    }
    if (best >= 0)
        (*volumes)[best].holdsHome = true;
}

// One volume per file system: the one holding home, else the one that mounts
// the file system's own root, else the shortest mount point.
QList<Volume> WithoutBindDuplicates(const QList<Volume>& volumes)
{
    // Returns true when `a` should replace `b` as the device's representative.
    auto better = [](const Volume& a, const Volume& b) {
        if (a.holdsHome != b.holdsHome)
            return a.holdsHome;
        const bool aRoot = a.rootInDevice == QLatin1String("/");
        const bool bRoot = b.rootInDevice == QLatin1String("/");
        if (aRoot != bRoot)
            return aRoot;
        return a.mountPoint.size() < b.mountPoint.size();
    };
    // Maps each device to the index of its best mount. On a tie the earlier entry stays, since
    // replacing needs strictly better.
    QMap<QString, int> chosen;
    for (int i = 0; i < volumes.size(); ++i) {
        const QString& device = volumes[i].device;
        const auto it = chosen.find(device);
        if (it == chosen.end())
            chosen.insert(device, i);
        else if (better(volumes[i], volumes[*it]))
            *it = i;
    }
    QList<Volume> result;
    // The second pass keeps the survivors in their original order.
    for (int i = 0; i < volumes.size(); ++i) {
        if (chosen.value(volumes[i].device) == i)
            result.append(volumes[i]);
    }
    return result;
}

} // namespace

QList<Volume> VolumeModel::ParseMountInfo(const QByteArray& mountInfo)
{
    QList<Volume> volumes;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // simplified collapses runs of whitespace. Blanks inside names stay escaped as \040, so
        // splitting on spaces is enough.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype dash = fields.indexOf("-");
        // Optional fields start at index 6 and end at "-", which must be followed by the type and
        // source. For "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw", device is
        // "98:0", root "/mnt1", mount point "/mnt2" and type "ext3". Short or blank lines are
        // skipped.
        if (fields.size() < 6 || dash < 6 || dash + 2 >= fields.size())
            continue;
        Volume volume;
        volume.device = QString::fromLatin1(fields[2]);
        volume.rootInDevice = UnescapeMountField(fields[3]);
        volume.mountPoint = UnescapeMountField(fields[4]);
        volume.fileSystemType = QString::fromLatin1(fields[dash + 1]);
        const QString source = UnescapeMountField(fields[dash + 2]);
        const QList<QByteArray> mountOptions = fields[5].split(',');
        const QList<QByteArray> superOptions = dash + 3 < fields.size() ? fields[dash + 3].split(',') : QList<QByteArray>();
        // Either the per-mount options or the superblock options can make the volume read-only.
        volume.readOnly = mountOptions.contains("ro") || superOptions.contains("ro");
        volume.network = NetworkFileSystems().contains(volume.fileSystemType) || source.startsWith(QLatin1String("//"));
        volume.pseudo = PseudoFileSystems().contains(volume.fileSystemType);
        volumes.append(volume);
    }
    return volumes;
}

std::optional<QList<Volume>> VolumeModel::ParseFakeVolumes(const QString& text)
{
    QList<Volume> volumes;
    bool anyHome = false;
    int index = 0;
    // Entries are separated by ';', and each is "folder,option,...". A relative folder, an unknown
    // option or a bad number rejects the whole text.
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(','));
        const QString folder = parts.first().trimmed();
        if (!QDir::isAbsolutePath(folder))
            return std::nullopt;
        Volume volume;
        volume.mountPoint = QDir::cleanPath(folder);
        // Each entry gets its own device by default. The "device=" option lets entries share one,
        // which exercises the bind-duplicate removal.
        volume.device = QStringLiteral("fake:%1").arg(index++);
        volume.fileSystemType = QStringLiteral("ext4");
        // Real space figures are probed first, and "avail" and "total" then override them.
        ProbeSpace(&volume);
        std::optional<qint64> available;
        std::optional<qint64> total;
        for (const QString& rawOption : parts.mid(1)) {
            const QString option = rawOption.trimmed();
            const QString key = option.section(QLatin1Char('='), 0, 0);
            const QString value = option.section(QLatin1Char('='), 1);
            bool ok = true;
            if (key == QLatin1String("fs") && !value.isEmpty())
                volume.fileSystemType = value.toLower();
            else if (key == QLatin1String("readonly"))
                volume.readOnly = true;
            else if (key == QLatin1String("removable"))
                volume.removable = true;
            else if (key == QLatin1String("network"))
                volume.network = true;
            else if (key == QLatin1String("pseudo"))
                volume.pseudo = true;
            else if (key == QLatin1String("home"))
                volume.holdsHome = anyHome = true;
            else if (key == QLatin1String("device") && !value.isEmpty())
                volume.device = QStringLiteral("fake-device:") + value;
            else if (key == QLatin1String("avail"))
                available = value.toLongLong(&ok);
            else if (key == QLatin1String("total"))
                total = value.toLongLong(&ok);
            else
                ok = false;
            if (!ok)
                return std::nullopt;
        }
        if (available)
            volume.bytesAvailable = *available;
        if (total)
            volume.bytesTotal = *total;
        if (NetworkFileSystems().contains(volume.fileSystemType))
            volume.network = true;
        volume.writable = IsWritableFolder(volume.mountPoint);
        volumes.append(volume);
    }
    // With no "home" option, the first entry holds home.
    if (!anyHome && !volumes.isEmpty())
        volumes.first().holdsHome = true;
    return volumes;
}

VolumeModel VolumeModel::FromSystem()
{
    // An empty variable yields no entries and no drives, without an error. An unreadable one also
    // yields no drives, and the real mounts are not consulted in either case.
    if (qEnvironmentVariableIsSet("D7X_FAKE_VOLUMES")) {
        const auto fake = ParseFakeVolumes(qEnvironmentVariable("D7X_FAKE_VOLUMES"));
        if (!fake)
            qCritical("<VolumeModel> Error: D7X_FAKE_VOLUMES cannot be read; no drives");
        return VolumeModel(fake.value_or(QList<Volume>()));
    }

    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return VolumeModel(QList<Volume>());
    QList<Volume> volumes = ParseMountInfo(file.readAll());
    // Home is marked before probing because writability below depends on it.
    MarkHome(&volumes);
    for (Volume& volume : volumes) {
        // Bind mounts of single files (container set-ups) are no drives; probing
        // pseudo and network file systems could hang or mean nothing.
        if (volume.pseudo || volume.network || !QFileInfo(volume.mountPoint).isDir())
            continue;
        ProbeSpace(&volume);
        // A home volume counts as writable even when its mount root is not, as with "/" owned by
        // root holding "/home/u".
        volume.writable = IsWritableFolder(volume.mountPoint) || volume.holdsHome;
        // Major number 0 is an unnamed device with no block device behind it, so only other
        // devices have their removable flag looked up.
        if (volume.device.section(QLatin1Char(':'), 0, 0) != QLatin1String("0"))
            volume.removable = IsRemovableDevice(volume.device);
    }
    return VolumeModel(volumes);
}

bool VolumeModel::IsInstallable(const Volume& volume)
{
    // A home on tmpfs is still where the player keeps files.
    const bool pseudo = volume.pseudo && !volume.holdsHome;
    // A volume must be writable, not read-only, have a known size, not be FAT, and not be
    // removable, network or pseudo.
    return !volume.readOnly && volume.writable && volume.bytesTotal > 0 && !IsFatFileSystem(volume.fileSystemType)
           && !volume.removable && !volume.network && !pseudo;
}

VolumeModel::VolumeModel(const QList<Volume>& candidates)
{
    QList<Volume> installable;
    // Duplicates are dropped before filtering. When the chosen mount of a device is not
    // installable, that device's other mounts are not tried.
    for (const Volume& volume : WithoutBindDuplicates(candidates)) {
        if (IsInstallable(volume))
            installable.append(volume);
    }
    // Sorting puts home first so it takes C. The rest follow in string order of mount point and
    // get letters from D on.
    std::stable_sort(installable.begin(), installable.end(), [](const Volume& a, const Volume& b) {
        if (a.holdsHome != b.holdsHome)
            return a.holdsHome;
        return a.mountPoint < b.mountPoint;
    });
    char16_t next = u'D';
    for (Volume& volume : installable) {
        // A second home volume loses C and takes the next letter.
        if (volume.holdsHome && !m_installable.isEmpty())
            volume.holdsHome = false; // only one C
        if (volume.holdsHome) {
            volume.letter = QChar(u'C');
            volume.libraryBase = qEnvironmentVariableIsSet("D7X_FAKE_VOLUMES") ? volume.mountPoint : HomeFolder();
        } else {
            // At most the 23 letters D to Z are given out, and any further volumes are dropped.
            if (next > u'Z')
                break;
            volume.letter = QChar(next++);
            volume.libraryBase = volume.mountPoint;
        }
        m_installable.append(volume);
    }
}

std::optional<Volume> VolumeModel::VolumeForLetter(QChar letter) const
{
    // Letters match without regard to case.
    const QChar upper = letter.toUpper();
    for (const Volume& volume : m_installable) {
        if (volume.letter == upper)
            return volume;
    }
    return std::nullopt;
}

// The longest matching library base or mount point wins. With C on "/" and home "/home/u", both
// "/home/u/x" and "/srv/x" give C. A path outside every volume gives a null QChar.
QChar VolumeModel::LetterForPath(const QString& nativePath) const
{
    const QString path = QDir::cleanPath(nativePath);
    QChar best;
    qsizetype bestLength = -1;
    for (const Volume& volume : m_installable) {
        for (const QString& place : {volume.libraryBase, volume.mountPoint}) {
            if (PathIsInside(path, place) && place.size() > bestLength) {
                best = volume.letter;
                bestLength = place.size();
            }
        }
    }
    return best;
}

QString NativePath(const QString& windowsPath)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    // Mounts are read only for paths that start with a drive letter, and they are read anew on
    // each call.
    if (!drive.match(windowsPath).hasMatch())
        return NativePath(windowsPath, VolumeModel(QList<Volume>()));
    return NativePath(windowsPath, VolumeModel::FromSystem());
}

QString NativePath(const QString& windowsPath, const VolumeModel& volumes)
{
    QString path = windowsPath;
    // Both separators are accepted because backslashes become slashes first.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):(/|$)"));
    const auto match = drive.match(path);
    if (!match.hasMatch())
        return path.isEmpty() ? path : QDir::cleanPath(path);
    const auto volume = volumes.VolumeForLetter(match.captured(1).at(0));
    // An unknown letter gives an empty string.
    if (!volume)
        return QString();
    // With D on "/mnt/games", "D:\Games\x" gives "/mnt/games/Games/x" and "D:" gives "/mnt/games".
    // "D:\..\x" cleans to "/mnt/x", which is outside the drive and gives an empty string.
    const QString native = QDir::cleanPath(volume->libraryBase + QLatin1Char('/') + path.mid(2));
    // "D:\..\x" must not climb out of the drive.
    return PathIsInside(native, volume->libraryBase) ? native : QString();
}

} // namespace D7XPlatform
