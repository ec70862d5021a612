#include "Source/Widget/D7XMessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>

#include <atomic>

namespace D7XMessageBox {
namespace {

std::atomic<int> g_shown{0};

const char* IconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Question:
        return "question";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Information:
        return "information";
    default:
        return "none";
    }
}

void AppendToLog(const QString& line)
{
    const QString path = qEnvironmentVariable("D7X_MESSAGE_BOX_LOG");
    if (path.isEmpty())
        return;
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString flat = line;
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        log.write(flat.toUtf8() + '\n');
    }
}

QString NameOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return QStringLiteral("Yes");
    case QMessageBox::No:
        return QStringLiteral("No");
    case QMessageBox::Ok:
        return QStringLiteral("Ok");
    default:
        return QStringLiteral("none");
    }
}

QMessageBox::StandardButton ButtonNamed(const QString& name)
{
    if (name.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        return QMessageBox::Yes;
    if (name.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0)
        return QMessageBox::No;
    if (name.compare(QLatin1String("Ok"), Qt::CaseInsensitive) == 0)
        return QMessageBox::Ok;
    return QMessageBox::NoButton;
}

// Answers the box once it is up and the hold file (when named) exists.
void AnswerWhenAllowed(QMessageBox* box, QMessageBox::StandardButton answer)
{
    const QString hold = qEnvironmentVariable("D7X_MESSAGE_BOX_HOLD");
    if (!box->isVisible() || (!hold.isEmpty() && !QFileInfo::exists(hold))) {
        QTimer::singleShot(20, box, [box, answer] { AnswerWhenAllowed(box, answer); });
        return;
    }
    const QString shots = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        box->grab().save(QStringLiteral("%1/message-box-%2-%3.png").arg(shots).arg(QCoreApplication::applicationPid()).arg(g_shown.load()));
    QAbstractButton* button = box->button(answer);
    if (!button)
        button = box->escapeButton();
    AppendToLog(QStringLiteral("answered|%1").arg(NameOf(button ? box->standardButton(button) : QMessageBox::NoButton)));
    if (button)
        button->click();
    else
        box->done(QMessageBox::NoButton);
}

// The text as the box's label shows it: a label that took its text as rich
// text shows the document's words, not the markup.
QString DisplayedText(const QMessageBox& box)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return box.text();
    const Qt::TextFormat format = label->textFormat();
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons)
{
    // Named before its buttons exist: a button is styled as it is made, and the
    // kit's style sheet colours the box by this name.
    QMessageBox box;
    box.setObjectName(QStringLiteral("D7XMessageBoxClass"));
    box.setIcon(icon);
    box.setWindowTitle(title);
    // The texts carry names from outside (a game's display name): markup in
    // them must show as the characters it is, never rewrite the question.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(buttons);
    const int index = g_shown.fetch_add(1);
    AppendToLog(QStringLiteral("shown|%1|%2|%3").arg(QString::fromLatin1(IconName(icon)), title, DisplayedText(box)));
    if (qEnvironmentVariableIsSet("D7X_MESSAGE_BOX_ANSWERS")) {
        const QStringList answers = qEnvironmentVariable("D7X_MESSAGE_BOX_ANSWERS").split(QLatin1Char(','));
        const QMessageBox::StandardButton answer =
            index < answers.size() ? ButtonNamed(answers[index].trimmed()) : QMessageBox::NoButton;
        QTimer::singleShot(0, &box, [&box, answer] { AnswerWhenAllowed(&box, answer); });
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace D7XMessageBox
