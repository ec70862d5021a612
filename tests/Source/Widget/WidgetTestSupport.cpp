#include "tests/Source/Widget/WidgetTestSupport.h"

#include "Source/D7XUtilsFolders.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

namespace D7XTest {

namespace {

QTemporaryDir& ProgramFolder()
{
    // Removed when the process ends.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/d7x-widget-XXXXXX"));
    return folder;
}

} // namespace

void UsePrivateProgramFolder()
{
    // The settings store keeps its key and registry mirror in the user's data:
    // this process gets its own for as long as it runs.
    static D7XTest::IsolatedUserData userData;
    static const bool prepared = [] {
        QFile::link(ProgramDir() + QStringLiteral("/Resource"), ProgramFolder().filePath(QStringLiteral("Resource")));
        D7XUtils::OverrideApplicationFolder(ProgramFolder().path());
        return true;
    }();
    Q_UNUSED(prepared);
}

QString PrivateProgramFolder()
{
    UsePrivateProgramFolder();
    return ProgramFolder().path();
}

void SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace D7XTest
