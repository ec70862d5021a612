/*
 * Shows the download progress of a launcher update and ends the program by relaunching the
 * launcher or by a message. Construction builds the widgets, stops the launcher and hand-off
 * programs, and registers two callbacks on the download manager singleton; startUpdate then
 * derives a key and manifest number from the manifest URL and starts the manifest thread. A
 * successful manifest queues the package download on this object's thread, package progress
 * reaches refreshProgress through m_progress under m_progressMutex, and the package thread's
 * finish emits sig_SystemTurnOff, whose slot reads the m_isDiskSpaceNotEnough and m_failed flags
 * set by earlier reports.
 */
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterWg.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XMainNotificationWg.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterFonts.h"
#include "Platform/DetachedProcess.h"
#include "Source/D7XFileLog.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

using Info = nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;

// Translates in the form's context, the same name setupForm gives the object by default.
QString FormText(const char* text)
{
    return QCoreApplication::translate("D7XUpdaterWgClass", text);
}

// Install root held by the package cache singleton; the stopped programs and the relaunched
// launcher are all resolved under it.
QString LauncherFolder()
{
    return QString::fromStdString(D7XPackageCacheMgr::GetInstance()->m_rootPath);
}

// One debug line of overall progress; fixedSpeed prints the speed in fixed notation with four
// decimals (package stage), otherwise with six significant digits (manifest stage).
QString ProgressLine(const Info& info, bool fixedSpeed)
{
    return QStringLiteral("[all progress] %1 Byte / %2 Byte (%3%)  | speed: %4 Byte/s | elapsed: %5s | "
                          "estimated_total: %6s | remaining: %7s")
        .arg(static_cast<qint64>(info.totalNowByte))
        .arg(static_cast<qint64>(info.totalTotalByte))
        .arg(info.totalPercent, 0, 'g')
        .arg(info.totalSpeedBytePerSec, 0, fixedSpeed ? 'f' : 'g', fixedSpeed ? 4 : 6)
        .arg(info.totalElapsedSec, 0, 'g')
        .arg(info.totalEstimatedSec, 0, 'g')
        .arg(info.totalRemainSec, 0, 'g');
}

// The Korean text the window shows when no translation is loaded.
const char kDiskSpaceFallback[] =
    "업데이트를 다운로드할 디스크 공간이 부족\n\n필요 공간 : %1\n사용 가능 공간 : %2\n\n공간을 확보한 후 다시 시도해 주세요";

} // namespace

// Order matters: setupForm creates the widgets that initUi, initFont and initText configure, and
// initUi hooks the download callbacks that a later startUpdate relies on.
D7XUpdaterWg::D7XUpdaterWg()
{
    setupForm();
    initUi();
    initFont();
    initText();
}

D7XUpdaterWg::~D7XUpdaterWg()
{
    // The self-connection is dropped before the download manager singleton, which holds callbacks
    // bound to this pointer, is deleted, so a sig_SystemTurnOff emitted during that teardown no
    // longer reaches sl_SystemTurnOff.
    disconnect(this, &D7XUpdaterWg::sig_SystemTurnOff, this, &D7XUpdaterWg::sl_SystemTurnOff);
    D7XUpdater::D7XDownloadMgr::DeleteInstance();
}

void D7XUpdaterWg::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("D7XUpdaterWgClass"));
    setWindowTitle(FormText("D7XUpdaterWg"));
    // Initial size only; initUi fixes the size to the background image when that loads.
    resize(655, 464);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(20, 0, 20, 20);
    verticalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ObjLabelTitle = new QLabel(FormText("ObjLabelTitle"), this);
    ObjLabelTitle->setObjectName(QStringLiteral("ObjLabelTitle"));
    verticalLayout->addWidget(ObjLabelTitle);
    ObjLabelImage = new QLabel(FormText("ObjLabelImage"), this);
    ObjLabelImage->setObjectName(QStringLiteral("ObjLabelImage"));
    ObjLabelImage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ObjLabelImage->setFixedHeight(282);
    verticalLayout->addWidget(ObjLabelImage);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(24);
    // Only the left and right margins change; top and bottom keep the layout's defaults.
    horizontalLayout->setContentsMargins(10, horizontalLayout->contentsMargins().top(), 10,
                                         horizontalLayout->contentsMargins().bottom());
    // Placeholder texts and values; initUi and initText overwrite the percent, information text
    // and progress value within the constructor.
    ObjLabelPercent = new QLabel(FormText("100%"), this);
    ObjLabelPercent->setObjectName(QStringLiteral("ObjLabelPercent"));
    ObjLabelPercent->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    horizontalLayout->addWidget(ObjLabelPercent);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ObjLabelInformationPercent = new QLabel(FormText("1,000,000MB / 10.25GB"), this);
    ObjLabelInformationPercent->setObjectName(QStringLiteral("ObjLabelInformationPercent"));
    horizontalLayout->addWidget(ObjLabelInformationPercent);
    verticalLayout->addLayout(horizontalLayout);

    auto* verticalLayout_4 = new QVBoxLayout;
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(0);
    verticalLayout_4->setContentsMargins(10, verticalLayout_4->contentsMargins().top(), 10,
                                         verticalLayout_4->contentsMargins().bottom());
    ObjLabelProgress = new QProgressBar(this);
    ObjLabelProgress->setObjectName(QStringLiteral("ObjLabelProgress"));
    ObjLabelProgress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ObjLabelProgress->setValue(24);
    verticalLayout_4->addWidget(ObjLabelProgress);
    verticalLayout_4->addItem(new QSpacerItem(20, 11, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ObjLabelMsg = new QLabel(FormText("TextLabel"), this);
    ObjLabelMsg->setObjectName(QStringLiteral("ObjLabelMsg"));
    ObjLabelMsg->setAlignment(Qt::AlignCenter);
    verticalLayout_4->addWidget(ObjLabelMsg);
    verticalLayout_4->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    verticalLayout->addLayout(verticalLayout_4);
}

void D7XUpdaterWg::initUi()
{
    // The launcher and the hand-off program must not run while their files are replaced.
    const QString root = LauncherFolder();
    TerminateProcessByPath(root + QLatin1Char('/') + UpdaterConstants::kLauncherProgram);
    TerminateProcessByPath(root + QLatin1Char('/') + UpdaterConstants::kHandoffProgram);

    // Frameless and translucent: the window's look comes from m_bgPixmap, drawn in paintEvent.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_bgPixmap = D7XUtils::LoadPixmap(ResourceImagePath(QStringLiteral("Img_bg.png")));
    // Without the image the window keeps the 655 by 464 size from setupForm.
    if (!m_bgPixmap.isNull())
        setFixedSize(m_bgPixmap.size());

    D7XUpdater::D7XDownloadMgr* manager = D7XUpdater::D7XDownloadMgr::GetInstance();
    // Each stage reports to its own callback; both capture this, and each drops reports of the
    // other stage by the isManifestStage flag.
    manager->m_manifestCallback = std::bind(&D7XUpdaterWg::callbackFuncManifest, this, std::placeholders::_1);
    manager->m_packageCallback = std::bind(&D7XUpdaterWg::callbackFuncPackage, this, std::placeholders::_1);
    // The downloader asks for review-IP values on demand through CurrentReviewIpInfo rather than
    // receiving them here.
    manager->Downloader()->SetReviewIpInfoProvider(&CurrentReviewIpInfo);

    ObjLabelImage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ObjLabelImage->setContentsMargins(0, 55, 0, 0);
    const QPixmap image = D7XUtils::LoadPixmap(ResourceImagePath(QStringLiteral("CI_All.svg")));
    if (!image.isNull())
        ObjLabelImage->setPixmap(image.scaled(95, 282, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        ObjLabelImage->clear();
    // Rich text because setInformationText sends an HTML span.
    ObjLabelInformationPercent->setTextFormat(Qt::RichText);
    ObjLabelInformationPercent->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    ObjLabelInformationPercent->setContentsMargins(0, 0, 0, 1);
    ObjLabelPercent->setText(QStringLiteral("0%"));
    // Light text on the dark background image, whatever the application's style.
    ObjLabelTitle->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    ObjLabelPercent->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    // Range 0 to 100 matches refreshProgress, which clamps the percent to 100.
    ObjLabelProgress->setRange(0, 100);
    ObjLabelProgress->setValue(0);
    ObjLabelProgress->setTextVisible(false);
    ObjLabelProgress->setStyleSheet(QStringLiteral(
        "QProgressBar { background: #3A3B3D; border: none; border-radius: 4px; max-height: 8px; }"
        "QProgressBar::chunk { background: #7C5CFF; border-radius: 4px; }"));
    // With the default connection type, an emit from another thread runs sl_SystemTurnOff queued
    // on this object's thread.
    connect(this, &D7XUpdaterWg::sig_SystemTurnOff, this, &D7XUpdaterWg::sl_SystemTurnOff);
}

void D7XUpdaterWg::initFont()
{
    QFont font = D7XUpdaterFonts::BaseFont();
    // Converted for this widget's screen; before the window has a handle that is the primary
    // screen.
    font.setPointSizeF(D7XUpdaterFonts::PointsForPixels(this, 16));
    font.setWeight(QFont::Normal);
    ObjLabelTitle->setFont(font);
    ObjLabelInformationPercent->setFont(font);
    QFont percent = font;
    percent.setPointSizeF(D7XUpdaterFonts::PointsForPixels(this, 32));
    percent.setWeight(QFont::DemiBold);
    ObjLabelPercent->setFont(percent);
    // Fixed to the width of "100%" in this font, so the layout does not shift as the digits grow
    // from 0%.
    ObjLabelPercent->setFixedWidth(QFontMetrics(percent).horizontalAdvance(QStringLiteral("100%")));
    ObjLabelPercent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void D7XUpdaterWg::initText()
{
    m_textList.clear();
    // Index 0 is the title and 1 the first message; value() gives an empty string if either is
    // missing.
    m_textList << tr("LAN_LAUNCHER_UPDATER_0000") << tr("LAN_LAUNCHER_UPDATER_0005");
    ObjLabelTitle->setText(m_textList.value(0));
    setMessageText(m_textList.value(1));
    setInformationText(QStringLiteral("0"), QStringLiteral("0"));
}

void D7XUpdaterWg::setMessageText(const QString& text)
{
    // The text is HTML-escaped, so characters such as < show literally; the size is the 16-pixel
    // point value with two decimals.
    ObjLabelMsg->setText(QStringLiteral("<span style='font-family:\"Pretendard JP\"; font-size:%1pt; color:#B0B0B0;'>%2</span>")
                             .arg(D7XUpdaterFonts::PointsForPixels(this, 16), 0, 'f', 2)
                             .arg(text.toHtmlEscaped()));
}

void D7XUpdaterWg::setInformationText(const QString& done, const QString& total)
{
    // The two-argument arg fills %2 and %3 in one pass, so a % sequence inside done is not
    // substituted again.
    ObjLabelInformationPercent->setText(
        QStringLiteral("<span style='font-family:\"Pretendard JP\"; font-size:%1pt; color:#B0B0B0;'>%2 / %3</span>")
            .arg(D7XUpdaterFonts::PointsForPixels(this, 16), 0, 'f', 2)
            .arg(done, total));
}

bool D7XUpdaterWg::startUpdate(QString cdnUrlRoot, QString manifestUri, QString manifestHash, QString totalSize,
                               QString version)
{
    if (cdnUrlRoot.isEmpty() || manifestUri.isEmpty() || manifestHash.isEmpty() || totalSize.isEmpty()
        || version.isEmpty()) {
        // Nothing to download: say so rather than stand at 0 % for ever.
        showFailure();
        return false;
    }
    D7XPackageCacheMgr::GetInstance()->refreshCaches();
    const QString manifestUrl = cdnUrlRoot + manifestUri;
    // The URL must end in key/number/file: for a URL ending /abc/42beta/m.manifest the last pieces
    // are abc, 42beta and m.manifest, so the key is abc and the leading digits give 42.
    const QStringList pieces = manifestUrl.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool numberOk = false;
    const QString numberPiece = pieces.size() >= 3 ? pieces.at(pieces.size() - 2) : QString();
    qsizetype digits = 0;
    while (digits < numberPiece.size() && numberPiece.at(digits).isDigit())
        ++digits;
    // A piece without leading digits leaves left() empty, toInt fails and numberOk stays false.
    const int manifestNumber = numberPiece.left(digits).toInt(&numberOk);
    if (pieces.size() < 3 || !numberOk) {
        showFailure();
        return false;
    }
    // Reset for each run; m_manifestSucceeded decides at the manifest thread's finish whether
    // showFailure runs.
    m_failed = false;
    m_manifestSucceeded = false;
    // Stored for the install record built in callbackFuncManifest.
    m_targetVersion = version.toStdString();
    const std::string key = pieces.at(pieces.size() - 3).toStdString();
    D7XUpdater::D7XDownloadMgr::GetInstance()->startManifestThread(cdnUrlRoot.toStdString(), key,
                                                                   manifestUrl.toStdString(), manifestNumber,
                                                                   manifestHash.toStdString());
    return true;
}

void D7XUpdaterWg::callbackFuncManifest(void* pointer)
{
    if (!pointer) {
        D7XLOG("_pInfo is null!");
        return;
    }
    const Info& info = *static_cast<const Info*>(pointer);
    // Package-stage reports belong to callbackFuncPackage and are dropped here.
    if (!info.isManifestStage) {
        D7XLOG("Skip receiving download mode");
        return;
    }
    switch (info.result) {
    // A progress tick in the manifest stage is only logged; the window's bar does not move.
    case NONE:
        qDebug().noquote() << ProgressLine(info, false);
        D7XLOG("[all progress] %s %%", qUtf8Printable(QString::number(info.totalPercent, 'g')));
        break;
    case SUCCESS: {
        D7XLOG("Manifest Download Successd :: %s", info.uniqueID.c_str());
        // Set here so a later MANAGER_THREAD_FINISH does not treat the run as failed.
        m_manifestSucceeded = true;
        nsTagD7XDownloadMgr::stTag_PackageInstallInfo record;
        record.cdnUrlRoot = info.cdnUrlRoot;
        record.uniqueID = info.uniqueID;
        record.manifestNumber = info.manifestNumber;
        record.manifestHash = info.manifestHash;
        record.version = m_targetVersion;
        // The package installs over the launcher root and downloads to a folder named by uniqueID
        // under the updater's downloads path, with its state file at that path plus .patch.cache.
        record.installPath = D7XPackageCacheMgr::GetInstance()->m_rootPath;
        record.downloadPath = (UpdaterDownloadsPath() + QLatin1Char('/') + QString::fromStdString(info.uniqueID)).toStdString();
        record.stateFilePath = record.downloadPath + ".patch.cache";
        record.isInstalled = true;
        record.isDownloadPending = true;
        // The record is copied into a lambda queued to this object's thread; there the newest
        // cached manifest is looked up, and if none is found the path becomes
        // <caches>/<uniqueID>.<manifestNumber>.manifest before the package thread starts.
        QMetaObject::invokeMethod(this, [this, record]() mutable {
            std::string manifestPath = D7XPackageCacheMgr::GetInstance()->findNewCachedManifest();
            if (manifestPath.empty())
                manifestPath = (UpdaterCachesPath() + QLatin1Char('/') + QString::fromStdString(record.uniqueID)
                                + QLatin1Char('.') + QString::fromStdString(record.manifestNumber)
                                + QStringLiteral(".manifest"))
                                   .toStdString();
            record.manifestPath = manifestPath;
            D7XUpdater::D7XDownloadMgr::GetInstance()->startGameThread({record});
        }, Qt::QueuedConnection);
        break;
    }
    // Only logged; the failure shows when the thread's finish arrives with m_manifestSucceeded
    // still false.
    case FILE_DOWN_FAIL:
        D7XLOG("Manifest Download Fail");
        break;
    case MANAGER_THREAD_FINISH:
        D7XLOG("Manifest Download Thread Finish");
        // No package download follows a manifest that did not arrive.
        if (!m_manifestSucceeded)
            QMetaObject::invokeMethod(this, &D7XUpdaterWg::showFailure, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// Package-stage reports: progress ticks reach the window through m_progress, and the outcome flags
// set here are read by sl_SystemTurnOff after the finish.
void D7XUpdaterWg::callbackFuncPackage(void* pointer)
{
    if (!pointer) {
        D7XLOG("_pInfo is null!");
        return;
    }
    const Info& info = *static_cast<const Info*>(pointer);
    if (info.isManifestStage) {
        D7XLOG("Skip receiving game mode");
        return;
    }
    if (info.result == NONE) {
        qDebug().noquote() << ProgressLine(info, true);
        D7XLOG("[all progress] %s %%", qUtf8Printable(QString::number(info.totalPercent, 'g')));
        {
            // The seven values are written under the mutex because refreshProgress reads them from
            // a queued call; one queued call is posted per tick.
            std::lock_guard<std::mutex> lock(m_progressMutex);
            m_progress = {info.totalNowByte, info.totalTotalByte, info.totalPercent, info.totalSpeedBytePerSec,
                          info.totalElapsedSec, info.totalEstimatedSec, info.totalRemainSec};
        }
        QMetaObject::invokeMethod(this, &D7XUpdaterWg::refreshProgress, Qt::QueuedConnection);
        return;
    }
    switch (info.result) {
    case SUCCESS:
        D7XLOG("Download Successd :: %s", info.uniqueID.c_str());
        break;
    case FILE_DOWN_FAIL:
        D7XLOG("Download Thread Fail");
        m_failed = true;
        break;
    case DISK_SPACE_NOT_ENOUGH:
        D7XLOG("Download Thread Fail : disk space not enough");
        // Disk shortage has its own flag, which sl_SystemTurnOff checks before m_failed.
        m_isDiskSpaceNotEnough = true;
        break;
    case MANAGER_THREAD_FINISH:
        D7XLOG("Download Thread Finish");
        // The finish ends the run; the slot chooses between the disk-space message, the failure
        // path and relaunching.
        emit sig_SystemTurnOff();
        break;
    default:
        // Any result not listed counts as a failure.
        m_failed = true;
        break;
    }
    std::lock_guard<std::mutex> lock(m_progressMutex);
    // Every report other than a progress tick zeroes the stored progress; the labels keep their
    // values until the next refresh.
    m_progress.fill(0);
}

void D7XUpdaterWg::refreshProgress()
{
    std::array<double, 7> progress{};
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        // Copied under the lock; the widgets are then updated without holding it.
        progress = m_progress;
    }
    // Indexes follow the order stored in callbackFuncPackage: 0 bytes done, 1 total bytes, 2
    // percent. The cast truncates, so 99.9 shows 99, and the bar clamps at 100 while the label
    // shows the raw figure.
    const int percent = static_cast<int>(progress[2]);
    ObjLabelProgress->setValue(std::min(percent, 100));
    ObjLabelPercent->setText(QStringLiteral("%1%").arg(percent));
    // The total chooses the unit for both figures: 2^30 bytes or more pick unit 2, smaller totals
    // unit 1.
    const int unit = progress[1] >= 1073741824.0 ? 2 : 1;
    setInformationText(QString::fromStdString(FormatByteSize(static_cast<long long>(progress[0]), unit)),
                       QString::fromStdString(FormatByteSize(static_cast<long long>(progress[1]), unit)));
}

void D7XUpdaterWg::showFailure()
{
    // m_failed is set on every call, but the message and the timer only on the first, so repeated
    // failures schedule one relaunch.
    m_failed = true;
    if (m_failureShown)
        return;
    m_failureShown = true;
    setMessageText(tr("LAN_LAUNCHER_UPDATER_0007"));
    // With this window as the timer's context, relaunchAndQuit does not run if the window is
    // destroyed before the delay ends.
    QTimer::singleShot(m_failureRestartDelayMs, this, &D7XUpdaterWg::relaunchAndQuit);
}

void D7XUpdaterWg::relaunchAndQuit()
{
    const QString root = LauncherFolder();
    const QString launcher = root + QLatin1Char('/') + UpdaterConstants::kLauncherProgram;
    // Starts the launcher detached in the install root with inherited streams; a failed start is
    // only logged and the updater quits anyway.
    if (!D7XPlatform::StartDetachedProcess(launcher, {}, root, D7XPlatform::ChildStreams::Inherited))
        D7XLOG("[Launcher] relaunch failed : %s", qUtf8Printable(launcher));
    QCoreApplication::quit();
}

void D7XUpdaterWg::sl_SystemTurnOff()
{
    // Disk shortage ends the updater without relaunching the launcher, once the user closes the
    // box.
    if (m_isDiskSpaceNotEnough) {
        const D7XUpdater::D7XDownloadMgr* manager = D7XUpdater::D7XDownloadMgr::ExistingInstance();
        // Without a manager instance both sizes show as zero.
        const long long required = manager ? manager->Downloader()->requiredBytes.load() : 0;
        const long long available = manager ? manager->Downloader()->freeBytes.load() : 0;
        const QString requiredText = QString::fromStdString(FormatByteSize(required, 0));
        const QString freeText = QString::fromStdString(FormatByteSize(available, 0));
        D7XLOG("[DiskSpace] not enough disk space. required %s, free %s. stop without relaunching launcher.",
               qUtf8Printable(requiredText), qUtf8Printable(freeText));
        const char* key = "LAN_LAUNCHER_UPDATER_0006";
        QString text = tr(key);
        // tr returns the key itself when no translation exists; the built-in fallback text is used
        // then.
        if (text == QLatin1String(key))
            text = QString::fromUtf8(kDiskSpaceFallback);
        // Literal replacement fills every %1 and %2, whether the text came from a translation or
        // the fallback.
        text.replace(QStringLiteral("%1"), requiredText).replace(QStringLiteral("%2"), freeText);
        auto* box = new QMessageBox(QMessageBox::Warning, tr("LAN_LAUNCHER_UPDATER_0000"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        // Closing the box by any means quits the application; the box deletes itself on close.
        connect(box, &QMessageBox::finished, qApp, &QCoreApplication::quit);
        box->open();
        return;
    }
    // A failed run takes showFailure's delayed relaunch; a successful one relaunches at once.
    if (m_failed) {
        showFailure();
        return;
    }
    relaunchAndQuit();
}

void D7XUpdaterWg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the background pixmap is drawn; the child widgets paint over it.
    painter.drawPixmap(0, 0, m_bgPixmap);
}
