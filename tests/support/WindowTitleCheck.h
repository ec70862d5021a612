#pragma once

#include <QApplication>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace D7XTest {

// For EXPECT_TRUE: whether a top-level window's title is one a player may
// read in the window list: not empty, not a translation key ("LAN_..."), not a
// form's name ("D7XSplashWg") and not the class or object name of the window.
inline ::testing::AssertionResult HasPlayerTitle(const QWidget& window)
{
    const QString title = window.windowTitle();
    static const QRegularExpression formName(QStringLiteral("^D7X\\w*$"));
    const QString className = QString::fromLatin1(window.metaObject()->className());
    if (title.trimmed().isEmpty() || title.startsWith(QLatin1String("LAN_")) || formName.match(title).hasMatch() ||
        title == className || title == window.objectName())
        return ::testing::AssertionFailure() << className.toStdString() << " is titled \"" << title.toStdString()
                                             << "\"";
    return ::testing::AssertionSuccess();
}

// The top-level windows of the process a window list shows: those on screen
// now, menus and tooltips left out (they carry no title).
inline QList<QWidget*> ShownTopLevelWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            windows.append(widget);
    }
    return windows;
}

} // namespace D7XTest
