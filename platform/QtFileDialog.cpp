#include "platform/QtFileDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>

namespace kp {
namespace {

// What Qt's Italian translation leaves in English: the type of a folder.
constexpr const char* kFolderKind = "Cartella";

// Qt's dialog shows the dates and sizes of files in the system's locale, and their types as the
// system's shared MIME database names them; the program speaks Italian whatever the locale, and
// names the kinds of file it knows for what they are.
class ItalianFileDetails : public QIdentityProxyModel {
  public:
    ItalianFileDetails(std::function<std::string(const std::string&)> fileKind, QObject* parent)
        : QIdentityProxyModel(parent), fileKind_(std::move(fileKind)) {}

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
            case kSizeColumn:
                if (files->isDir(file)) break;
                return italian_.formattedDataSize(files->size(file));
            case kTypeColumn:
                if (files->isDir(file)) return QString::fromUtf8(kFolderKind);
                if (fileKind_) return KindOf(*files, file);
                break;
            case kModifiedColumn:
                return italian_.toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

  private:
    // The columns of Qt's file system model.
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kModifiedColumn = 3;

    // The kind of a file as last read, with the size and time of change it had then.
    struct KnownKind {
        qint64 size = 0;
        QDateTime modified;
        QString kind;
    };

    // The view asks for a row's texts each time it paints it; the kind is read from the file's
    // first bytes once, and again only when the model sees the file changed, which spares the
    // disk (or a network folder) a read at every scroll.
    QString KindOf(const QFileSystemModel& files, const QModelIndex& file) const {
        const QString path = files.filePath(file);
        const qint64 size = files.size(file);
        const QDateTime modified = files.lastModified(file);
        auto known = known_.find(path);
        if (known != known_.end() && known->second.size == size && known->second.modified == modified)
            return known->second.kind;
        const QString kind = QString::fromStdString(fileKind_(path.toStdString()));
        known_.insert_or_assign(path, KnownKind{size, modified, kind});
        return kind;
    }

    std::function<std::string(const std::string&)> fileKind_;
    mutable std::unordered_map<QString, KnownKind> known_;
    QLocale italian_{QLocale::Italian, QLocale::Italy};
};

// As the list fills, the dialog grows until every column of the list shows whole, and stays within
// the screen's free area however large its texts are: a dialog taller or wider than the screen
// would hide its buttons. Where the screen is too narrow the columns scroll.
void FitToContentAndScreen(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view) {
        for (int column = 0; column < view->header()->count(); ++column) view->resizeColumnToContents(column);
    }
    const QRect screen =
        (dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QSize frame = dialog.frameGeometry().size() - dialog.size();
    const int lacking = view ? view->header()->length() - view->viewport()->width() : 0;
    const QSize wanted(dialog.width() + std::max(lacking, 0),
                       std::max(dialog.height(), dialog.sizeHint().height()));
    const QSize fitting = wanted.boundedTo(screen.size() - frame);
    dialog.setMinimumSize(dialog.minimumSize().boundedTo(fitting));
    if (fitting != dialog.size()) {
        // It grows about its centre.
        const QPoint centre = dialog.frameGeometry().center();
        dialog.resize(fitting);
        dialog.move(dialog.pos() + centre - dialog.frameGeometry().center());
    }
    const QRect placed = dialog.frameGeometry();
    const QPoint inside(std::clamp(placed.left(), screen.left(), screen.right() + 1 - placed.width()),
                        std::clamp(placed.top(), screen.top(), screen.bottom() + 1 - placed.height()));
    if (inside != placed.topLeft()) dialog.move(inside);
}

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
    dialog.setProxyModel(new ItalianFileDetails(settings.fileKind, &dialog));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Its layout would hold it to a minimum size larger than a small or scaled screen.
    dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    if (auto* files = dialog.findChild<QFileSystemModel*>()) {
        QObject::connect(files, &QAbstractItemModel::rowsInserted, &dialog,
                         [&dialog] { FitToContentAndScreen(dialog); });
        QObject::connect(files, &QAbstractItemModel::dataChanged, &dialog,
                         [&dialog] { FitToContentAndScreen(dialog); });
    }
    dialog.adjustSize();
    FitToContentAndScreen(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kp
