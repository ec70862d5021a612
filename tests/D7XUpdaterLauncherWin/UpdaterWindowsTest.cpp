// The two windows offscreen: the release note from the sandbox, the progress
// figures, the disk-space warning and the restart of the launcher.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XMainNotificationWg.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XRichTextDelegate.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterWg.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowTitleCheck.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStringListModel>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using D7XTest::TempFolder;
using D7XTest::UpdaterSandbox;
using Info = nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;

// Each window runs against the per-test launcher folder with the English translation installed, so
// text checks see English words rather than keys.
class UpdaterWindowTest : public D7XTest::UpdaterFolderTest
{
protected:
    void SetUp() override
    {
        UpdaterFolderTest::SetUp();
        ASSERT_TRUE(m_english.load(D7XTest::ProgramDir() + "/Resource/Translations/app_en_US.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_english);
        UpdaterFolderTest::TearDown();
    }

    // Builds a download report from a result code, byte counts and a percent; the other fields
    // keep their defaults.
    static Info Report(int result, double done = 0, double total = 0, double percent = 0)
    {
        Info info;
        info.result = result;
        info.totalNowByte = done;
        info.totalTotalByte = total;
        info.totalPercent = percent;
        return info;
    }

    // Saves a picture of the window only when D7X_SCREENSHOT_DIR is set; otherwise it returns at
    // once.
    static void Shoot(QWidget& window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        window.grab().save(folder + "/" + name);
    }

    QTranslator m_english;
};

TEST_F(UpdaterWindowTest, ProgressFiguresFollowThePackageReports)
{
    D7XUpdaterWg window;
    window.show();
    struct Case
    {
        double done, total, percent;
        int bar;
        const char* label;
        const char* sizes;
    };
    // The bar is capped at 100 but the label is not: 100.4 gives bar 100 and label 100%, and 130
    // gives bar 100 and label 130%. Sizes take the total's unit: 512 MB of 2 GB shows 0.50 GB /
    // 2.00 GB, and below a GB the sizes are in MB, so 10 bytes shows as 0.00 MB.
    const Case cases[] = {{512.0 * 1048576, 2.0 * 1073741824, 25.0, 25, "25%", "0.50 GB / 2.00 GB"},
                          {524288, 1048576, 100.4, 100, "100%", "0.50 MB / 1.00 MB"},
                          {10, 10, 130.0, 100, "130%", "0.00 MB / 0.00 MB"}};
    for (const Case& c : cases) {
        Info info = Report(NONE, c.done, c.total, c.percent);
        window.callbackFuncPackage(&info);
        // Lets any posted updates reach the widgets before they are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.ProgressBar()->value(), c.bar);
        EXPECT_EQ(window.PercentLabel()->text(), c.label);
        EXPECT_TRUE(window.InformationLabel()->text().contains(c.sizes)) << window.InformationLabel()->text().toStdString();
    }
    // A last report of 300 MB out of 1.5 GB at 19% leaves a mid-way picture for the screenshot.
    Info info = Report(NONE, 314572800.0, 1073741824.0 * 1.5, 19.0);
    window.callbackFuncPackage(&info);
    QCoreApplication::processEvents();
    Shoot(window, "updater-progress.png");
}

TEST_F(UpdaterWindowTest, AFullDiskShowsBothSizesAndDoesNotRestartTheLauncher)
{
    ASSERT_TRUE(D7XTest::InstallStandInGame(m_launcher + "/D7XLauncher"));
    D7XUpdaterWg window;
    window.show();
    // The warning's sizes come from these downloader fields, set here directly: 3 MB needed and
    // 1536 bytes free, shown as 3.00 MB and 1.50 KB.
    D7XUpdater::D7XDownloadMgr::GetInstance()->Downloader()->requiredBytes = 3 * 1048576;
    D7XUpdater::D7XDownloadMgr::GetInstance()->Downloader()->freeBytes = 1536;
    Info disk = Report(DISK_SPACE_NOT_ENOUGH);
    // Marked as a failure in the package stage, not the manifest stage.
    disk.isManifestStage = false;
    window.callbackFuncPackage(&disk);
    // The end marker follows the failure, in the order a package thread reports them.
    Info finish = Report(MANAGER_THREAD_FINISH);
    window.callbackFuncPackage(&finish);
    QMessageBox* box = nullptr;
    // The warning is a modal box that may appear after the callbacks return, so the test polls for
    // it.
    ASSERT_TRUE(D7XTest::WaitUntil([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr;
    }));
    EXPECT_TRUE(box->text().contains("3.00 MB")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("1.50 KB"));
    // After the box is closed and events have run, no .launch file may exist, which means the
    // launcher was not started again.
    box->done(QMessageBox::Ok);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(m_launcher + "/D7XLauncher.launch"));
}

TEST_F(UpdaterWindowTest, AFailedManifestIsShownAndTheLauncherStartsAgain)
{
    // An inheritable descriptor is held open while the launcher is restarted, for the check at the
    // end.
    const D7XTest::InheritableDescriptor updaterFile;
    ASSERT_TRUE(D7XTest::InstallStandInGame(m_launcher + "/D7XLauncher"));
    D7XUpdaterWg window;
    // Sets the delay before the restart after a failure to 200, which keeps the test short.
    window.SetFailureRestartDelay(200);
    window.show();
    // The manifest is not on the CDN: the manifest thread fails.
    ASSERT_TRUE(window.startUpdate(UpdaterSandbox::CdnRoot(), "launcher/77/manifest.json", "0123456789abcdef", "10",
                                   "0.1.0.77"));
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return QFile::exists(m_launcher + "/D7XLauncher.launch"); }, 30000));
    EXPECT_TRUE(window.HasFailed());
    // No untranslated key, which starts with LAN_, may reach the message.
    EXPECT_FALSE(window.MessageLabel()->text().contains("LAN_"));
    // The launcher gets none of the updater's descriptors.
    EXPECT_TRUE(D7XTest::StandInInheritedOnlyStandardStreams(m_launcher + "/D7XLauncher"));
    TerminateProcessByPath(m_launcher + "/D7XLauncher", 2000); // the restarted stand-in
}

// The window list names the updater by its name in the player's language, in
// both windows, never by the forms' title keys.
TEST_F(UpdaterWindowTest, BothWindowsAreTitledWithTheProgramsName)
{
    // Each locale's translation is installed on top of English. Qt searches the most recently
    // installed translator first, so the title must follow this one.
    const std::vector<std::pair<QString, QString>> cases = {{"en_US", "Drevix Launcher Updater"},
                                                             {"ko_KR", "드레빅스 런처 업데이터"}};
    for (const auto& [locale, title] : cases) {
        SCOPED_TRACE(locale.toStdString());
        QTranslator player;
        ASSERT_TRUE(player.load(D7XTest::ProgramDir() + "/Resource/Translations/app_" + locale + ".qm"));
        QCoreApplication::installTranslator(&player);
        {
            D7XMainNotificationWg notes;
            D7XUpdaterWg progress;
            notes.show();
            progress.show();
            EXPECT_EQ(notes.windowTitle().toStdString(), title.toStdString());
            EXPECT_EQ(progress.windowTitle().toStdString(), title.toStdString());
            const QList<QWidget*> windows = D7XTest::ShownTopLevelWindows();
            // At least both windows must be among the shown top-level windows, and each shown
            // window must carry a player-facing title.
            EXPECT_GE(windows.size(), 2);
            for (const QWidget* window : windows)
                EXPECT_TRUE(D7XTest::HasPlayerTitle(*window));
        }
        QCoreApplication::removeTranslator(&player);
    }
}

TEST_F(UpdaterWindowTest, ReleaseNoteWindowShowsTheSandboxNoteWithItsLink)
{
    QFile seed(UpdaterSandbox::Get().seedFolder() + "/launcher-latest.json");
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(QJsonDocument(QJsonObject{{"is_in_review_ip", false}, {"version", "0.1.0.30"}, {"total_size", "10"},
                                         {"manifest_hash", "0123456789abcdef"}, {"manifest_uri", "launcher/30/manifest.json"},
                                         {"cdn_url_root", UpdaterSandbox::CdnRoot()}}).toJson());
    seed.close();
    {
        D7XMainNotificationWg window;
        window.show();
        // Three rows arrive once the answer is in: the version line first and the note with its
        // link last.
        ASSERT_TRUE(D7XTest::WaitUntil([&] { return window.NoteModel()->rowCount() == 3; }));
        const QStringList lines = window.NoteModel()->stringList();
        EXPECT_TRUE(lines.at(0).contains("Ver 0.1.0.30"));
        EXPECT_TRUE(lines.at(2).contains("href='https://www.drevix.localhost/launcher/notes/0.1.0.30'"));
        // While the window lives, the review-IP info holds the fetched version; after the window
        // is destroyed the info is empty again.
        EXPECT_EQ(CurrentReviewIpInfo().version, "0.1.0.30");
        Shoot(window, "updater-release-note.png");

        // The link of the note: a left click over it opens it, a right click does not.
        const QString opened = m_root.filePath("opened.txt");
        // With D7X_URL_OPENER set to this script, each opened link is appended as a line to
        // opened.txt.
        const QString opener = m_root.writeFile("opener.sh", "#!/bin/sh\necho \"$1\" >> \"" + opened.toUtf8() + "\"\n");
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("D7X_URL_OPENER", opener.toUtf8());
        QListView* list = window.NoteList();
        const QModelIndex note = window.NoteModel()->index(2);
        // The option is built the way the list paints the note row, so the delegate's hit-testing
        // sees the same layout.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(note);
        option.font = list->font();
        auto* delegate = list->itemDelegate();
        bool overLink = false;
        QPointF link;
        // Scans the row 4 pixels across and 2 down at a time, sending mouse moves until the
        // delegate sets the hand cursor; that point lies over the link and is clicked next.
        for (int y = option.rect.top(); y < option.rect.bottom() && !overLink; y += 2) {
            for (int x = option.rect.left(); x < option.rect.right() && !overLink; x += 4) {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                delegate->editorEvent(&move, window.NoteModel(), option, note);
                overLink = D7XRichTextDelegate::HandCursorSet();
                link = QPointF(x, y);
            }
        }
        ASSERT_TRUE(overLink);
        QMouseEvent right(QEvent::MouseButtonRelease, link, link, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        // A right-button release over the link is not handled.
        EXPECT_FALSE(delegate->editorEvent(&right, window.NoteModel(), option, note));
        QMouseEvent left(QEvent::MouseButtonRelease, link, link, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        EXPECT_TRUE(delegate->editorEvent(&left, window.NoteModel(), option, note));
        ASSERT_TRUE(D7XTest::WaitUntil([&] { return QFile::exists(opened); }));
        // Only the left click reached the browser.
        EXPECT_EQ(m_root.readFile("opened.txt"), "https://www.drevix.localhost/launcher/notes/0.1.0.30\n");
        // A move to the row's bottom-left corner must clear the hand cursor.
        QMouseEvent away(QEvent::MouseMove, QPointF(option.rect.left() + 1, option.rect.bottom() - 1),
                         QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        delegate->editorEvent(&away, window.NoteModel(), option, note);
        EXPECT_FALSE(D7XRichTextDelegate::HandCursorSet());
        qunsetenv("D7X_URL_OPENER");
    }
    // Once the window is destroyed, the version is no longer held.
    EXPECT_TRUE(CurrentReviewIpInfo().version.isEmpty());
}

// How far a colour is from another, channel by channel.
int ColourDistance(const QColor& a, const QColor& b)
{
    // The sum of absolute channel differences, with alpha ignored: (10,20,30) against (0,0,255)
    // gives 10 + 20 + 225 = 255.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A long note: the list scrolls to its last line, every row is as tall as what
// it paints (nothing is cut at a row's bottom), and its link takes the link
// colour of the list's palette instead of the default blue.
TEST_F(UpdaterWindowTest, ALongReleaseNoteFitsItsRowsScrollsAndColoursItsLinkFromThePalette)
{
    D7XMainNotificationWg window;
    window.show();
    // Waits for the three fetched rows first, then replaces the third with a note of 14 list items
    // and a link.
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return window.NoteModel()->rowCount() == 3; }));
    QString items;
    for (int line = 1; line <= 14; ++line)
        items += QStringLiteral("<li>Change number %1 of this release, described in a line of its own.</li>").arg(line);
    const QString note = "<p><b>Drevix Launcher 0.1.0.31</b></p><ul>" + items +
                         "</ul><p>Read everything in the <a href='https://www.drevix.localhost/notes'>full notes</a>.</p>";
    QStringList lines = window.NoteModel()->stringList();
    lines[2] = note;
    window.NoteModel()->setStringList(lines);
    QListView* list = window.NoteList();
    QCoreApplication::processEvents();

    // Each row painted on its own, in the height the list gives it.
    const QColor link = list->palette().color(QPalette::Link);
    bool sawLinkColour = false;
    bool sawDefaultBlue = false;
    for (int row = 0; row < window.NoteModel()->rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = window.NoteModel()->index(row);
        const QRect rowRect = list->visualRect(index);
        ASSERT_GT(rowRect.height(), 0);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.font = list->font();
        option.rect = QRect(0, 0, rowRect.width(), rowRect.height());
        // 300 spare rows below the row's height catch anything the delegate paints past the height
        // it was given.
        QImage image(rowRect.width(), rowRect.height() + 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        list->itemDelegate()->paint(&painter, option, index);
        painter.end();
        int lowestPainted = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                // Pixels under half opacity count as unpainted, which leaves out faint
                // anti-aliased fringes.
                if (colour.alpha() < 128)
                    continue;
                lowestPainted = y;
                // A pixel within a distance of 60 of a colour counts as that colour.
                sawLinkColour = sawLinkColour || ColourDistance(colour, link) < 60;
                sawDefaultBlue = sawDefaultBlue || ColourDistance(colour, QColor(0, 0, 255)) < 60;
            }
        }
        // The lowest painted pixel must lie inside the row's height.
        EXPECT_LT(lowestPainted, rowRect.height()) << "painted below its row of " << rowRect.height();
    }
    EXPECT_TRUE(sawLinkColour);
    EXPECT_FALSE(sawDefaultBlue);

    // Longer than the list: it scrolls, and at the end the note's last line is in view.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    list->scrollToBottom();
    QCoreApplication::processEvents();
    // After scrolling to the bottom, the note row's bottom edge lies within the viewport.
    EXPECT_LE(list->visualRect(window.NoteModel()->index(2)).bottom(), list->viewport()->height());
    Shoot(window, "updater-release-note-long.png");
}

TEST(UpdaterLauncherApiAnswers, EnvelopesOfTheLatestLauncherAndTheReleaseNote)
{
    struct Case
    {
        const char* answer;
        bool ok;
    };
    // Only result_code 200 with result_msg exactly SUCCESS and data as an object counts. Lowercase
    // success, another code, missing data, array data, text that is not JSON and an empty answer
    // all fail.
    const Case cases[] = {
        {R"({"result_code":200,"result_msg":"SUCCESS","data":{"version":"1","release_note":"<p>n</p>","total_size":5}})", true},
        {R"({"result_code":200,"result_msg":"success","data":{}})", false},
        {R"({"result_code":0,"result_msg":"SUCCESS","data":{}})", false},
        {R"({"result_code":200,"result_msg":"SUCCESS"})", false},
        {R"({"result_code":200,"result_msg":"SUCCESS","data":[]})", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        bool review = true;
        // The outputs start as "kept", so a failed parse can be seen to leave them untouched.
        QString version = "kept", size, hash, uri, root, note = "kept";
        EXPECT_EQ(ParseLatestLauncherResponse(c.answer, &review, &version, &size, &hash, &uri, &root), c.ok) << c.answer;
        EXPECT_EQ(ParseReleaseNoteResponse(c.answer, &note), c.ok) << c.answer;
        if (c.ok) {
            EXPECT_FALSE(review);
            EXPECT_EQ(version, "1");
            EXPECT_TRUE(size.isEmpty()); // a number is not a text
            EXPECT_EQ(note, "<p>n</p>");
        } else {
            EXPECT_EQ(version, "kept");
            EXPECT_EQ(note, "kept");
        }
    }
}

} // namespace
