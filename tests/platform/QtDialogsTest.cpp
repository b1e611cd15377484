/*
 * Opens the program's real Qt message box and file dialog on an offscreen screen and checks what
 * they show and return. Showing a dialog blocks until it closes, so each test first calls
 * WhenShown, whose timer fires inside the dialog's own event loop. The action run there reads the
 * window into the test's local variables and then closes it. The checks follow once the blocking
 * call has returned. The file dialog fills its list in the background, so actions that need rows
 * keep processing events up to a deadline.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/ItalianQtTexts.h"
#include "platform/QtFileDialog.h"
#include "platform/QtMessageBox.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

using test::PrintTo;

// Runs the action on the modal window of type T as soon as it is shown.
template <class T>
void WhenShown(std::function<void(T&)> action) {
    // Belongs to the application, because this function returns before the dialog is even opened.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        // The cast gives null while no modal window is up or when it is of another type, and the
        // timer simply tries again 10 ms later.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            // Stopped before the action runs: an action may process events while it waits for
            // rows, and a running timer would then start the same action again inside itself.
            timer->stop();
            // The action must close the window, or the call that shows it does not return. Its
            // references to the test's variables stay valid because the test is waiting in that
            // call.
            action(*window);
        }
    });
    timer->start(10);
}

QString ApplicationTitle() {
    return QString::fromStdString(test::Expected().Text("messages.application-title"));
}

// title is what the caller passes and shownTitle what the window must bear; without a title the
// box takes the application's.
struct MessageBoxCase {
    const char* name;
    MessageStyle style;
    std::optional<std::string> title;
    QMessageBox::Icon icon;
    QString shownTitle;
};

class QtMessageBoxTest : public ::testing::TestWithParam<MessageBoxCase> {};

TEST_P(QtMessageBoxTest, ShowsAModalBoxWithAnOkButton) {
    const MessageBoxCase& c = GetParam();
    QString text, title;
    // Starts as an icon that none of the cases expects, and the format below likewise, so a box
    // that was never inspected fails the checks.
    QMessageBox::Icon icon = QMessageBox::Question;
    Qt::TextFormat format = Qt::AutoText;
    QList<QAbstractButton*> buttons;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        // Everything is copied out before the click, which closes the box.
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        format = box.textFormat();
        buttons = box.buttons();
        box.button(QMessageBox::Ok)->click();
    });
    // The text holds markup and a CRLF on purpose: as plain text the tags must be shown as typed,
    // and the line break must come through unchanged.
    QtMessageBox().Show("Riga uno\r\n<b>Riga</b> due", c.style, c.title);
    EXPECT_EQ(text, QStringLiteral("Riga uno\r\n<b>Riga</b> due"));
    EXPECT_EQ(title, c.shownTitle);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(format, Qt::PlainText);
    // Only the count is used; the buttons need not outlive their box.
    EXPECT_EQ(buttons.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, QtMessageBoxTest,
    ::testing::Values(MessageBoxCase{"Plain", MessageStyle::Plain, std::nullopt, QMessageBox::NoIcon,
                                     ApplicationTitle()},
                      MessageBoxCase{"Critical", MessageStyle::Critical, "Archivio non valido",
                                     QMessageBox::Critical, QStringLiteral("Archivio non valido")},
                      MessageBoxCase{"Information", MessageStyle::Information, std::nullopt,
                                     QMessageBox::Information, ApplicationTitle()}),
    test::CaseName());

// GoogleTest builds a new fixture for every test, so a test may change the settings or the file
// without affecting the others.
class QtFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(folder.File("archivio.mdb")) << "x";
        settings.title = "Seleziona l'archivio";
        settings.filterDescription = "Archivio Karteon";
        settings.filterPattern = "*.mdb";
        settings.initialFolder = folder.Path().string();
        settings.fileMustExist = true;
    }

    test::TemporaryFolder folder;
    FileOpenDialogSettings settings;
};

TEST_F(QtFileDialogTest, ReturnsTheChosenFile) {
    QString title;
    QStringList filters;
    QString directory;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        filters = dialog.nameFilters();
        directory = dialog.directory().absolutePath();
        mode = dialog.fileMode();
        dialog.selectFile(QString::fromStdString(folder.File("archivio.mdb")));
        // accept is protected in QFileDialog but public in QDialog, so the call goes through the
        // base; being virtual, it still runs the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(QtFileDialog().ShowOpen(settings), folder.File("archivio.mdb"));
    EXPECT_EQ(title, QStringLiteral("Seleziona l'archivio"));
    // The filter is put together as the description followed by the pattern in brackets.
    EXPECT_EQ(filters, QStringList{QStringLiteral("Archivio Karteon (*.mdb)")});
    EXPECT_EQ(directory, QString::fromStdString(folder.Path().string()));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

// Under LANG=C the system's locale is not Italian; the dialog's dates and sizes still are.
TEST_F(QtFileDialogTest, ShowsDatesAndSizesInItalian) {
    // Under an Italian locale the test would pass even if the dialog took its formats from the
    // system, so it insists on LANG=C.
    ASSERT_STREQ(std::getenv("LANG"), "C") << "this test runs under LANG=C";
    // 1536 bytes are exactly 1.5 KiB, which shows the Italian decimal comma in "1,50 KiB".
    std::ofstream(folder.File("archivio.mdb")) << std::string(1536, 'x');
    const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7));
    {
        // The time is set after the contents, since writing would change it again. The file must
        // be open for setFileTime, and the block closes it before the dialog reads it.
        QFile file(QString::fromStdString(folder.File("archivio.mdb")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QString date, size;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QModelIndex row;
        QDeadlineTimer deadline(5000);
        // The model lists the folder in the background and needs events to be processed before
        // rows appear, so the search starts over on every round, for 5 seconds at most.
        while (view && !row.isValid() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(view->rootIndex()); ++i) {
                QModelIndex name = model->index(i, 0, view->rootIndex());
                if (name.data().toString() == QStringLiteral("archivio.mdb")) row = name;
            }
        }
        if (row.isValid()) {
            // Column 1 holds the size and column 3 the date of change. If no row was found, both
            // strings stay empty and the checks fail.
            size = row.siblingAtColumn(1).data().toString();
            date = row.siblingAtColumn(3).data().toString();
        }
        dialog.reject();
    });
    QtFileDialog().ShowOpen(settings);
    EXPECT_EQ(date.toStdString(), "05/03/24 14:07");
    EXPECT_EQ(size.toStdString(), "1,50 KiB");
}

// Every text the dialog shows, by where it stands: labels, buttons, the tool buttons' tips, the
// list's column headers and the types it gives a folder and a file.
std::vector<std::string> ShownTexts(QFileDialog& dialog, const QString& fileName) {
    std::vector<std::string> texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // Hidden or empty labels are left out, as the user sees nothing of them.
        if (label->isVisible() && !label->text().isEmpty())
            texts.push_back("label " + label->text().toStdString());
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        if (!button->text().isEmpty()) texts.push_back("button " + button->text().toStdString());
        // A button can give two entries, its text and its tip; a tool button showing just an icon
        // is known by its tip.
        if (!button->toolTip().isEmpty()) texts.push_back("tip " + button->toolTip().toStdString());
    }
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(view->rootIndex()); ++column)
        texts.push_back("column " + model->headerData(column, Qt::Horizontal).toString().toStdString());
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex name = model->index(row, 0, view->rootIndex());
        // Only the two entries the test made are described, so other rows cannot change the
        // result.
        if (name.data().toString() == fileName || name.data().toString() == QStringLiteral("cartella"))
            texts.push_back("type of " + name.data().toString().toStdString() + " " +
                            name.siblingAtColumn(2).data().toString().toStdString());
    }
    // Sorted because the order in which Qt finds child widgets is no part of what is checked.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The rows of the list once the dialog has listed its folder.
bool ListsRows(QFileDialog& dialog, int rows) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QDeadlineTimer deadline(5000);
    // Rows arrive while events are processed; the loop ends at the wanted number or after 5
    // seconds, and a dialog without the view gives false at once.
    while (view && view->model()->rowCount(view->rootIndex()) < rows && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more round handles what the arrival of the last rows has set off.
    QCoreApplication::processEvents();
    return view && view->model()->rowCount(view->rootIndex()) >= rows;
}

// Under LANG=C, with Qt's Italian texts as the wizard loads them, every word of the dialog is
// Italian, and the type of a file is the kind the caller names.
TEST_F(QtFileDialogTest, SpeaksItalianAndNamesTheKindOfEachFile) {
    ASSERT_STREQ(std::getenv("LANG"), "C") << "this test runs under LANG=C";
    // Made before the dialog and kept to the end of the test, so the texts are in place while the
    // dialog is built and shown.
    const ItalianQtTexts italian;
    std::filesystem::create_directory(folder.File("cartella"));
    // Gives each file a kind that contains its own name, which shows that the callback's answer is
    // displayed. Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is
    // kept.
    settings.fileKind = [](const std::string& path) { return "tipo di " + path.substr(path.rfind('/') + 1); };
    std::vector<std::string> shown;
    bool listed = false;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        // Two rows are awaited, the file and the folder cartella, as the types of both are among
        // the expected texts.
        listed = ListsRows(dialog, 2);
        shown = ShownTexts(dialog, QStringLiteral("archivio.mdb"));
        dialog.reject();
    });
    QtFileDialog().ShowOpen(settings);
    ASSERT_TRUE(listed) << "the dialog listed its folder within 5 seconds";
    const std::vector<std::string> expected{
        "button &Apri",
        "button Annulla",
        "column Data di modifica",
        "column Dimensione",
        "column Nome",
        "column Tipo",
        "label Cerca in:",
        "label File di tipo:",
        "label &Nome del file:",
        "tip Crea nuova cartella",
        "tip Indietro",
        "tip Cartella superiore",
        "tip Vista a elenco",
        "tip Vista dettagliata",
        "tip Vai avanti",
        "type of archivio.mdb tipo di archivio.mdb",
        "type of cartella " + test::Expected().Text("dialog.kind.folder")};
    // Sorted the same way as ShownTexts sorts, so the table above may stand in any order.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shown, sorted);
}

// The view asks for a row's type each time it paints it; a file's first bytes are read once, and
// again only once the file has changed.
TEST_F(QtFileDialogTest, ReadsTheKindOfAFileOnceUntilItChanges) {
    // Counts the calls by path; the test reads the count for the archive inside the dialog, before
    // and after the change.
    std::map<std::string, int> reads;
    settings.fileKind = [&](const std::string& path) {
        ++reads[path];
        return std::string("Archivio Karteon Plus");
    };
    const std::string archive = folder.File("archivio.mdb");
    int readsBeforeChange = 0, readsAfterChange = 0;
    bool listed = false, changeSeen = false;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        listed = ListsRows(dialog, 1);
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        // Row 0 is the archive, the only entry in the folder at this point.
        const QModelIndex type = view->model()->index(0, 2, view->rootIndex());
        // Painting may already have asked for the kind; whether it did or not, twenty more
        // requests must leave the count at 1.
        for (int request = 0; request < 20; ++request) type.data();
        readsBeforeChange = reads[archive];
        // Builds a new index on every call, because replacing the file may change the model's
        // rows, and an index held from before could then be invalid.
        const auto column = [&](int number) { return view->model()->index(0, number, view->rootIndex()); };
        const QString sizeBefore = column(1).data().toString();
        // Replaced whole, as a program saving a file does: the folder's watch sees it.
        std::ofstream(folder.File("archivio.tmp")) << "more bytes";
        // The file grows from 1 byte to 10, so its size text changes, which is the sign the loop
        // below waits for.
        std::filesystem::rename(folder.File("archivio.tmp"), archive);
        QDeadlineTimer deadline(5000);
        while (!changeSeen && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The kind is asked for again only after the new size shows, when the model is known
            // to have noticed the change.
            changeSeen = column(1).data().toString() != sizeBefore;
        }
        for (int request = 0; request < 20; ++request) column(2).data();
        readsAfterChange = reads[archive];
        dialog.reject();
    });
    QtFileDialog().ShowOpen(settings);
    ASSERT_TRUE(listed) << "the dialog listed its folder within 5 seconds";
    ASSERT_TRUE(changeSeen) << "the dialog saw the file grow within 5 seconds";
    EXPECT_EQ(readsBeforeChange, 1);
    // The count runs on from before: one read of the old file and one of the new.
    EXPECT_EQ(readsAfterChange, 2);
}

// The dialog shows every column of its list whole, and stays within the screen, its buttons in
// reach, however small or scaled the screen (the suite runs again at QT_SCALE_FACTOR=2).
TEST_F(QtFileDialogTest, ShowsItsColumnsWholeWithinTheScreen) {
    const ItalianQtTexts italian;
    // A long name makes the first column need more room than its heading does.
    std::filesystem::create_directory(folder.File("una cartella dal nome piuttosto lungo"));
    settings.fileKind = [](const std::string&) { return std::string("Archivio Karteon Plus"); };
    bool listed = false;
    QRect screen, frame, open, cancel;
    std::vector<std::pair<int, int>> columns;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        listed = ListsRows(dialog, 2);
        screen = dialog.screen()->availableGeometry();
        frame = dialog.frameGeometry();
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            // Put into screen coordinates, so that it can be compared with the screen's area. The
            // button whose text contains Apri is the open button and any other push button counts
            // as cancel, so this expects the dialog to have just these two.
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            (button->text().contains(QStringLiteral("Apri")) ? open : cancel) = global;
        }
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        for (int column = 0; column < view->header()->count(); ++column) {
            // The width a column needs is the largest of its heading's and all its cells'
            // preferred widths; a column as wide as that cuts nothing off.
            int needed = view->header()->sectionSizeHint(column);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                needed = std::max(
                    needed,
                    view->sizeHintForIndex(view->model()->index(row, column, view->rootIndex())).width());
            columns.emplace_back(view->columnWidth(column), needed);
        }
        dialog.reject();
    });
    QtFileDialog().ShowOpen(settings);
    ASSERT_TRUE(listed) << "the dialog listed its folder within 5 seconds";
    // The frame includes the window's borders, and the available area leaves out what the desktop
    // keeps for itself, so the whole window has to fit.
    EXPECT_TRUE(screen.contains(frame)) << "screen " << screen.width() << "x" << screen.height()
                                        << ", dialog " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(screen.contains(open) && screen.contains(cancel));
    for (const auto& [width, needed] : columns) EXPECT_GE(width, needed);
}

TEST_F(QtFileDialogTest, CancelGivesNoFile) {
    WhenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    // Closing without a choice gives no value at all, not an empty path.
    EXPECT_EQ(QtFileDialog().ShowOpen(settings), std::nullopt);
}

}  // namespace
}  // namespace kp

int main(int argc, char** argv) {
    // Must be set before the QApplication is made, which picks its platform on construction;
    // offscreen lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living QApplication, so it is made before the tests run and lasts until they
    // have ended.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
