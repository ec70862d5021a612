/*
 * Builds the title bar's widget tree in setupUi, and every pointer here stays null until it runs.
 * The children go left to right into one horizontal layout: the title label, an expanding spacer,
 * a sub-widget that groups the setup button, the download button and a divider, and then the four
 * window buttons. Each child has the bar or the sub-widget as its parent, so Qt deletes it along
 * with them.
 */
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QWidget>

namespace Ui {

// The title bar's form, written the way uic would generate it: every child with
// its object name, sizes and layout slot; texts stay empty (images and
// translations are set by the bar).
class D7XTitleBarWgClass
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* ObjLabelTitle = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QWidget* ObjWgControl = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QToolButton* ObjBtnSetup = nullptr;
    QPushButton* ObjBtnDownload = nullptr;
    QLabel* ObjLabelVerticalLine = nullptr;
    QPushButton* ObjBtnMinimized = nullptr;
    QPushButton* ObjBtnNormalized = nullptr;
    QPushButton* ObjBtnMaximized = nullptr;
    QPushButton* ObjBtnClosed = nullptr;

    void setupUi(QWidget* bar)
    {
        // A name the caller already set is kept; only an unnamed bar gets the form's name.
        if (bar->objectName().isEmpty())
            bar->setObjectName(QStringLiteral("D7XTitleBarWgClass"));
        bar->resize(744, 60);
        bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        bar->setWindowTitle(QStringLiteral("D7XTitleBarWg"));

        horizontalLayout = new QHBoxLayout(bar);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(16);
        // The margins, 15 + 15, around the 30-pixel spacer give the layout a 60-pixel height hint,
        // and the Fixed vertical policy holds the bar at that height.
        horizontalLayout->setContentsMargins(16, 15, 16, 15);

        ObjLabelTitle = new QLabel(bar);
        ObjLabelTitle->setObjectName(QStringLiteral("ObjLabelTitle"));
        ObjLabelTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ObjLabelTitle->setFixedSize(200, 24);
        horizontalLayout->addWidget(ObjLabelTitle);

        // This is the only item that stretches, so any extra width lands here; that keeps the
        // title at the left and everything after it at the right.
        horizontalSpacer = new QSpacerItem(40, 30, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);

        ObjWgControl = new QWidget(bar);
        ObjWgControl->setObjectName(QStringLiteral("ObjWgControl"));
        ObjWgControl->setMinimumSize(0, 20);
        // Height is capped at 24 to match the 24-pixel buttons; 16777215 is Qt's largest widget
        // size, which leaves the width free.
        ObjWgControl->setMaximumSize(16777215, 24);
        horizontalLayout_2 = new QHBoxLayout(ObjWgControl);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setSpacing(16);
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

        ObjBtnSetup = new QToolButton(ObjWgControl);
        ObjBtnSetup->setObjectName(QStringLiteral("ObjBtnSetup"));
        ObjBtnSetup->setFixedSize(24, 24);
        horizontalLayout_2->addWidget(ObjBtnSetup);

        ObjBtnDownload = new QPushButton(ObjWgControl);
        ObjBtnDownload->setObjectName(QStringLiteral("ObjBtnDownload"));
        ObjBtnDownload->setFixedSize(24, 24);
        horizontalLayout_2->addWidget(ObjBtnDownload);

        ObjLabelVerticalLine = new QLabel(ObjWgControl);
        ObjLabelVerticalLine->setObjectName(QStringLiteral("ObjLabelVerticalLine"));
        // A label with no text, 1 pixel wide and 18 high, that sits between the download button
        // and the window buttons.
        ObjLabelVerticalLine->setFixedSize(1, 18);
        ObjLabelVerticalLine->setAlignment(Qt::AlignCenter);
        horizontalLayout_2->addWidget(ObjLabelVerticalLine);

        horizontalLayout->addWidget(ObjWgControl);

        // Each call appends to the outer layout, so the buttons appear in this order from left to
        // right; the form adds both normalize and maximize and hides neither.
        ObjBtnMinimized = MakeWindowButton(bar, QStringLiteral("ObjBtnMinimized"));
        ObjBtnNormalized = MakeWindowButton(bar, QStringLiteral("ObjBtnNormalized"));
        ObjBtnMaximized = MakeWindowButton(bar, QStringLiteral("ObjBtnMaximized"));
        ObjBtnClosed = MakeWindowButton(bar, QStringLiteral("ObjBtnClosed"));
    }

private:
    // This appends to horizontalLayout, so it may run only after setupUi has created that layout.
    QPushButton* MakeWindowButton(QWidget* bar, const QString& name)
    {
        auto* button = new QPushButton(bar);
        button->setObjectName(name);
        button->setFixedSize(24, 24);
        horizontalLayout->addWidget(button);
        return button;
    }
};

} // namespace Ui
