/*
 * Drives QtMessageBox and QtFileDialog through real Qt windows with nobody at the screen. Show and
 * ShowOpen block in a modal event loop, so each test first arms a timer with WhenShown and then
 * makes the blocking call. Inside that loop the timer finds the window, and the action reads or
 * sets what it needs and closes it. The checks on the local variables run once the call has
 * returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/QtFileDialog.h"
#include "platform/QtMessageBox.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

// Runs the action on the modal window of type T as soon as it is shown.
template <class T>
void WhenShown(std::function<void(T&)> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        // Another type of modal window, or none yet, leaves the timer running for the next try 10
        // ms later.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            // Stopped before the action runs, since an action that processes events itself would
            // otherwise be started again by the next tick.
            timer->stop();
            action(*window);
        }
    });
    timer->start(10);
}

QString ApplicationTitle() {
    return QString::fromStdString(test::Expected().Text("messages.application-title"));
}

struct MessageBoxCase {
    const char* name;
    MessageStyle style;
    std::optional<std::string> title;
    QMessageBox::Icon icon;
    QString shownTitle;
};

void PrintTo(const MessageBoxCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class QtMessageBoxTest : public ::testing::TestWithParam<MessageBoxCase> {};

TEST_P(QtMessageBoxTest, ShowsAModalBoxWithAnOkButton) {
    const MessageBoxCase& c = GetParam();
    QString text, title;
    // Starting values that no case expects, so a check cannot pass on a value the action never
    // set.
    QMessageBox::Icon icon = QMessageBox::Question;
    Qt::TextFormat format = Qt::AutoText;
    QList<QAbstractButton*> buttons;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        format = box.textFormat();
        buttons = box.buttons();
        // Clicking Ok ends the modal loop; without it Show would not return.
        box.button(QMessageBox::Ok)->click();
    });
    QtMessageBox().Show("Riga uno\r\n<b>Riga</b> due", c.style, c.title);
    EXPECT_EQ(text, QStringLiteral("Riga uno\r\n<b>Riga</b> due"));
    EXPECT_EQ(title, c.shownTitle);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(format, Qt::PlainText);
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
        // QFileDialog makes accept protected while QDialog has it public; the cast gets past that,
        // and the virtual call still runs QFileDialog's own version.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(QtFileDialog().ShowOpen(settings), folder.File("archivio.mdb"));
    EXPECT_EQ(title, QStringLiteral("Seleziona l'archivio"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Archivio Karteon (*.mdb)")});
    EXPECT_EQ(directory, QString::fromStdString(folder.Path().string()));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

// Under LANG=C the system's locale is not Italian; the dialog's dates and sizes still are.
TEST_F(QtFileDialogTest, ShowsDatesAndSizesInItalian) {
    ASSERT_STREQ(std::getenv("LANG"), "C") << "this test runs under LANG=C";
    // 1536 bytes are 1.5 times 1024, hence the expected 1,50 KiB with a decimal comma. This
    // replaces the one byte written by SetUp and must come before the time stamp is set, as a
    // later write would change it.
    std::ofstream(folder.File("archivio.mdb")) << std::string(1536, 'x');
    const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7));
    {
        QFile file(QString::fromStdString(folder.File("archivio.mdb")));
        // ReadWrite keeps the content, and setFileTime needs an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QString date, size;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QModelIndex row;
        QDeadlineTimer deadline(5000);
        // The file system model gathers its entries in another thread, so rows turn up only while
        // events are processed. The search gives up after 5 seconds; date and size then stay empty
        // and the checks fail instead of the test hanging.
        while (view && !row.isValid() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(view->rootIndex()); ++i) {
                QModelIndex name = model->index(i, 0, view->rootIndex());
                if (name.data().toString() == QStringLiteral("archivio.mdb")) row = name;
            }
        }
        if (row.isValid()) {
            size = row.siblingAtColumn(1).data().toString();
            date = row.siblingAtColumn(3).data().toString();
        }
        // Outside the condition, so the dialog closes even when the row was not found.
        dialog.reject();
    });
    QtFileDialog().ShowOpen(settings);
    EXPECT_EQ(date.toStdString(), "05/03/24 14:07");
    EXPECT_EQ(size.toStdString(), "1,50 KiB");
}

TEST_F(QtFileDialogTest, CancelGivesNoFile) {
    WhenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(QtFileDialog().ShowOpen(settings), std::nullopt);
}

}  // namespace
}  // namespace kp

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the QApplication is built, so the variable has to be set
    // before; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
