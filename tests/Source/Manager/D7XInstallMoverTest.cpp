// The install transaction of game installs and the self-updater: a change
// stopped at any file is completed, or undone when a new file is gone, by the
// recovery that runs before the folders are used again.
#include "Source/Manager/D7XInstallMover.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using Files = std::map<QString, QByteArray>;

// Stands for a process that dies at that moment: nothing after it runs.
struct Stopped
{
};

Files Build(int version)
{
    const QByteArray tag = QByteArray::number(version);
    Files files{{"game", "#!/bin/sh\necho " + tag + "\n"}, {"InstallAppInformation.cache", "{\"n\":" + tag + "}"}};
    for (int i = 0; i < 5; ++i)
        files[QStringLiteral("data/%1.pak").arg(i)] = QByteArray(1000 + i, 'a' + i) + tag;
    files[version == 1 ? QStringLiteral("only-in-1.txt") : QStringLiteral("sub/only-in-2.txt")] = tag;
    return files;
}

void Write(const QString& root, const Files& files)
{
    for (const auto& [path, content] : files) {
        const QString target = root + "/" + path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// Files as "path = content" lines, so a failure shows which file is which.
QString Text(const Files& files)
{
    QString text;
    for (const auto& [path, content] : files)
        text += path + " = " + QString::fromLatin1(content.right(16)) + "\n";
    return text;
}

Files Read(const QString& root)
{
    return D7XTest::FolderContents(root);
}

class InstallMoverTest : public ::testing::Test
{
protected:
    void TearDown() override { D7XInstallMover::SetStepObserver({}); }

    void StopAtMove(int nth)
    {
        D7XInstallMover::SetStepObserver([this, nth](D7XInstallMover::Step step) {
            if (step == D7XInstallMover::Step::FileMoved && ++m_moves == nth)
                throw Stopped{};
        });
    }

    // An installed build 1 and a staged build 2 that drops one of its files.
    void Prepare(const QString& downloads, const QString& install)
    {
        m_staging = downloads + "/game-id";
        m_install = install;
        Write(m_install, Build(1));
        Write(m_staging, Build(2));
    }

    bool MoveBuild2()
    {
        D7XInstallMover::Plan plan;
        plan.removals = QStringList{"only-in-1.txt"};
        QString error;
        const bool moved = D7XInstallMover::Move(m_staging, m_install, plan, &error);
        EXPECT_TRUE(moved) << error.toStdString();
        return moved;
    }

    D7XTest::TempFolder m_library;
    QString m_staging;
    QString m_install;
    int m_moves = 0;
};

TEST_F(InstallMoverTest, AChangeStoppedAtAnyFileIsCompletedOrUndoneWhenANewFileIsGone)
{
    struct Case
    {
        int stopAtMove;
        bool loseNewFile;
        int expected;
    };
    // 1 removal and 8 placements: stopped after the removal, in the middle, at the last.
    const Case cases[] = {{1, false, 2}, {4, false, 2}, {9, false, 2}, {4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stopped at move " << c.stopAtMove << (c.loseNewFile ? ", a file lost" : ""));
        D7XTest::TempFolder library;
        Prepare(library.filePath("Downloads"), library.filePath("Common/game-id"));
        m_moves = 0;
        StopAtMove(c.stopAtMove);
        EXPECT_THROW(MoveBuild2(), Stopped);
        D7XInstallMover::SetStepObserver({});
        ASSERT_TRUE(QFileInfo::exists(m_staging + "~journal"));
        if (c.loseNewFile) {
            ASSERT_TRUE(QFile::remove(m_staging + "/InstallAppInformation.cache"));
        }

        D7XInstallMover::RecoverAll(library.filePath("Downloads"));
        EXPECT_EQ(Text(Read(m_install)), Text(Build(c.expected)));
        EXPECT_FALSE(QFileInfo::exists(m_staging + "~journal"));
        EXPECT_FALSE(QFileInfo::exists(m_staging + "~previous"));
        if (c.expected == 1) {
            // Undone: the staged build is whole again but for what was lost.
            Files staged = Build(2);
            staged.erase("InstallAppInformation.cache");
            EXPECT_EQ(Text(Read(m_staging)), Text(staged));
        } else {
            EXPECT_FALSE(QFileInfo::exists(m_staging));
        }
    }
}

TEST_F(InstallMoverTest, AnUpdateAcrossDevicesIsMovedWholeAndAStoppedOneIsCompleted)
{
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/d7x-mover-XXXXXX"));
    struct stat staged {}, installed {};
    if (!otherDevice.isValid() || ::stat(QFile::encodeName(otherDevice.path()).constData(), &staged) != 0
        || ::stat(QFile::encodeName(m_library.path()).constData(), &installed) != 0 || staged.st_dev == installed.st_dev)
        GTEST_SKIP() << "no second file system to move across";

    Prepare(otherDevice.path() + "/Downloads", m_library.filePath("Common/game-id"));
    StopAtMove(5);
    EXPECT_THROW(MoveBuild2(), Stopped);
    D7XInstallMover::SetStepObserver({});
    D7XInstallMover::RecoverAll(otherDevice.path() + "/Downloads");
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
    EXPECT_TRUE(QFileInfo(m_install + "/game").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(m_staging + "~previous"));

    // The next build goes the whole way in one run.
    Files build3 = Build(2);
    build3["game"] = "#!/bin/sh\necho 3\n";
    Write(m_staging, build3);
    ASSERT_TRUE(MoveBuild2());
    EXPECT_EQ(Text(Read(m_install)), Text(build3));
    EXPECT_FALSE(QFileInfo::exists(m_staging));
}

} // namespace
