#include "platform/QtFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace kp {
namespace {

// Qt's dialog shows the dates and sizes of files in the system's locale; the program speaks
// Italian whatever the locale.
class ItalianFileDetails : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
            case kSizeColumn:
                if (files->isDir(file)) break;
                return italian_.formattedDataSize(files->size(file));
            case kModifiedColumn:
                return italian_.toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

  private:
    // The columns of Qt's file system model.
    static constexpr int kSizeColumn = 1;
    static constexpr int kModifiedColumn = 3;

    QLocale italian_{QLocale::Italian, QLocale::Italy};
};

}  // namespace

std::optional<std::string> QtFileDialog::ShowOpen(const FileOpenDialogSettings& settings) {
    QString filter = QString::fromStdString(settings.filterDescription + " (" + settings.filterPattern + ")");
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(settings.title),
                       QString::fromStdString(settings.initialFolder), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's own dialog speaks the program's language (a desktop's native one follows the
    // system's) and can be driven headless.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ItalianFileDetails(&dialog));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kp
