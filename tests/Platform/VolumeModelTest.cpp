/*
 * Tests VolumeModel on three inputs: raw mountinfo text read by ParseMountInfo, a drive list
 * passed in D7X_FAKE_VOLUMES and read by FromSystem, and the real system. From the fake list the
 * model keeps installable volumes and gives them drive letters from C. NativePath maps
 * Windows-style paths onto the volume folders, and LetterForPath maps a folder back to its letter.
 * The fixture sets the variable just before each FromSystem call and clears it in TearDown, so
 * later tests see the real mounts.
 */
#include "Platform/VolumeModel.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using D7XPlatform::NativePath;
using D7XPlatform::Volume;
using D7XPlatform::VolumeModel;

TEST(VolumeModel, ReadsMountInfoLines)
{
    // Each line is id, parent, major:minor, root within the device, mount point, mount options,
    // optional tags up to "-", then type, source and super options. \040 is an escaped space. The
    // last line lacks the separator and is dropped, so eight lines give seven volumes.
    const QByteArray mountInfo =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "40 27 8:17 / /media/Games\\040Disk rw,nosuid - exfat /dev/sdb1 rw\n"
        "41 27 8:33 / /mnt/old ro,relatime - ext4 /dev/sdc1 rw\n"
        "42 27 8:49 / /mnt/fat rw - vfat /dev/sdd1 rw\n"
        "43 27 0:50 / /mnt/share rw shared:5 - cifs //server/share rw\n"
        "44 27 254:0 /home/user/games /srv/games rw master:1 - ext4 /dev/vda rw\n"
        "21 27 0:20 / /proc rw - proc proc rw\n"
        "broken line\n";
    const QList<Volume> volumes = VolumeModel::ParseMountInfo(mountInfo);
    ASSERT_EQ(volumes.size(), 7);
    EXPECT_EQ(volumes[1].mountPoint, QStringLiteral("/media/Games Disk"));
    EXPECT_EQ(volumes[1].fileSystemType, QStringLiteral("exfat"));
    // "ro" in the mount options makes /mnt/old read-only even though its super options say rw.
    EXPECT_TRUE(volumes[2].readOnly);
    EXPECT_FALSE(volumes[3].readOnly);
    EXPECT_TRUE(volumes[4].network);
    // The bind mount at /srv/games shares 254:0 with the root mount and keeps the folder it
    // exposes as rootInDevice.
    EXPECT_EQ(volumes[5].device, volumes[0].device);
    EXPECT_EQ(volumes[5].rootInDevice, QStringLiteral("/home/user/games"));
    // The proc entry counts as pseudo, and cifs above counts as network.
    EXPECT_TRUE(volumes[6].pseudo);
    EXPECT_FALSE(volumes[0].pseudo || volumes[0].network || volumes[0].readOnly);
}

// Fake drives as temporary folders, as D7X_FAKE_VOLUMES gives them.
class FakeVolumesTest : public ::testing::Test
{
protected:
    QString Folder(const char* name) { return m_root.makeFolder(QString::fromLatin1(name)); }
    VolumeModel Model(const QString& text)
    {
        // FromSystem reads the variable when called, so each Model call sees exactly the text
        // passed in.
        qputenv("D7X_FAKE_VOLUMES", text.toUtf8());
        return VolumeModel::FromSystem();
    }
    void TearDown() override { qunsetenv("D7X_FAKE_VOLUMES"); }

    D7XTest::TempFolder m_root;
};

TEST_F(FakeVolumesTest, OnlyFixedWritableNonFatVolumesGetLetters)
{
    // Entries are split on ";", and each entry is a folder followed by comma-separated flags. Only
    // home, exfat and bind get letters: vfat, removable, readonly, nfs4 and total=0 are left out.
    // bind2 shares device disk2 with bind, so only one of them is kept. home takes C, and bind
    // gets D ahead of exfat even though it is listed later.
    const QString volumes = QStringList {
        Folder("home") + QStringLiteral(",home"),
        Folder("zfat32") + QStringLiteral(",fs=vfat"),
        Folder("exfat") + QStringLiteral(",fs=exfat,avail=1000,total=5000"),
        Folder("usb") + QStringLiteral(",fs=ntfs,removable"),
        Folder("readonly") + QStringLiteral(",readonly"),
        Folder("nfs") + QStringLiteral(",fs=nfs4"),
        Folder("full") + QStringLiteral(",total=0"),
        Folder("bind") + QStringLiteral(",device=disk2"),
        Folder("bind2") + QStringLiteral(",device=disk2"),
    }.join(QLatin1Char(';'));
    const VolumeModel model = Model(volumes);

    QStringList seen;
    for (const Volume& volume : model.InstallableVolumes())
        seen << QString(volume.letter) + QLatin1Char('=') + QFileInfo(volume.mountPoint).fileName();
    EXPECT_EQ(seen, (QStringList {QStringLiteral("C=home"), QStringLiteral("D=bind"), QStringLiteral("E=exfat")}));

    // A lower-case 'e' finds drive E.
    const auto exfat = model.VolumeForLetter(QLatin1Char('e'));
    ASSERT_TRUE(exfat);
    EXPECT_EQ(exfat->bytesAvailable, 1000);
    EXPECT_EQ(exfat->bytesTotal, 5000);
    // For a volume other than home, the library base is the mount point itself.
    EXPECT_EQ(exfat->libraryBase, exfat->mountPoint);
    EXPECT_FALSE(model.VolumeForLetter(QLatin1Char('F')));
}

TEST_F(FakeVolumesTest, AnUnreadableListGivesNoDrives)
{
    // A relative folder, an unknown flag or a non-numeric size each leave the model with no
    // drives.
    EXPECT_TRUE(Model(QStringLiteral("relative/folder")).InstallableVolumes().isEmpty());
    EXPECT_TRUE(Model(Folder("a") + QStringLiteral(",colour=blue")).InstallableVolumes().isEmpty());
    EXPECT_TRUE(Model(Folder("b") + QStringLiteral(",avail=lots")).InstallableVolumes().isEmpty());
}

TEST_F(FakeVolumesTest, WindowsPathsMapOntoTheirDrive)
{
    const QString c = Folder("c");
    const QString d = Folder("d");
    // With no flags, c takes C and d takes D.
    const VolumeModel model = Model(c + QLatin1Char(';') + d);

    // The letter is replaced by the drive's folder and backslashes become slashes.
    EXPECT_EQ(NativePath(QStringLiteral("D:\\DrevixLibrary\\Games\\x.cache"), model),
              d + QStringLiteral("/DrevixLibrary/Games/x.cache"));
    EXPECT_EQ(NativePath(QStringLiteral("c:/DrevixLibrary"), model), c + QStringLiteral("/DrevixLibrary"));
    // A bare drive or its root maps to the folder itself, with no trailing slash.
    EXPECT_EQ(NativePath(QStringLiteral("D:\\"), model), d);
    EXPECT_EQ(NativePath(QStringLiteral("D:"), model), d);
    EXPECT_EQ(NativePath(QStringLiteral("Q:\\DrevixLibrary"), model), QString());
    // An unknown letter, or ".." climbing out of the drive, gives an empty string rather than a
    // path.
    EXPECT_EQ(NativePath(QStringLiteral("D:\\..\\..\\etc\\passwd"), model), QString());
    // A relative path stays relative and only its separators change.
    EXPECT_EQ(NativePath(QStringLiteral("Caches\\manifest.json"), model), QStringLiteral("Caches/manifest.json"));
    EXPECT_EQ(NativePath(QString(), model), QString());

    // Any path inside a drive's folder gives that drive's letter, and a path on no drive gives a
    // null QChar.
    EXPECT_EQ(model.LetterForPath(d + QStringLiteral("/DrevixLibrary/Game")), QLatin1Char('D'));
    EXPECT_EQ(model.LetterForPath(c), QLatin1Char('C'));
    EXPECT_TRUE(model.LetterForPath(QStringLiteral("/nowhere/else")).isNull());

    // The one-argument form reads the same environment.
    EXPECT_EQ(NativePath(QStringLiteral("D:\\a")), d + QStringLiteral("/a"));
}

// On the real system the test skips when home lies on no installable volume.
TEST(VolumeModelSystem, TheHomeVolumeIsDriveCWithItsBaseAtHome)
{
    qunsetenv("D7X_FAKE_VOLUMES");
    const VolumeModel model = VolumeModel::FromSystem();
    const auto c = model.VolumeForLetter(QLatin1Char('C'));
    if (!c)
        GTEST_SKIP() << "the home folder is on no installable volume here";
    // Drive C's library base is the canonical home folder, not the mount point of its volume.
    EXPECT_EQ(c->libraryBase, QFileInfo(QDir::homePath()).canonicalFilePath());
    EXPECT_GT(c->bytesTotal, 0);
    for (const Volume& volume : model.InstallableVolumes()) {
        // A pseudo file system is allowed only when it holds the home folder.
        EXPECT_FALSE(volume.pseudo && !volume.holdsHome);
        EXPECT_NE(volume.fileSystemType, QStringLiteral("vfat"));
    }
}

} // namespace
