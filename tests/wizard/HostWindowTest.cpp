/*
 * Tests the window that hosts the conversion wizard by pressing its real buttons, and then checks
 * what the user would see and what is left on disk. HostUnderTest writes a sample archive and
 * settings that point at it, builds cnMain with a recording message box and a scripted file
 * dialog, and finds the controls by object name or caption. A run started with "Fine" works on
 * that temporary archive, so the tests compare its bytes, its backup and its row counts before and
 * after. The progress window is also tested by itself, with reports made by hand. Qt Test runs the
 * private slots, and a slot whose name ends in _data fills the table of rows for the slot it is
 * named after.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/Settings.h"
#include "resources/Resources.h"
#include "selection/cnSelectDB.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/wizard/WizardTestSupport.h"
#include "wizard/ConversionProgressWindow.h"
#include "wizard/HostTexts.h"
#include "wizard/Wizard.h"
#include "wizard/cnMain.h"

using namespace kp;
using conversion::ConversionProgress;
using conversion::ProgressCallback;
using Phase = ConversionProgress::Phase;
// Lets a QVariant hold a Phase, which addColumn and QFETCH need for the progressWindow rows. The
// macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Phase)

namespace {

// A text of the expected texts as the wizard shows it in its step.
QString ShownStepText(const char* name) {
    return QString::fromStdString(test::AsShown(test::Expected().Text(name)));
}

// The host window on a fresh sample archive that the product's settings point at.
struct HostUnderTest {
    // The order matters: the archive's bytes are kept before any window exists, and the settings
    // are written before cnMain is built, so that the path box can be filled from them on the
    // first visit to the selection step.
    HostUnderTest() {
        test::CreateSampleArchive(archive);
        original = test::ReadFile(archive);
        test::WriteProductSettings(archive);
        window = std::make_unique<cnMain>(messages, dialog);
        window->show();
    }

    // Found by object name, so renaming the child breaks the tests. The result is null when there
    // is no such child, and StepName uses it unchecked.
    Wizard* Wiz() const { return window->findChild<Wizard*>(QStringLiteral("wiz")); }
    std::string StepName() const { return Wiz()->CurrentStep().Name(); }
    // Clicks the first visible button with this caption, compared as the user reads it. The click
    // runs its handlers before it returns, so callers can check the new step on the next line. A
    // visible but disabled button is found too, and its click does nothing.
    void Press(const char* caption) const {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (test::ShownCaption(button->text()) == QString::fromUtf8(caption) && button->isVisible())
                return button->click();
        }
        // QFAIL marks the test as failed but returns only from Press, so the calling test still
        // runs its next lines.
        QFAIL(caption);
    }
    // Takes the first visible label that holds no picture, which passes over the wizard's side
    // picture. Labels of hidden steps do not count, and with no match the text is empty.
    QString ShownText() const {
        for (QLabel* label : Wiz()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->pixmap().isNull()) return label->text();
        }
        return {};
    }
    QLineEdit* PathBox() const { return window->findChild<QLineEdit*>(QStringLiteral("txtDBPath")); }
    bool ArchiveUnchanged() const { return test::ReadFile(archive) == original; }
    bool BackupExists() const { return QFile::exists(QString::fromStdString(archive + ".bak")); }

    // The order of the members is part of the set-up. The archive path is made from the folder,
    // and the window is given the message box and the dialog, so it is declared last and destroyed
    // first.
    test::TemporaryFolder folder;
    std::string archive = folder.File("dati.mdb");
    std::string original;
    test::RecordingMessageBox messages;
    test::ScriptedFileDialog dialog;
    std::unique_ptr<cnMain> window;
};

}  // namespace

class HostWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void windowAsDesigned() {
        HostUnderTest host;
        QCOMPARE(host.window->windowTitle(), QString::fromStdString(test::Expected().Text("window.caption")));
        // Size, minimum and maximum are all equal, which is what keeps the user from resizing the
        // window.
        QCOMPARE(host.window->size(), QSize(441, 332));
        QCOMPARE(host.window->minimumSize(), QSize(441, 332));
        QCOMPARE(host.window->maximumSize(), QSize(441, 332));
        const Qt::WindowFlags flags = host.window->windowFlags();
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(host.Wiz()->geometry(), QRect(0, 0, 441, 332));
        // One pixel of difference is allowed because the centre of an even width or height has to
        // be rounded to a whole pixel.
        const QPoint screenCentre = host.window->screen()->availableGeometry().center();
        QVERIFY((host.window->frameGeometry().center() - screenCentre).manhattanLength() <= 1);
        // Both images are brought to the same pixel format first, since QImage's comparison should
        // depend on the colours here and not on how each side stores them.
        QCOMPARE(host.window->windowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_RGB32),
                 QImage(QString::fromUtf8(kIconResource)).convertToFormat(QImage::Format_RGB32));
    }

    void iconAsDescribed() {
        const QImage icon(QString::fromUtf8(kIconResource));
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(icon.format(), QImage::Format_Indexed8);
        QCOMPARE(icon.colorCount(), 16);
        // One pixel in from each corner, clockwise from the top left, then the middle. Distinct
        // corner colours would show up a flipped or rotated icon.
        QCOMPARE(icon.pixel(1, 1), qRgb(0, 255, 0));
        QCOMPARE(icon.pixel(30, 1), qRgb(255, 255, 0));
        QCOMPARE(icon.pixel(30, 30), qRgb(0, 255, 255));
        QCOMPARE(icon.pixel(1, 30), qRgb(255, 0, 255));
        QCOMPARE(icon.pixel(16, 16), qRgb(0, 0, 128));
        // One arrow on each side of the centre.
        for (const QPoint& onArrow : {QPoint(15, 5), QPoint(26, 15), QPoint(16, 26), QPoint(5, 16)}) {
            QCOMPARE(icon.pixel(onArrow), qRgb(192, 192, 192));
        }
    }

    void sidePictureAsDescribed() {
        QFile file(QString::fromUtf8(kWizardPictureResource));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray png = file.readAll();
        // Reads the file's own bytes, because a decoded QImage no longer tells how the PNG stored
        // its colours. A PNG starts with 8 bytes of signature and 4 of chunk length, so the first
        // chunk's type is at 12. Its data starts at 16 with width and height, 4 bytes each, which
        // puts the bit depth at 24 and the colour type at 25.
        QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(png[24]), 8);  // bits per channel
        QCOMPARE(int(png[25]), 2);  // red, green, blue: 24-bit colour
        const QImage picture = QImage::fromData(png);
        QCOMPARE(picture.size(), QSize(134, 267));
        QCOMPARE(picture.pixel(0, 0), qRgb(148, 255, 148));
        QCOMPARE(picture.pixel(133, 266), qRgb(0, 132, 0));
        // Walks the columns from left to right and cuts them into bands of one colour. bandWidth
        // counts the columns of the current band so far.
        std::set<QRgb> bands;
        int bandWidth = 0;
        for (int x = 0; x < picture.width(); ++x) {
            // Row 0 is the reference for its column, so one colour must run from top to bottom.
            for (int y = 1; y < picture.height(); ++y) QCOMPARE(picture.pixel(x, y), picture.pixel(x, 0));
            const QRgb colour = picture.pixel(x, 0);
            // A change of colour ends the band before it, whose width is checked now. The test for
            // x > 0 keeps the first column from looking at column -1.
            if (x > 0 && colour != picture.pixel(x - 1, 0)) {
                QVERIFY(bandWidth >= 1 && bandWidth <= 8);
                QVERIFY(qRed(colour) < qRed(picture.pixel(x - 1, 0)));
                QVERIFY(qGreen(colour) < qGreen(picture.pixel(x - 1, 0)));
                bandWidth = 0;
            }
            ++bandWidth;
            bands.insert(colour);
        }
        // No change of colour follows the last band, so the loop never checked its width.
        QVERIFY(bandWidth >= 1 && bandWidth <= 8);
        // Red and green fall at every change, so no colour comes back and the set's size is the
        // number of bands. With 134 columns that makes about 4 columns to a band.
        QCOMPARE(bands.size(), std::size_t{33});
    }

    void stepPlanAndTexts() {
        HostUnderTest host;
        QVERIFY(host.Wiz()->WizardData().Object<Settings>("Reg") != nullptr);
        QCOMPARE(host.StepName(), std::string("main"));
        QCOMPARE(host.ShownText(), ShownStepText("window.welcome"));
        host.Press("Avanti >");
        QCOMPARE(host.StepName(), std::string("selectdb"));
        QVERIFY(host.window->findChild<cnSelectDB*>()->isVisible());
        // Nothing was typed: the path comes from the settings written by HostUnderTest.
        QCOMPARE(host.PathBox()->text().toStdString(), host.archive);
        host.Press("Avanti >");
        QCOMPARE(host.StepName(), std::string("finish"));
        QCOMPARE(host.ShownText(), ShownStepText("window.finish"));
        QVERIFY(host.messages.shown.empty());
        QVERIFY(host.window->isVisible());
    }

    // The texts as the host hands them to the wizard, with their CR LF.
    void stepTextsAsWritten() {
        QCOMPARE(WelcomeText(), test::Expected().Text("window.welcome"));
        QCOMPARE(FinishText(), test::Expected().Text("window.finish"));
    }

    // The number is how often "Avanti >" is pressed before "Annulla": 0 stays on the welcome step,
    // 2 reaches the last one.
    void cancelOnEachStep_data() {
        QTest::addColumn<int>("forwardMoves");
        QTest::newRow("welcome") << 0;
        QTest::newRow("selection") << 1;
        QTest::newRow("finish") << 2;
    }
    void cancelOnEachStep() {
        QFETCH(int, forwardMoves);
        HostUnderTest host;
        for (int move = 0; move < forwardMoves; ++move) host.Press("Avanti >");
        host.Press("Annulla");
        QVERIFY(!host.window->isVisible());
        QVERIFY(host.messages.shown.empty());
        QVERIFY(!host.BackupExists());
        QVERIFY(host.ArchiveUnchanged());
    }

    void backFromSelectionWithoutCheck() {
        HostUnderTest host;
        host.Press("Avanti >");
        // An empty path would be refused on the way forward, so moving back without a message
        // shows that this direction is not checked.
        host.PathBox()->clear();
        host.Press("< Indietro");
        QCOMPARE(host.StepName(), std::string("main"));
        QVERIFY(host.messages.shown.empty());
        host.Press("Avanti >");
        // Coming back to the page does not fill the box from the settings again. What the user
        // left there stands, even when it is empty.
        QCOMPARE(host.PathBox()->text(), QString());
    }

    void forwardWithAMissingFileStays() {
        HostUnderTest host;
        host.Press("Avanti >");
        host.PathBox()->setText(QString::fromStdString(host.folder.File("manca.mdb")));
        host.Press("Avanti >");
        QCOMPARE(host.StepName(), std::string("selectdb"));
        QCOMPARE(host.messages.shown.size(), std::size_t{1});
        QCOMPARE(host.messages.shown[0].text, test::Expected().Text("validation.missing-file"));
    }

    void finishConvertsAndCloses() {
        HostUnderTest host;
        host.Press("Avanti >");
        host.Press("Avanti >");
        // Press returns only after the run has ended and its message was recorded, so the results
        // can be checked at once.
        host.Press("Fine");
        QVERIFY(!host.window->isVisible());
        QCOMPARE(host.messages.shown.size(), std::size_t{1});
        QCOMPARE(host.messages.shown[0].text,
                 test::Expected().Text("run.success", {{"archive path", host.archive}}));
        QCOMPARE(host.messages.shown[0].style, MessageStyle::Information);
        QCOMPARE(host.messages.shown[0].title, std::optional<std::string>());
        QCOMPARE(test::ReadFile(host.archive + ".bak"), host.original);
        QCOMPARE(test::RowCount(host.archive, "SYS_SCRIPT_FUNC"), 8LL);
        QCOMPARE(test::RowCount(host.archive, "SYS_SCRIPT_PARAM"), 25LL);
    }

    // While the run works, the windows go on: a timer fires before the run has ended, and
    // nothing the user does then reaches the wizard, closes a window, or starts a second run.
    void inputDuringTheRun() {
        HostUnderTest host;
        host.Press("Avanti >");
        host.Press("Avanti >");
        bool duringTheRun = false;
        // Queued before the run starts, so it can fire only if the run lets events through while
        // Press("Fine") is still waiting below. A failed QVERIFY in here leaves only this lambda,
        // but the test still counts as failed.
        QTimer::singleShot(0, host.window.get(), [&] {
            duringTheRun = host.messages.shown.empty();
            QVERIFY(!host.Wiz()->isEnabled());
            // Both buttons are still visible, so Press finds them, and being disabled they must
            // ignore the click.
            host.Press("Fine");
            host.Press("Annulla");
            QTest::keyClick(host.window.get(), Qt::Key_Return);
            QTest::keyClick(host.window.get(), Qt::Key_Escape);
            QVERIFY(!host.window->close());
            QWidget* progress = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->windowTitle() == QStringLiteral("Conversione dell'archivio in corso"))
                    progress = window;
            }
            QVERIFY(progress != nullptr);
            // Shown by hand, so that the checks do not depend on whether the window has already
            // come up by itself.
            progress->show();
            QVERIFY(!progress->close());
            QVERIFY(progress->isVisible());
            QVERIFY(host.window->isVisible());
        });
        host.Press("Fine");
        // Without this check the test could pass although the timer fired only after the outcome
        // was shown.
        QVERIFY(duringTheRun);
        QVERIFY(!host.window->isVisible());
        QCOMPARE(host.messages.shown.size(), std::size_t{1});
        QCOMPARE(host.messages.shown[0].text,
                 "Conversione completata. Una copia di backup del vecchio database è stata creata in " +
                     host.archive + ".bak");
        QCOMPARE(test::ReadFile(host.archive + ".bak"), host.original);
        QCOMPARE(test::RowCount(host.archive, "SYS_SCRIPT_PARAM"), 25LL);
    }

    // "shown" is in thousandths of the whole run, not of the phase. A finished backup stands at
    // 500, and 2 of 8 archive tables at 600. The first row has a total too large for 32 bits, and
    // the last shows that a phase with 0 of 0 counts as done.
    void progressWindow_data() {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("backup, bytes") << Phase::Backup << quint64(3) << quint64(4'000'000'000'000) << 0
                                       << QStringLiteral("Copia di backup dell'archivio... 0%");
        QTest::newRow("backup, copied") << Phase::Backup << quint64(40) << quint64(40) << 500
                                        << QStringLiteral("Copia di backup dell'archivio... 50%");
        QTest::newRow("archive tables") << Phase::ArchiveTables << quint64(2) << quint64(8) << 600
                                        << QStringLiteral("Aggiornamento delle tabelle dell'archivio... 60%");
        QTest::newRow("script and query tables")
            << Phase::ScriptAndQueryTables << quint64(5) << quint64(5) << 950
            << QStringLiteral("Aggiornamento delle tabelle di script e query... 95%");
        QTest::newRow("catalogue, nothing to do")
            << Phase::Catalogue << quint64(0) << quint64(0) << 1000
            << QStringLiteral("Inserimento del catalogo degli eventi di script... 100%");
    }
    void progressWindow() {
        QFETCH(Phase, phase);
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        test::RecordingMessageBox messages;
        QWidget owner;
        ConversionProgressWindow progress(messages, &owner);
        progress.Report(ConversionProgress{phase, done, total});
        // The progress window is reached through its owner: the bar is found among the owner's
        // descendants, and window() climbs from it to the top-level widget.
        const QProgressBar* bar = owner.findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QWidget* window = bar->window();
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QVERIFY(window->findChildren<QPushButton*>().isEmpty());
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        // Neither wider nor taller: a bar has nothing more to show.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        // Scaled to thousandths, so the expected numbers hold whatever maximum the bar uses.
        QTEST(bar->value() * 1000 / bar->maximum(), "shown");
        QTEST(bar->text(), "text");
        window->show();
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());

        // The outcome stands alone: the window steps aside, then the message goes through.
        progress.Show("Conversione completata.", MessageStyle::Information);
        QVERIFY(!window->isVisible());
        QCOMPARE(messages.shown.size(), std::size_t{1});
        QCOMPARE(messages.shown[0].text, std::string("Conversione completata."));
    }

    // A run that ends before the window would show: its message stands alone, and the window,
    // modal, never comes up over it later.
    void staysAwayOnceAMessageIsShown() {
        test::RecordingMessageBox messages;
        QWidget owner;
        ConversionProgressWindow progress(messages, &owner);
        progress.Show("Conversione completata.", MessageStyle::Information);
        // Keeps the event loop running, so that a show still waiting on a timer within this time
        // would happen and be caught.
        QTest::qWait(800);
        QWidget* window = owner.findChild<QProgressBar*>()->window();
        QVERIFY(!window->isVisible());
    }

    // Reports come from the run's thread; the bar takes them on the window thread, in order.
    void progressFromTheRunsThread() {
        test::RecordingMessageBox messages;
        QWidget owner;
        ConversionProgressWindow progress(messages, &owner);
        const ProgressCallback report = progress.FromAnyThread();
        std::thread run([&] {
            report({Phase::Backup, 1, 2});
            report({Phase::ArchiveTables, 4, 8});
        });
        run.join();
        const QProgressBar* bar = owner.findChild<QProgressBar*>();
        // The thread has finished, yet the bar has not moved: its reports wait in this thread's
        // event queue until processEvents.
        QCOMPARE(bar->value(), 0);
        QCoreApplication::processEvents();
        // 4 of 8 archive tables is 700, on the same scale where 2 of 8 is 600. It is the second
        // report, so the first did not overtake it.
        QCOMPARE(bar->value(), 700);
    }
};

int main(int argc, char* argv[]) {
    // The product's settings of this run alone, never the user's own.
    QTemporaryDir configuration;
    // Set before the application object is made and before any test writes settings, so that
    // whatever looks up the configuration folder later gets the temporary one.
    qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
    QApplication application(argc, argv);
    HostWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostWindowTest.moc"
