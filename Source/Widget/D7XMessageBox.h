#pragma once

#include <QMessageBox>
#include <QString>

// A modal message box without a parent window, as the companion programs show
// them. Its text is plain text: what it says is shown as it is, markup too. It
// is always shown; where no person sits in front of it (tests,
// unattended demos) the environment may answer it:
//   D7X_MESSAGE_BOX_ANSWERS  buttons to click, one per box in order, separated
//                            by "," ("Yes", "No", "Ok"); a box past the list is
//                            answered with its escape button
//   D7X_MESSAGE_BOX_HOLD     a file: each box waits for it to exist before it is
//                            answered (a test holds a box open meanwhile)
//   D7X_MESSAGE_BOX_LOG      a file each box appends "shown|icon|title|text" to
//                            when it appears (the text as the box shows it) and
//                            "answered|<button>" to when answered
//   D7X_SCREENSHOT_DIR       each answered box is also saved there as a PNG
// Without D7X_MESSAGE_BOX_ANSWERS a person answers.
namespace D7XMessageBox {

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons);

} // namespace D7XMessageBox
