// Looks at an X display from outside the programs on it: the end-to-end tests
// see the launcher's windows as a player does.
//   ScreenGrabTool <file.png>          saves what the display shows as a PNG
//   ScreenGrabTool --pixel <x> <y>     prints the colour at a point as #rrggbb
// DISPLAY names the display.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    if (argc == 4 && std::strcmp(argv[1], "--pixel") == 0) {
        const QPixmap point = screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), 1, 1);
        if (point.isNull())
            return 1;
        std::printf("%s\n", qPrintable(point.toImage().pixelColor(0, 0).name()));
        return 0;
    }
    if (argc != 2)
        return 2;
    const QPixmap shot = screen->grabWindow(0);
    return !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
