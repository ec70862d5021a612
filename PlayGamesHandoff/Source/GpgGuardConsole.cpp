#include "PlayGamesHandoff/Source/GpgGuardConsole.h"

#include "Source/D7XQtMessageLog.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QTextStream* g_out = nullptr;
QTextStream* g_err = nullptr;
QtMessageHandler g_qtHandler = nullptr;

void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_out || D7XQtMessageLog::IsError(type))
        g_qtHandler(type, context, message);
}

// Takes every write and keeps nothing: a stream without any device would warn
// on each line it is given.
class NullDevice : public QIODevice
{
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};

QTextStream& Discarding()
{
    static NullDevice device;
    static QTextStream nowhere([] {
        device.open(QIODevice::WriteOnly);
        return static_cast<QIODevice*>(&device);
    }());
    return nowhere;
}

// The player's language, and English under it as the other companions load
// it: a locale whose file is missing, or lacks a key, shows English, not the
// key. Both can be replaced by empty ones: tests start the program's steps
// several times in one process, each with a language of its own.
struct Translators
{
    std::unique_ptr<QTranslator> locale = std::make_unique<QTranslator>();
    std::unique_ptr<QTranslator> english = std::make_unique<QTranslator>();
};

Translators& Installed()
{
    static Translators translators;
    return translators;
}

const QString EnglishFile = QStringLiteral("app_en_US.qm");

} // namespace

namespace GpgGuardConsole {

bool Requested()
{
    return qEnvironmentVariable("D7XGPGGARD_SHOW_CONSOLE", QStringLiteral("0")) == QStringLiteral("1");
}

void Open()
{
    if (!g_out) {
        g_out = new QTextStream(stdout);
        g_out->setEncoding(QStringConverter::Utf8);
    }
    if (!g_err) {
        g_err = new QTextStream(stderr);
        g_err->setEncoding(QStringConverter::Utf8);
    }
}

void Close()
{
    delete g_out;
    g_out = nullptr;
    delete g_err;
    g_err = nullptr;
}

void Pause()
{
    // A console window would stay until a key; a terminal waits for Enter.
    // Started from a desktop or a test there is nobody to press it.
    if (!::isatty(STDIN_FILENO))
        return;
    std::fputs("Press Enter to continue . . .", stdout);
    std::fflush(stdout);
    std::getchar();
}

void RouteQtMessages()
{
    // The handler Qt had: its own default, which writes to stderr.
    const QtMessageHandler previous = qInstallMessageHandler(QtMessage);
    if (previous != QtMessage)
        g_qtHandler = previous;
}

} // namespace GpgGuardConsole

QTextStream& ConsoleOut()
{
    return g_out ? *g_out : Discarding();
}

QTextStream& ConsoleErr()
{
    return g_err ? *g_err : Discarding();
}

void InstallTranslator()
{
    InstallTranslator(QLocale::system().name());
}

void InstallTranslator(const QString& localeName)
{
    ConsoleOut() << "Drevix GpgGuard OS Language: " << localeName << Qt::endl;
    const QString folder = D7XUtils::GetTranslationsPath();
    QStringList notLoaded;
    if (D7XUtils::InstallTranslators(*Installed().english, *Installed().locale, folder + EnglishFile,
                                     folder + D7XUtils::TranslationFileForLocaleName(localeName), &notLoaded)) {
        ConsoleOut() << "번역 파일 적용 완료." << Qt::endl;
    } else {
        ConsoleOut() << "번역 파일 적용 실패." << Qt::endl;
    }
    // English too: without it a key the locale lacks shows as the key itself.
    for (const QString& file : notLoaded)
        ConsoleErr() << "번역 파일을 불러올 수 없습니다: " << file << Qt::endl;
}

void RemoveTranslator()
{
    QCoreApplication::removeTranslator(Installed().locale.get());
    QCoreApplication::removeTranslator(Installed().english.get());
    Installed() = Translators();
}

QString Translate(const char* context, const char* key)
{
    for (const QTranslator* translator : {Installed().locale.get(), Installed().english.get()}) {
        const QString text = translator->translate(context, key);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(key);
}
