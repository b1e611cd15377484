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
    // Without a window system there is no native dialog: Qt's own one can be driven headless.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kp
