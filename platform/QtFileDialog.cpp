#include "platform/QtFileDialog.h"

#include <QApplication>
#include <QFileDialog>

namespace kp {

std::optional<std::string> QtFileDialog::ShowOpen(const FileOpenDialogSettings& settings) {
    QString filter = QString::fromStdString(settings.filterDescription + " (" + settings.filterPattern + ")");
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(settings.title),
                       QString::fromStdString(settings.initialFolder), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's own dialog speaks the program's language (a desktop's native one follows the
    // system's) and can be driven headless.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kp
