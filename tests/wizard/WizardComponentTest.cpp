/*
 * Drives the wizard the way a user does, through button clicks and key presses, and compares what
 * comes out as plain strings. A fixture puts the wizard in a host dialog with text steps and one
 * recording page, starts it and shows it. The page logs the calls it gets from the wizard, the
 * fixture logs the cancel and finish signals, and a message box double keeps the messages shown.
 * Most tests move to a step, trigger one action, then check the step name, these logs and the data
 * bag the page shares with the wizard. The last tests build a bare wizard to check how steps may
 * be added and started.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/wizard/WizardTestSupport.h"
#include "wizard/Wizard.h"

using namespace kp;
using Calls = std::vector<std::string>;

namespace {

// A page that records what the wizard asks of it, with a path box bound to "DBPath".
class RecordingPage : public QWidget, public IWizardForm {
  public:
    // The page is the box's parent and so deletes it. The initial text is the path that tests
    // later look for in the bag; the page never writes it there itself.
    RecordingPage() : field(new QLineEdit(QStringLiteral("C:\\Archivi\\dati.mdb"), this)) {
        field->setProperty(kWizardDataKeyProperty, QStringLiteral("DBPath"));
        // Focus given to the page lands in the path box, which the focus checks and the key tests
        // depend on.
        setFocusProxy(field);
    }

    QLineEdit* field;
    Calls calls;
    std::shared_ptr<WizardData> bag;
    bool refuse = false;
    // When set, the page throws this text as an error instead of answering, and refuse is not
    // looked at.
    std::optional<std::string> failure;

  protected:
    void showEvent(QShowEvent* event) override {
        // Records whether the bag had arrived at the moment of showing, so the log proves the
        // order of the two events.
        calls.push_back(bag ? "shown with the bag" : "shown without the bag");
        QWidget::showEvent(event);
    }

  private:
    void IWizardForm_SetWizardData(std::shared_ptr<WizardData> objWizardData) override {
        bag = std::move(objWizardData);
        calls.push_back("SetWizardData");
    }
    void IWizardForm_RequestChangeStep(std::int32_t eDirection, bool& Cancel) override {
        // Logs Cancel as it came in, before the page changes it, so the entry also shows what the
        // wizard passed. Direction 0 is expected for forward and finish, 1 for back. Logging comes
        // before the throw, so a failing request still leaves its entry.
        calls.push_back("RequestChangeStep " + std::to_string(eDirection) + (Cancel ? " true" : " false"));
        if (failure) throw Error(ErrorNumber::InvalidArgument, *failure);
        if (refuse) Cancel = true;
    }
    void IWizardForm_BeforeChangeStep(const WizardStep& nextStep, const WizardStep& currentStep,
                                      std::int32_t eDirection) override {
        // The step being entered is named first: going forward from selectdb to finish gives
        // "BeforeChangeStep finish selectdb 0".
        calls.push_back("BeforeChangeStep " + nextStep.Name() + " " + currentStep.Name() + " " +
                        std::to_string(eDirection));
    }
    void IWizardForm_AfterChangeStep() override { calls.push_back("AfterChangeStep"); }
};

// Last leaves out the closing text step, so that "Fine" is pressed on the page itself.
enum class PagePlace { Middle, Last };

// A wizard with the host's step plan: text, page, text; or with the page as the last step.
struct WizardUnderTest {
    explicit WizardUnderTest(PagePlace place = PagePlace::Middle) {
        host.resize(441, 332);
        wiz = new Wizard(messages, &host);
        wiz->resize(host.size());
        auto ownedPage = std::make_unique<RecordingPage>();
        // The plain pointer has to be taken before the page is moved into the wizard, because
        // ownedPage is null afterwards. It is valid only while the wizard keeps the page.
        page = ownedPage.get();
        wiz->AddStep("main", "Prima riga \r\nSeconda riga\r\n\r\nQuarta riga");
        // The third argument names the preceding step, which must be the last one added so far, so
        // these calls cannot be reordered.
        wiz->AddStep("selectdb", std::move(ownedPage), "main");
        if (place == PagePlace::Middle) wiz->AddStep("finish", "Ultima pagina", "selectdb");
        // The handlers capture this, so the fixture has to stay at one address while the wizard
        // can still signal.
        QObject::connect(wiz, &Wizard::WizardCancel, [this] { events.push_back("WizardCancel"); });
        QObject::connect(wiz, &Wizard::WizardFinish, [this] {
            // Reading the bag while the signal is being handled shows that the page's path was
            // stored before WizardFinish was raised, not after.
            events.push_back("WizardFinish with DBPath " + wiz->WizardData().Item("DBPath").ToText());
        });
        wiz->Start();
        host.show();
        // Keyboard focus belongs to the active window, so without this the focus checks could find
        // no focused widget.
        QApplication::setActiveWindow(&host);
    }

    // Compares captions without their "&", so a button text of "&Fine" would match "Fine". Returns
    // null when nothing matches, and callers use the result directly, so the caption must be
    // exact, including the "<" or ">".
    QPushButton* Button(const char* caption) const {
        for (QPushButton* button : wiz->findChildren<QPushButton*>()) {
            if (test::ShownCaption(button->text()) == QString::fromUtf8(caption)) return button;
        }
        return nullptr;
    }
    void GoToPage() {
        Button("Avanti >")->click();
        // Drops the entries made by handing over the bag and showing the page, so later
        // comparisons hold only what the tested action caused. It counts on starting from the
        // first step, where one click reaches the page.
        page->calls.clear();
    }
    std::string StepName() const { return wiz->CurrentStep().Name(); }
    QString ShownText() const {
        for (QLabel* label : wiz->findChildren<QLabel*>()) {
            // A label counts as visible only when its parents are shown too, so this needs the
            // host to be on screen. Labels of other steps are passed over because they are hidden.
            if (label->isVisible() && !label->text().isEmpty()) return label->text();
        }
        return {};
    }

    // Members are destroyed in reverse order, so the message box declared first outlives the host
    // and the wizard that refers to it.
    test::RecordingMessageBox messages;
    QDialog host;
    Wizard* wiz;
    RecordingPage* page;
    Calls events;
};

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the table,
// and its partner is then run once per row, with a fresh wizard each time.
class WizardComponentTest : public QObject {
    Q_OBJECT

  private slots:
    void textStepShowsItsLines() {
        WizardUnderTest wizard;
        QCOMPARE(wizard.StepName(), std::string("main"));
        // Each "\r\n" is expected as a single "\n", while the space before the first break and the
        // empty third line are kept.
        QCOMPARE(wizard.ShownText(), QStringLiteral("Prima riga \nSeconda riga\n\nQuarta riga"));
    }

    void buttonsStandInTheirOrder() {
        WizardUnderTest wizard;
        QList<QPushButton*> buttons = wizard.wiz->findChildren<QPushButton*>();
        // findChildren does not promise screen order, so the buttons are sorted by position. x()
        // is relative to the parent widget, which makes the comparison meaningful for buttons side
        // by side in one parent.
        std::sort(buttons.begin(), buttons.end(),
                  [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
        std::vector<std::string> captions;
        std::vector<std::string> keys;
        for (const QPushButton* button : buttons) {
            captions.push_back(test::ShownCaption(button->text()).toStdString());
            // Gives the shortcut as text, for example "Alt+F" for "&Fine", and an empty string for
            // a caption without a marked letter.
            keys.push_back(QKeySequence::mnemonic(button->text()).toString().toStdString());
        }
        QCOMPARE(captions, test::Expected().Texts("wizard.button"));
        QCOMPARE(keys, test::Expected().Texts("wizard.button.key"));
    }

    // Alt and the underlined letter press each button where it can be pressed.
    void altAndTheLetterPressTheButton_data() {
        QTest::addColumn<int>("forwardMoves");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<std::string>("event");
        // The number of moves brings the wizard to a step where the button is enabled: back needs
        // one, finish needs two, cancel none. An empty event means that no signal is expected.
        QTest::newRow("< Indietro") << 1 << QStringLiteral("< Indietro") << std::string();
        QTest::newRow("Avanti >") << 1 << QStringLiteral("Avanti >") << std::string();
        QTest::newRow("Fine") << 2 << QStringLiteral("Fine")
                              << std::string("WizardFinish with DBPath C:\\Archivi\\dati.mdb");
        QTest::newRow("Annulla") << 0 << QStringLiteral("Annulla") << std::string("WizardCancel");
    }
    void altAndTheLetterPressTheButton() {
        QFETCH(int, forwardMoves);
        QFETCH(QString, caption);
        QFETCH(std::string, event);
        WizardUnderTest wizard;
        for (int move = 0; move < forwardMoves; ++move) wizard.Button("Avanti >")->click();
        QPushButton* button = wizard.Button(caption.toUtf8().constData());
        // The spy must exist before the key is sent, or the click would not be counted.
        QSignalSpy pressed(button, &QPushButton::clicked);
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        QVERIFY(!key.isEmpty());
        QTest::keySequence(&wizard.host, key);
        // The button shows itself pressed for a moment before it clicks.
        QTRY_COMPARE(pressed.count(), 1);
        QCOMPARE(wizard.events, event.empty() ? Calls{} : Calls{event});
    }

    void buttonsFollowTheStep_data() {
        QTest::addColumn<int>("forwardMoves");
        QTest::addColumn<std::string>("step");
        QTest::addColumn<bool>("backEnabled");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<bool>("finishEnabled");
        QTest::addColumn<QString>("defaultButton");
        QTest::newRow("first step") << 0 << std::string("main") << false << true << false
                                    << QStringLiteral("Avanti >");
        QTest::newRow("page") << 1 << std::string("selectdb") << true << true << false
                              << QStringLiteral("Avanti >");
        QTest::newRow("last step") << 2 << std::string("finish") << true << false << true
                                   << QStringLiteral("Fine");
    }
    void buttonsFollowTheStep() {
        QFETCH(int, forwardMoves);
        WizardUnderTest wizard;
        for (int move = 0; move < forwardMoves; ++move) wizard.Button("Avanti >")->click();
        QTEST(wizard.StepName(), "step");
        QTEST(wizard.Button("< Indietro")->isEnabled(), "backEnabled");
        QTEST(wizard.Button("Avanti >")->isEnabled(), "nextEnabled");
        QTEST(wizard.Button("Fine")->isEnabled(), "finishEnabled");
        QVERIFY(wizard.Button("Annulla")->isEnabled());
        QFETCH(QString, defaultButton);
        // Checks every button, not just the expected one, so a second default button left over
        // from an earlier step also fails the test.
        for (QPushButton* button : wizard.wiz->findChildren<QPushButton*>()) {
            QCOMPARE(button->isDefault(), test::ShownCaption(button->text()) == defaultButton);
        }
    }

    void pageHasTheBagBeforeItShows() {
        WizardUnderTest wizard;
        // The wizard still stands on the first text step here, so the bag is handed over before
        // the page is ever shown.
        QCOMPARE(wizard.page->calls, Calls{"SetWizardData"});
        // Compares addresses: the page must hold the wizard's own bag, not a copy of it.
        QCOMPARE(wizard.page->bag.get(), &wizard.wiz->WizardData());
        wizard.Button("Avanti >")->click();
        QCOMPARE(wizard.page->calls, (Calls{"SetWizardData", "shown with the bag"}));
        QCOMPARE(QApplication::focusWidget(), wizard.page->field);
    }

    void movesAskThePageFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<std::string>("step");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<std::string>("bagPath");
        const std::string path = "C:\\Archivi\\dati.mdb";
        QTest::newRow("forward accepted")
            << QStringLiteral("Avanti >") << false << std::string("finish")
            << Calls{"RequestChangeStep 0 false", "BeforeChangeStep finish selectdb 0", "AfterChangeStep"}
            << path;
        // A refusal ends the move after the question: no BeforeChangeStep or AfterChangeStep
        // follows, and the path does not reach the bag. An accepted move stores it in both
        // directions, back included.
        QTest::newRow("forward refused") << QStringLiteral("Avanti >") << true << std::string("selectdb")
                                         << Calls{"RequestChangeStep 0 false"} << std::string();
        QTest::newRow("back accepted")
            << QStringLiteral("< Indietro") << false << std::string("main")
            << Calls{"RequestChangeStep 1 false", "BeforeChangeStep main selectdb 1", "AfterChangeStep"}
            << path;
        QTest::newRow("back refused") << QStringLiteral("< Indietro") << true << std::string("selectdb")
                                      << Calls{"RequestChangeStep 1 false"} << std::string();
    }
    void movesAskThePageFirst() {
        QFETCH(QString, button);
        QFETCH(bool, refuse);
        WizardUnderTest wizard;
        wizard.GoToPage();
        wizard.page->refuse = refuse;
        wizard.Button(button.toUtf8().constData())->click();
        QTEST(wizard.StepName(), "step");
        QTEST(wizard.page->calls, "calls");
        QTEST(wizard.wiz->WizardData().Item("DBPath").ToText(), "bagPath");
        QVERIFY(wizard.messages.shown.empty());
    }

    void pageErrorShowsItsDescriptionAndStays() {
        WizardUnderTest wizard;
        wizard.GoToPage();
        wizard.page->failure = "Il file C:\\Archivi\\dati.mdb è bloccato da un altro programma.";
        wizard.Button("Avanti >")->click();
        QCOMPARE(wizard.StepName(), std::string("selectdb"));
        // QCOMPARE leaves the test when it fails, so the element below is not read from an empty
        // list.
        QCOMPARE(wizard.messages.shown.size(), std::size_t{1});
        QCOMPARE(wizard.messages.shown[0].text, *wizard.page->failure);
        QCOMPARE(wizard.messages.shown[0].style, MessageStyle::Critical);
        QCOMPARE(wizard.messages.shown[0].title, std::optional<std::string>());
        QVERIFY(wizard.wiz->WizardData().Item("DBPath").IsEmpty());
        QVERIFY(wizard.events.empty());
    }

    void finishNeedsTheLastPageToAccept_data() {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<Calls>("events");
        QTest::newRow("accepted") << false << Calls{"WizardFinish with DBPath C:\\Archivi\\dati.mdb"};
        QTest::newRow("refused") << true << Calls{};
    }
    void finishNeedsTheLastPageToAccept() {
        QFETCH(bool, refuse);
        WizardUnderTest wizard(PagePlace::Last);
        wizard.GoToPage();
        wizard.page->refuse = refuse;
        wizard.Button("Fine")->click();
        QTEST(wizard.events, "events");
        // Finishing asks the page as a forward move does, but no step change follows even when it
        // accepts, so the wizard stays on selectdb.
        QCOMPARE(wizard.page->calls, Calls{"RequestChangeStep 0 false"});
        QCOMPARE(wizard.StepName(), std::string("selectdb"));
    }

    void keys_data() {
        QTest::addColumn<int>("forwardMoves");
        QTest::addColumn<int>("key");
        QTest::addColumn<std::string>("step");
        QTest::addColumn<Calls>("events");
        QTest::newRow("Return on the welcome step")
            << 0 << int(Qt::Key_Return) << std::string("selectdb") << Calls{};
        QTest::newRow("Return in the path box")
            << 1 << int(Qt::Key_Return) << std::string("finish") << Calls{};
        QTest::newRow("keypad Enter in the path box")
            << 1 << int(Qt::Key_Enter) << std::string("finish") << Calls{};
        QTest::newRow("Return on the last step") << 2 << int(Qt::Key_Return) << std::string("finish")
                                                 << Calls{"WizardFinish with DBPath C:\\Archivi\\dati.mdb"};
        QTest::newRow("Esc on the welcome step")
            << 0 << int(Qt::Key_Escape) << std::string("main") << Calls{"WizardCancel"};
        QTest::newRow("Esc in the path box")
            << 1 << int(Qt::Key_Escape) << std::string("selectdb") << Calls{"WizardCancel"};
    }
    void keys() {
        QFETCH(int, forwardMoves);
        QFETCH(int, key);
        WizardUnderTest wizard;
        QVERIFY(QTest::qWaitForWindowActive(&wizard.host));
        for (int move = 0; move < forwardMoves; ++move) wizard.Button("Avanti >")->click();
        // Read after the moves, since changing step moves the focus. The key goes to the focused
        // widget, as real typing would, so the path box must let Return and Esc through to the
        // wizard.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        if (forwardMoves == 1) QCOMPARE(focus, wizard.page->field);
        QTest::keyClick(focus, static_cast<Qt::Key>(key));
        QTEST(wizard.StepName(), "step");
        QTEST(wizard.events, "events");
    }

    void cancelButtonRaisesWizardCancel() {
        WizardUnderTest wizard;
        wizard.GoToPage();
        wizard.Button("Annulla")->click();
        QCOMPARE(wizard.events, Calls{"WizardCancel"});
        // Cancelling does not ask the page, so a page that refuses moves has no say in it.
        QVERIFY(wizard.page->calls.empty());
    }

    void hostMayCloseInsideTheEvents() {
        WizardUnderTest wizard;
        // This slot runs inside the click on "Fine", after the fixture's own handler, as slots run
        // in connection order. Closing only hides the host here, so the fixture can still be
        // inspected.
        QObject::connect(wizard.wiz, &Wizard::WizardFinish, &wizard.host, &QDialog::close);
        wizard.Button("Avanti >")->click();
        wizard.Button("Avanti >")->click();
        wizard.Button("Fine")->click();
        QVERIFY(!wizard.host.isVisible());
    }

    void stepsAreAppendedInTheirOrder_data() {
        QTest::addColumn<std::string>("previousStep");
        QTest::newRow("a step that does not exist") << std::string("nessuno");
        QTest::newRow("a step that is not the last") << std::string("main");
        QTest::newRow("no preceding step") << std::string();
    }
    void stepsAreAppendedInTheirOrder() {
        QFETCH(std::string, previousStep);
        test::RecordingMessageBox messages;
        Wizard wiz(messages);
        wiz.AddStep("main", "Benvenuti");
        wiz.AddStep("selectdb", "Scegli", "main");
        // With main and selectdb in place, only "selectdb" would be a valid predecessor. Both
        // forms of AddStep are tried on the same wizard, one for text and one for a page.
        QVERIFY_THROWS_EXCEPTION(Error, wiz.AddStep("finish", "Fine", previousStep));
        QVERIFY_THROWS_EXCEPTION(Error,
                                 wiz.AddStep("finish", std::make_unique<RecordingPage>(), previousStep));
    }

    void startNeedsAStep() {
        test::RecordingMessageBox messages;
        Wizard wiz(messages);
        QVERIFY_THROWS_EXCEPTION(Error, wiz.Start());
    }
};

// Supplies a main function that creates the QApplication the widgets need before the tests run.
QTEST_MAIN(WizardComponentTest)
#include "WizardComponentTest.moc"
