/*
 * Shows a message in a Qt box and returns once the user has closed it, with IconOf choosing the
 * icon for the style.
 */
#include "platform/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace kp {
namespace {

QMessageBox::Icon IconOf(MessageStyle style) {
    switch (style) {
        case MessageStyle::Critical:
            return QMessageBox::Critical;
        case MessageStyle::Information:
            return QMessageBox::Information;
        case MessageStyle::Plain:
            break;
    }
    // Plain ends here, and so would a number cast to MessageStyle that matches no case.
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBox::Show(const std::string& text, MessageStyle style,
                        const std::optional<std::string>& title) {
    // With no active window the parent is null and the box stands alone.
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(IconOf(style));
    box.setWindowTitle(QString::fromStdString(title.value_or(kApplicationTitle)));
    // Database texts may hold angle brackets: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace kp
