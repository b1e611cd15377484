/*
 * Tests the wizard page on which the user picks the archive, without the host window around it.
 * PageUnderTest plays the wizard's part: it fills a bag with a path and in-memory settings, hands
 * it to the page, and asks for moves through RequestChangeStep. The page answers by its Cancel
 * flag, by messages that are recorded, and by the ArchiveAccess it leaves in the bag under "auth".
 * Browsing goes through a scripted dialog, which gives prepared answers and keeps the settings it
 * was opened with. Tests that depend on HOME or the current folder change them for the one call
 * and put them back before checking.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/ArchiveAccess.h"
#include "platform/FileSystem.h"
#include "selection/cnSelectDB.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/JetSamples.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/wizard/WizardTestSupport.h"

using namespace kp;
using OptionalText = std::optional<std::string>;
// Registers the type for test tables, so that a row can tell "no value" from an empty text. It has
// to stand at global scope.
Q_DECLARE_METATYPE(OptionalText)
using MakeFile = std::function<std::string(const kp::test::TemporaryFolder&)>;
// Lets a row carry a function in place of a path. The file is then made when the row runs, inside
// that row's own temporary folder.
Q_DECLARE_METATYPE(MakeFile)

namespace {

std::string Written(const char* name) {
    return test::Expected().Text(name);
}

// The page with its bag, loaded as the wizard would load it.
struct PageUnderTest {
    // The bag is complete before the page receives it, because the prefill is expected to be in
    // the box as soon as the constructor is done. A path given as empty text is still put in the
    // bag, while a missing one leaves the item out.
    explicit PageUnderTest(const OptionalText& bagPath = {}, const OptionalText& settingsPath = {}) {
        if (bagPath) bag->SetItem("DBPath", Variant(*bagPath));
        if (settingsPath) settings->values[{"General", "DBPath"}] = *settingsPath;
        bag->SetObject<Settings>("Reg", settings);
        page.SetWizardData(bag);
        page.show();
    }

    QLineEdit* PathBox() const { return page.findChild<QLineEdit*>(QStringLiteral("txtDBPath")); }
    QPushButton* BrowseButton() const { return page.findChild<QPushButton*>(QStringLiteral("cmdSfoglia")); }
    QLabel* Label(int index) const { return page.findChild<QLabel*>(QStringLiteral("lblStep%1").arg(index)); }
    std::string Path() const { return PathBox()->text().toStdString(); }
    // Asks for a move as the wizard does; true when the page accepted it.
    bool Move(std::int32_t eDirection) {
        // Starts as false, so a page that leaves the flag alone accepts the move.
        bool Cancel = false;
        page.RequestChangeStep(eDirection, Cancel);
        return !Cancel;
    }
    std::shared_ptr<ArchiveAccess> Auth() const { return bag->Object<ArchiveAccess>("auth"); }

    // The page is declared last because it is built from the message box and the dialog. They must
    // exist before it and outlive it, and the members are destroyed in reverse order.
    test::RecordingMessageBox messages;
    test::ScriptedFileDialog dialog;
    std::shared_ptr<WizardData> bag = std::make_shared<WizardData>();
    std::shared_ptr<test::MemorySettings> settings = std::make_shared<test::MemorySettings>();
    cnSelectDB page{messages, dialog};
};

}  // namespace

class SelectionPageTest : public QObject {
    Q_OBJECT

  private slots:
    void controlsAsDesigned_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("takesFocus");
        // The box covers the columns 0 to 240 and the button starts at 240, so the two share one
        // column and leave no gap.
        QTest::newRow("path box") << "QLineEdit"
                                  << "txtDBPath" << QRect(0, 110, 241, 21) << "" << true;
        QTest::newRow("browse button") << "QPushButton"
                                       << "cmdSfoglia" << QRect(240, 108, 45, 21)
                                       << QString::fromStdString(Written("page.browse-button")) << true;
        QTest::newRow("path caption") << "QLabel"
                                      << "lblStep1" << QRect(0, 62, 264, 27)
                                      << QString::fromStdString(Written("page.path-caption")) << false;
        QTest::newRow("instructions") << "QLabel"
                                      << "lblStep0" << QRect(0, 0, 312, 59)
                                      << QString::fromStdString(Written("page.instructions")) << false;
    }
    void controlsAsDesigned() {
        QFETCH(QString, name);
        PageUnderTest page;
        QCOMPARE(page.page.size(), QSize(312, 182));
        QWidget* control = page.page.findChild<QWidget*>(name);
        // Stops the test here when the name is unknown, since the checks below use the pointer.
        QVERIFY(control != nullptr);
        // This is the exact class name, so a control of a derived class with its own meta-object
        // would not match.
        QTEST(QString::fromUtf8(control->metaObject()->className()), "kind");
        QTEST(control->geometry(), "geometry");
        // Read as a property, because the line edit, the button and the labels have no common base
        // class with a text() method.
        QTEST(test::ShownCaption(control->property("text").toString()), "text");
        QTEST(control->focusPolicy() != Qt::NoFocus, "takesFocus");
    }

    void altAndSPressesTheBrowseButton() {
        PageUnderTest page;
        // A scripted cancel: the test only needs to see that the dialog was opened, and the box
        // stays as it is.
        page.dialog.answers = {std::nullopt};
        // Shortcuts reach only the active window, so without this the key sequence could be lost.
        QApplication::setActiveWindow(&page.page);
        // The key comes from the ampersand in the button's text, so this also ties the caption to
        // its documented shortcut.
        QCOMPARE(QKeySequence::mnemonic(page.BrowseButton()->text()).toString().toStdString(),
                 Written("page.browse-button.key"));
        QTest::keySequence(&page.page, QKeySequence::mnemonic(page.BrowseButton()->text()));
        // The button shows itself pressed for a moment before it clicks.
        QTRY_COMPARE(page.dialog.shownWith.size(), std::size_t(1));
    }

    void focusStartsInThePathBoxThenTheButton() {
        PageUnderTest page;
        QCOMPARE(page.page.focusProxy(), page.PathBox());
        // The Tab key follows this chain, so from the box it goes straight to the button.
        QCOMPARE(page.PathBox()->nextInFocusChain(), page.BrowseButton());
    }

    void pathBoxIsBoundToDBPath() {
        PageUnderTest page;
        QCOMPARE(page.PathBox()->property(kWizardDataKeyProperty).toString(), QStringLiteral("DBPath"));
        // 32767 is QLineEdit's default limit, and a longer text would be cut off. The page must
        // have raised it.
        QVERIFY(page.PathBox()->maxLength() > 32767);
        QVERIFY(!page.PathBox()->isReadOnly());
    }

    // The order of preference is the bag, then the settings, then an empty box. An empty text in
    // the bag counts as no path, so the settings win in the last row. The paths need not exist,
    // since the prefill is not checked.
    void prefill_data() {
        QTest::addColumn<OptionalText>("bagPath");
        QTest::addColumn<OptionalText>("settingsPath");
        QTest::addColumn<std::string>("shown");
        QTest::newRow("neither") << OptionalText() << OptionalText() << std::string();
        QTest::newRow("settings only, a file that does not exist")
            << OptionalText() << OptionalText("/archivi/non esiste.mdb")
            << std::string("/archivi/non esiste.mdb");
        QTest::newRow("bag only") << OptionalText("/archivi/dal bag.mdb") << OptionalText()
                                  << std::string("/archivi/dal bag.mdb");
        QTest::newRow("both: the bag wins")
            << OptionalText("/archivi/dal bag.mdb") << OptionalText("/archivi/registro.mdb")
            << std::string("/archivi/dal bag.mdb");
        QTest::newRow("empty text in the bag") << OptionalText("") << OptionalText("/archivi/registro.mdb")
                                               << std::string("/archivi/registro.mdb");
    }
    void prefill() {
        QFETCH(OptionalText, bagPath);
        QFETCH(OptionalText, settingsPath);
        PageUnderTest page(bagPath, settingsPath);
        QTEST(page.Path(), "shown");
        QVERIFY(page.messages.shown.empty());
    }

    // The narrower size of 200 is less than the button's right edge at 285, which shows that the
    // other controls keep their place even when they no longer fit.
    void resizeStretchesOnlyTheInstructions_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wider") << QSize(500, 300);
        QTest::newRow("narrower") << QSize(200, 150);
    }
    void resizeStretchesOnlyTheInstructions() {
        QFETCH(QSize, size);
        PageUnderTest page;
        page.page.resize(size);
        // Only the width follows the page. The height stays at 59, so the caption below is never
        // covered.
        QCOMPARE(page.Label(0)->geometry(), QRect(0, 0, size.width(), 59));
        QCOMPARE(page.Label(1)->geometry(), QRect(0, 62, 264, 27));
        QCOMPARE(page.PathBox()->geometry(), QRect(0, 110, 241, 21));
        QCOMPARE(page.BrowseButton()->geometry(), QRect(240, 108, 45, 21));
    }

    // "answered" tells a cancel from a failure. With true, the dialog returns "answer", and no
    // value there means the user cancelled and the box keeps its text. With false, no answer is
    // prepared, the dialog fails, and the box ends up empty.
    void browse_data() {
        QTest::addColumn<std::string>("before");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<OptionalText>("answer");
        QTest::addColumn<std::string>("after");
        QTest::newRow("cancelled, empty box") << std::string() << true << OptionalText() << std::string();
        QTest::newRow("cancelled, a path in the box")
            << std::string("/altrove/dati.mdb") << true << OptionalText() << std::string("/altrove/dati.mdb");
        QTest::newRow("chosen") << std::string("/altrove/dati.mdb") << true << OptionalText("/DB/scelto.mdb")
                                << std::string("/DB/scelto.mdb");
        QTest::newRow("dialog failed")
            << std::string("/altrove/dati.mdb") << false << OptionalText() << std::string();
    }
    void browse() {
        QFETCH(std::string, before);
        QFETCH(bool, answered);
        QFETCH(OptionalText, answer);
        test::TemporaryFolder home;
        const QByteArray ownHome = qgetenv("HOME");
        // The user's home is the last choice for the start folder, so it points at an empty
        // temporary folder while the dialog opens.
        qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
        PageUnderTest page;
        page.PathBox()->setText(QString::fromStdString(before));
        if (answered) page.dialog.answers.push_back(answer);
        page.BrowseButton()->click();
        // Put back before the first check, because a failed check returns from the test at once
        // and would leave the later tests with the wrong home.
        qputenv("HOME", ownHome);
        QTEST(page.Path(), "after");
        QCOMPARE(page.dialog.shownWith.size(), std::size_t{1});
        const FileOpenDialogSettings& shown = page.dialog.shownWith[0];
        QCOMPARE(shown.title, Written("dialog.title"));
        QCOMPARE(shown.filterDescription, Written("dialog.filter-description"));
        QCOMPARE(shown.filterPattern, Written("dialog.filter-pattern"));
        QVERIFY(shown.fileMustExist);
        QVERIFY(shown.hideReadOnly);
        // The folder DB beside the program's folder when there is one; the folder of the path in
        // the box does not exist, so otherwise the user's home.
        if (QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../DB")).exists()) {
            // The path is compared as text, so the "/../" and the closing slash belong to the
            // expected result.
            QCOMPARE(shown.initialFolder, ApplicationFolder() + "/../DB/");
        } else {
            QCOMPARE(shown.initialFolder, home.Path().string());
        }
        QVERIFY(page.messages.shown.empty());
    }

    // The dialog the page opens names each file by what its bytes say it is; files made by plain
    // SQLite, by Access and by hand.
    void browseNamesTheKindOfEachFile_data() {
        // Most of the files end in .mdb whatever they hold, so a kind taken from the name would
        // fail here.
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<MakeFile>("make");
        QTest::newRow("archive") << Written("dialog.kind.archive")
                                 << MakeFile([](const test::TemporaryFolder& folder) {
                                        const std::string path = folder.File("archivio.mdb");
                                        // This file has both the application id and an
                                        // ARCHIVE_INFO table. The file altro.mdb further down has
                                        // neither and must be named as plain SQLite.
                                        test::RunPlainSqlite(path,
                                                             "PRAGMA application_id = 1263553621; "
                                                             "CREATE TABLE ARCHIVE_INFO (cod TEXT)");
                                        return path;
                                    });
        QTest::newRow("Jet 3") << Written("dialog.kind.access") << MakeFile([](const test::TemporaryFolder&) {
            return test::JetSample("nwind.mdb");
        });
        QTest::newRow("ACE") << Written("dialog.kind.access") << MakeFile([](const test::TemporaryFolder&) {
            return test::JetSample("ASampleDatabase.accdb");
        });
        QTest::newRow("another program's SQLite")
            << Written("dialog.kind.sqlite") << MakeFile([](const test::TemporaryFolder& folder) {
                   const std::string path = folder.File("altro.mdb");
                   test::RunPlainSqlite(path, "CREATE TABLE t (a)");
                   return path;
               });
        QTest::newRow("text") << Written("dialog.kind.other")
                              << MakeFile([](const test::TemporaryFolder& folder) {
                                     test::WriteFile(folder.File("nota.mdb"), std::string(200, 'x'));
                                     return folder.File("nota.mdb");
                                 });
        QTest::newRow("empty") << Written("dialog.kind.other")
                               << MakeFile([](const test::TemporaryFolder& folder) {
                                      test::WriteFile(folder.File("vuoto.mdb"), "");
                                      return folder.File("vuoto.mdb");
                                  });
        QTest::newRow("pipe, never opened for a wait")
            << Written("dialog.kind.other") << MakeFile([](const test::TemporaryFolder& folder) {
                   // Opening a pipe for reading normally waits until someone opens it for writing.
                   // Nobody does here, so a page that opened it that way would hang the test.
                   mkfifo(folder.File("pipe.mdb").c_str(), 0600);
                   return folder.File("pipe.mdb");
               });
    }
    void browseNamesTheKindOfEachFile() {
        QFETCH(MakeFile, make);
        test::TemporaryFolder folder;
        const std::string path = make(folder);
        PageUnderTest page;
        // The answer is a cancel, since only the settings passed to the dialog matter. They are
        // kept in shownWith, and their fileKind function is called afterwards.
        page.dialog.answers.push_back(std::nullopt);
        page.BrowseButton()->click();
        QCOMPARE(page.dialog.shownWith.size(), std::size_t{1});
        // An empty std::function would throw when called, so this is checked first.
        QVERIFY(page.dialog.shownWith[0].fileKind);
        QTEST(page.dialog.shownWith[0].fileKind(path), "kind");
    }

    // A leading "@" stands for the temporary root folder, whose path is not known until the row
    // runs. The folder DB beside the program comes first, then the folder of the path in the box
    // if it exists, then the home folder, here "@/casa".
    void browseStartFolder_data() {
        QTest::addColumn<bool>("besideTheProgram");
        QTest::addColumn<std::string>("box");
        QTest::addColumn<std::string>("folder");
        QTest::newRow("DB beside the program")
            << true << std::string("@/Archivi/dati.mdb") << std::string("@/bin/../DB/");
        QTest::newRow("the folder of the path in the box")
            << false << std::string("@/Archivi/dati.mdb") << std::string("@/Archivi");
        // Only the folder has to exist. The file nuovo.mdb is never made, and its folder is still
        // used.
        QTest::newRow("the folder of a missing file")
            << false << std::string("@/Archivi/nuovo.mdb") << std::string("@/Archivi");
        QTest::newRow("a folder that does not exist")
            << false << std::string("@/Altrove/dati.mdb") << std::string("@/casa");
        // A bare file name is taken from the current folder, which the test sets to the root.
        QTest::newRow("a relative path") << false << std::string("dati.mdb") << std::string("@");
        QTest::newRow("an empty box") << false << std::string() << std::string("@/casa");
    }
    // As installed under /usr the program's folder is /usr/bin, and /usr/DB does not exist.
    void browseStartFolder() {
        QFETCH(bool, besideTheProgram);
        QFETCH(std::string, box);
        QFETCH(std::string, folder);
        test::TemporaryFolder root;
        // With the root /tmp/x, "@/Archivi/dati.mdb" becomes "/tmp/x/Archivi/dati.mdb". A text
        // without the leading sign, such as "dati.mdb" or an empty one, comes back unchanged.
        const auto at = [&](std::string text) {
            if (!text.empty() && text[0] == '@') text.replace(0, 1, root.Path().string());
            return text;
        };
        for (const char* made : {"bin", "Archivi", "casa"})
            std::filesystem::create_directory(root.Path() / made);
        // Made only for the first row. In the others its absence is what sends the search on to
        // the path in the box.
        if (besideTheProgram) std::filesystem::create_directory(root.Path() / "DB");
        test::WriteFile(root.File("Archivi/dati.mdb"), "x");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(root.File("casa")));
        const QString current = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(root.Path().string()));
        // The program's folder is passed in, so the test can use a made-up "bin" in place of the
        // one it really runs from.
        const std::string started = BrowseStartFolder(root.File("bin"), at(box));
        // The current folder and the home belong to the whole process, so both are put back before
        // the comparison can end the test.
        QDir::setCurrent(current);
        qputenv("HOME", home);
        QCOMPARE(started, at(folder));
    }

    void backMovesWithoutCheck_data() {
        QTest::addColumn<std::string>("path");
        QTest::newRow("empty path") << std::string();
        QTest::newRow("missing file") << std::string("/archivi/non esiste.mdb");
    }
    void backMovesWithoutCheck() {
        QFETCH(std::string, path);
        PageUnderTest page;
        page.PathBox()->setText(QString::fromStdString(path));
        // Both paths would be refused on the way forward, so an accepted move shows that going
        // back skips the check.
        QVERIFY(page.Move(kWizardBack));
        QVERIFY(page.messages.shown.empty());
        QVERIFY(!page.bag->HoldsObject("auth"));
        QCOMPARE(page.Path(), path);
    }

    // There are two kinds of refusal. A path that is not a readable file, a folder included, gives
    // the missing-file message without a title. A file that is there but is no archive of the
    // product gives the invalid-archive message with its own title.
    void validation_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::string>("message");
        QTest::addColumn<MessageStyle>("style");
        QTest::addColumn<OptionalText>("title");
        const std::string missing = Written("validation.missing-file");
        const MessageStyle missingStyle = test::ExpectedStyle("validation.missing-file");
        const std::string invalid = Written("validation.invalid-archive");
        const MessageStyle invalidStyle = test::ExpectedStyle("validation.invalid-archive");
        const OptionalText invalidTitle = Written("validation.invalid-archive.title");
        QTest::newRow("empty path") << "" << false << missing << missingStyle << OptionalText();
        QTest::newRow("folder") << "cartella" << false << missing << missingStyle << OptionalText();
        QTest::newRow("missing file") << "manca.mdb" << false << missing << missingStyle << OptionalText();
        QTest::newRow("zero-byte file") << "vuoto.mdb" << false << invalid << invalidStyle << invalidTitle;
        QTest::newRow("foreign file") << "estraneo.mdb" << false << invalid << invalidStyle << invalidTitle;
        QTest::newRow("Access file without the product's tables")
            << "plain-access.mdb" << false << invalid << invalidStyle << invalidTitle;
        QTest::newRow("Access archive cut short")
            << "tagliato.mdb" << false << invalid << invalidStyle << invalidTitle;
        // Accepted rows show no message, so their text, style and title only fill the columns and
        // are never compared.
        QTest::newRow("Jet 4 Access archive")
            << "karteon-0109.mdb" << true << std::string() << MessageStyle::Plain << OptionalText();
        QTest::newRow("ACE Access archive")
            << "karteon-0109.accdb" << true << std::string() << MessageStyle::Plain << OptionalText();
        QTest::newRow("valid archive")
            << "archivio.mdb" << true << std::string() << MessageStyle::Plain << OptionalText();
    }
    void validation() {
        QFETCH(QString, file);
        QFETCH(bool, accepted);
        QFETCH(std::string, message);
        test::TemporaryFolder folder;
        std::filesystem::create_directory(folder.Path() / "cartella");
        test::WriteFile(folder.File("vuoto.mdb"), "");
        test::WriteFile(folder.File("estraneo.mdb"), "Questo non è un archivio di Karteon Plus.\n");
        test::CreateSampleArchive(folder.File("archivio.mdb"));
        // The samples are copied into the temporary folder, so that the page never opens the
        // originals.
        for (const char* access : {"plain-access.mdb", "karteon-0109.mdb", "karteon-0109.accdb"})
            test::WriteFile(folder.File(access),
                            test::ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/" + access));
        // Keeps only the first 8192 bytes, so the file still begins like a genuine Access archive
        // but its tables cannot be read in full.
        test::WriteFile(folder.File("tagliato.mdb"),
                        test::ReadFile(folder.File("karteon-0109.mdb")).substr(0, 8192));
        // The row without a name must test an empty box, so it is not joined to the folder.
        const std::string path = file.isEmpty() ? std::string() : folder.File(file.toStdString());

        PageUnderTest page;
        page.PathBox()->setText(QString::fromStdString(path));
        QCOMPARE(page.Move(kWizardForward), accepted);
        QCOMPARE(page.Path(), path);
        // Even an accepted check leaves the bag's path item alone: the page's own trace in the bag
        // is "auth".
        QVERIFY(page.bag->Item("DBPath").IsEmpty());
        if (accepted) {
            QVERIFY(page.messages.shown.empty());
            QCOMPARE(page.Auth()->Path(), path);
        } else {
            QCOMPARE(page.messages.shown.size(), std::size_t{1});
            QCOMPARE(page.messages.shown[0].text, message);
            QTEST(page.messages.shown[0].style, "style");
            QTEST(page.messages.shown[0].title, "title");
            // A refused first attempt must not leave an archive behind that a later step could
            // take for a checked one.
            QVERIFY(!page.bag->HoldsObject("auth"));
        }
    }

    void secondSuccessReplacesAuth() {
        test::TemporaryFolder folder;
        test::CreateSampleArchive(folder.File("primo.mdb"));
        test::CreateSampleArchive(folder.File("secondo.mdb"));
        PageUnderTest page;
        page.PathBox()->setText(QString::fromStdString(folder.File("primo.mdb")));
        QVERIFY(page.Move(kWizardForward));
        // Holding the first object keeps it alive, so the second cannot be given the same address
        // and the comparison below is reliable.
        const auto first = page.Auth();
        QVERIFY(page.Move(kWizardBack));
        page.PathBox()->setText(QString::fromStdString(folder.File("secondo.mdb")));
        QVERIFY(page.Move(kWizardForward));
        QVERIFY(page.Auth() != first);
        // A different object alone would not be enough: it must also be open on the newly chosen
        // file.
        QCOMPARE(page.Auth()->Path(), folder.File("secondo.mdb"));
    }

    void failureAfterSuccessKeepsAuth() {
        test::TemporaryFolder folder;
        test::CreateSampleArchive(folder.File("archivio.mdb"));
        PageUnderTest page;
        page.PathBox()->setText(QString::fromStdString(folder.File("archivio.mdb")));
        QVERIFY(page.Move(kWizardForward));
        const auto accepted = page.Auth();
        page.PathBox()->setText(QString::fromStdString(folder.File("manca.mdb")));
        // The box now names a file that was never made, so this move is refused while "auth" still
        // holds the earlier success.
        QVERIFY(!page.Move(kWizardForward));
        // The pointers are compared, so opening the same archive again would fail here too. A
        // refusal must leave the bag exactly as it was.
        QCOMPARE(page.Auth(), accepted);
    }

    // Having no content does not matter, so a zero-byte file exists, but a folder does not count
    // as a file. The empty name is passed on as it is and must give false.
    void fileExistsOnlyAsksForReading_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("exists");
        QTest::newRow("zero-byte file") << "vuoto.txt" << true;
        QTest::newRow("folder") << "cartella" << false;
        QTest::newRow("missing") << "manca.mdb" << false;
        QTest::newRow("empty name") << "" << false;
    }
    void fileExistsOnlyAsksForReading() {
        QFETCH(QString, file);
        test::TemporaryFolder folder;
        std::filesystem::create_directory(folder.Path() / "cartella");
        test::WriteFile(folder.File("vuoto.txt"), "");
        PageUnderTest page;
        QTEST(page.page.FileExists(file.isEmpty() ? std::string() : folder.File(file.toStdString())),
              "exists");
    }
};

// Supplies main() with a QApplication already made, which the widgets in these tests need before
// they can be built.
QTEST_MAIN(SelectionPageTest)
#include "SelectionPageTest.moc"
