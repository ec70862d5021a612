#include "PlayGamesHandoff/Source/D7XSplashWg.h"

#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QFutureWatcher>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QScreen>
#include <QSpacerItem>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace {

QPointer<D7XSplashWg>& CurrentSplash()
{
    static QPointer<D7XSplashWg> splash;
    return splash;
}

// A thin red bar on a dark track; with the range 0..0 it runs as a busy indicator.
const char* const ProgressStyle = "QProgressBar {"
                                  " border: none; min-height: 6px; max-height: 6px; border-radius: 3px;"
                                  " background-color: #383838; padding: 0px; text-align: center; }"
                                  "QProgressBar::chunk {"
                                  " border: none; border-radius: 3px; padding: 0px;"
                                  " background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0,"
                                  " stop: 0 #A21E2C, stop: 0.5 #D32130, stop: 1 #D62130); }";

QString ImagePath(const QString& file)
{
    return D7XUtils::GetResourcePath() + QStringLiteral("Images/") + file;
}

} // namespace

D7XSplashWg::D7XSplashWg()
    : QWidget(nullptr)
{
    CurrentSplash() = this;
    BuildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    const QString background = ImagePath(QStringLiteral("Img_bg.png"));
    ConsoleOut() << " > [D7XSplashWg] 배경 리소스 경로: " << background << Qt::endl;
    m_background = D7XUtils::LoadPixmap(background);
    // The window is the image: its transparent corners are the window's shape.
    if (!m_background.isNull())
        setFixedSize(m_background.size());
    ObjLabelImage->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    const QString logo = ImagePath(QStringLiteral("CI_All.svg"));
    ConsoleOut() << " > [D7XSplashWg] 로고 리소스 경로: " << logo << Qt::endl;
    const QPixmap logoImage = D7XUtils::LoadPixmap(logo);
    if (!logoImage.isNull())
        ObjLabelImage->setPixmap(logoImage.scaled(95, 282, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ObjLabelImage->setFixedHeight(282);

    ObjLabelProgress->setStyleSheet(QLatin1String(ProgressStyle));
    ObjLabelProgress->setTextVisible(false);
    ObjLabelProgress->setRange(0, 0);
}

D7XSplashWg::~D7XSplashWg()
{
    if (CurrentSplash() == this)
        CurrentSplash() = nullptr;
}

D7XSplashWg* D7XSplashWg::Current()
{
    return CurrentSplash();
}

int D7XSplashWg::Process()
{
    auto* splash = new D7XSplashWg();
    QEventLoop loop;
    QObject::connect(splash, &QObject::destroyed, &loop, &QEventLoop::quit);

    // The watcher reports on the GUI thread: closing the splash there deletes
    // it, which ends the loop.
    QFutureWatcher<int> watcher;
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, splash, &QWidget::close);

    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    watcher.setFuture(promise->future());
    // The flow is handed the splash but never touches it from its thread.
    QWidget* const flowSplash = splash;
    QThreadPool::globalInstance()->start([promise, flowSplash] {
        promise->addResult(D7XL::D7XGpgGuarder::Process(flowSplash));
        promise->finish();
    });

    // A frameless window gets no placement from every window manager: centre it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = splash->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        splash->move(frame.topLeft());
    }
    splash->show();
    splash->raise();
    splash->activateWindow();
    loop.exec();

    // A splash closed early (the window manager's close) must not leave the
    // flow without the GUI thread its popups need: wait on, events running.
    if (!watcher.isFinished()) {
        QEventLoop rest;
        QObject::connect(&watcher, &QFutureWatcher<int>::finished, &rest, &QEventLoop::quit);
        if (!watcher.isFinished())
            rest.exec();
    }
    return watcher.result();
}

void D7XSplashWg::BuildForm()
{
    setObjectName(QStringLiteral("D7XSplashWgClass"));
    resize(320, 240);
    // The form's title is a key like its other texts: the window list shows
    // the program's name, never the key.
    setWindowTitle(Translate("D7XSplashWgClass", "D7XSplashWg"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(6);
    outer->setContentsMargins(11, 11, 11, 11);

    auto* column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(6);
    column->addItem(new QSpacerItem(20, 81, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ObjLabelImage = new QLabel(QStringLiteral("TextLabel"), this);
    ObjLabelImage->setObjectName(QStringLiteral("ObjLabelImage"));
    column->addWidget(ObjLabelImage);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* progressRow = new QVBoxLayout();
    progressRow->setObjectName(QStringLiteral("verticalLayout_3"));
    progressRow->setSpacing(0);
    progressRow->setContentsMargins(21, 0, 21, 0);
    ObjLabelProgress = new QProgressBar(this);
    ObjLabelProgress->setObjectName(QStringLiteral("ObjLabelProgress"));
    progressRow->addWidget(ObjLabelProgress);
    column->addLayout(progressRow);
    column->addItem(new QSpacerItem(20, 45, QSizePolicy::Minimum, QSizePolicy::Fixed));

    outer->addLayout(column);
}

void D7XSplashWg::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, m_background);
}
