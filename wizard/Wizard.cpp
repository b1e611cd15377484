/*
 * Keeps steps in a fixed line, shows one at a time and moves along it by buttons or keys. Enter
 * and Esc click the same buttons as the mouse, so each action runs under RunHandler and ends in a
 * move, a finish or the cancel signal. Leaving a page asks it first, then copies its bound text
 * boxes into the shared bag; a move also notifies it before and after the next step shows. Steps
 * must be added before Start, and the current index decides which buttons are enabled.
 */
#include "wizard/Wizard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/Error.h"
#include "platform/LineBreak.h"
#include "platform/Quoted.h"
#include "wizard/HandlerGuard.h"
#include "wizard/Mnemonic.h"

namespace kp {
namespace {

constexpr const char* kBackCaption = "< Indietro";
constexpr const char* kNextCaption = "Avanti >";
constexpr const char* kFinishCaption = "Fine";
constexpr const char* kCancelCaption = "Annulla";
// The letters that, with Alt, press the buttons; "Avanti" has the A.
constexpr QChar kBackKey = u'I';
constexpr QChar kNextKey = u'A';
constexpr QChar kFinishKey = u'F';
// The small n matters, as the search is case-sensitive: "Annulla" becomes "A&nnulla", which leaves
// Alt+A to "Avanti >".
constexpr QChar kCancelKey = u'n';

constexpr int kMargin = 11;
constexpr int kButtonSpacing = 6;
constexpr QSize kButtonSize(75, 23);

QString DisplayedText(const std::string& text) {
    return QString::fromStdString(text).replace(QString::fromUtf8(kLineBreak), QStringLiteral("\n"));
}

}  // namespace

Wizard::Wizard(MessageBox& messages, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      data_(std::make_shared<::kp::WizardData>()),
      picture_(new QLabel(this)),
      pages_(new QStackedWidget(this)),
      back_(new QPushButton(WithMnemonic(kBackCaption, kBackKey), this)),
      next_(new QPushButton(WithMnemonic(kNextCaption, kNextKey), this)),
      finish_(new QPushButton(WithMnemonic(kFinishCaption, kFinishKey), this)),
      cancel_(new QPushButton(WithMnemonic(kCancelCaption, kCancelKey), this)) {
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* body = new QHBoxLayout;
    body->setSpacing(kMargin);
    body->addWidget(picture_, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* pageArea = new QVBoxLayout;
    pageArea->setContentsMargins(0, kMargin, kMargin, 0);
    pageArea->addWidget(pages_);
    body->addLayout(pageArea, 1);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(kMargin, 0, kMargin, kMargin);
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    for (QPushButton* button : {back_, next_, finish_, cancel_}) {
        button->setMinimumSize(kButtonSize);
        buttons->addWidget(button);
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(kMargin);
    root->addLayout(body, 1);
    root->addWidget(separator);
    root->addLayout(buttons);

    // An error that escapes a handler ends the program in RunHandler instead of passing through
    // Qt's event loop.
    connect(back_, &QPushButton::clicked, this,
            [this] { RunHandler(messages_, [this] { Move(kWizardBack); }); });
    connect(next_, &QPushButton::clicked, this,
            [this] { RunHandler(messages_, [this] { Move(kWizardForward); }); });
    connect(finish_, &QPushButton::clicked, this, [this] { RunHandler(messages_, [this] { Finish(); }); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { RunHandler(messages_, [this] { emit WizardCancel(); }); });
}

Wizard::~Wizard() = default;

void Wizard::SetPicture(const QPixmap& picture) {
    picture_->setPixmap(picture);
    // Sized in device-independent pixels: a picture of 300 by 600 pixels with a ratio of 2 takes
    // 150 by 300.
    picture_->setFixedSize(picture.deviceIndependentSize().toSize());
}

void Wizard::AddStep(const std::string& name, const std::string& text, const std::string& previousStep) {
    auto body = std::make_unique<QLabel>(DisplayedText(text));
    // Keeps Qt from reading markup into the text, which would also swallow its line breaks.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AppendStep(name, std::move(body), nullptr, previousStep);
}

void Wizard::AddPageStep(const std::string& name, std::unique_ptr<QWidget> page, IWizardForm* form,
                         const std::string& previousStep) {
    // Appended first, so a step refused for its order never receives the bag; afterwards the page
    // belongs to pages_ and form still points into it.
    AppendStep(name, std::move(page), form, previousStep);
    form->SetWizardData(data_);
}

void Wizard::AppendStep(const std::string& name, std::unique_ptr<QWidget> content, IWizardForm* form,
                        const std::string& previousStep) {
    // The first step must name an empty predecessor. Once "main" is the last step, the next one
    // must name "main", or it is refused before anything is stored.
    const std::string lastStep = steps_.empty() ? std::string() : steps_.back().step.Name();
    if (previousStep != lastStep) {
        throw Error(ErrorNumber::InvalidArgument,
                    "Il passo " + Quoted(name) + " della procedura guidata deve seguire " + Quoted(lastStep) +
                        ", non " + Quoted(previousStep) + ".");
    }
    // The step keeps a plain pointer; ownership stays with content until pages_ takes the widget
    // over, so a failure while storing the step still frees it.
    steps_.push_back(Step{WizardStep(name), content.get(), form});
    pages_->addWidget(content.release());
}

void Wizard::Start() {
    if (steps_.empty()) throw Error(ErrorNumber::InvalidArgument, "La procedura guidata non ha alcun passo.");
    ShowStep(0);
}

void Wizard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Goes through the button, so a disabled button ignores the key as it ignores the
            // mouse.
            DefaultButton()->click();
            break;
        case Qt::Key_Escape:
            cancel_->click();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void Wizard::Move(std::int32_t eDirection) {
    const bool back = eDirection == kWizardBack;
    // No step lies before the first or after the last. With three steps, a forward move from index
    // 2 returns here, before the page is asked.
    if (back ? current_ == 0 : current_ + 1 == steps_.size()) return;
    // Refers into steps_, so no step may be added during a move. It still means the page being
    // left after ShowStep has changed current_.
    const Step& from = steps_[current_];
    const std::size_t target = back ? current_ - 1 : current_ + 1;
    if (!PageAcceptsMove(from, eDirection)) return;
    if (from.form) from.form->BeforeChangeStep(steps_[target].step, from.step, eDirection);
    ShowStep(target);
    if (from.form) from.form->AfterChangeStep();
}

void Wizard::Finish() {
    // The last page is asked as for a forward move and its fields are copied, but it gets no
    // before or after notice, since no step follows.
    if (current_ + 1 != steps_.size() || !PageAcceptsMove(steps_[current_], kWizardForward)) return;
    emit WizardFinish();
}

// True lets the wizard leave the step. A text step has no page to ask and no fields to copy. An
// Error from the page's check is shown and keeps the wizard there, while any other exception goes
// on to RunHandler and ends the program.
bool Wizard::PageAcceptsMove(const Step& from, std::int32_t eDirection) {
    if (!from.form) return true;
    bool Cancel = false;
    try {
        from.form->RequestChangeStep(eDirection, Cancel);
    } catch (const Error& error) {
        messages_.Show(error.Description(), MessageStyle::Critical);
        return false;
    }
    if (Cancel) return false;
    // Reached only once the page has agreed, so a refused move leaves the bag as the page's check
    // left it. A move back copies the fields too.
    CopyBoundFields(*from.content);
    return true;
}

void Wizard::CopyBoundFields(const QWidget& page) {
    // Searches nested widgets as well; a text box without the key property is skipped, while an
    // empty one with it stores an empty string.
    for (const QLineEdit* field : page.findChildren<QLineEdit*>()) {
        const QVariant key = field->property(kWizardDataKeyProperty);
        if (key.isValid()) data_->SetItem(key.toString().toStdString(), Variant(field->text().toStdString()));
    }
}

void Wizard::ShowStep(std::size_t index) {
    // Set before the rest because DefaultButton reads it when the focus is placed.
    current_ = index;
    const bool last = index + 1 == steps_.size();
    // With three steps, index 0 enables only next among these three, index 1 back and next, index
    // 2 back and finish.
    back_->setEnabled(index > 0);
    next_->setEnabled(!last);
    finish_->setEnabled(last);
    next_->setDefault(!last);
    finish_->setDefault(last);
    const Step& step = steps_[index];
    pages_->setCurrentWidget(step.content);
    // A page gets the focus on its first control; a text step leaves it on the default button.
    (step.form ? step.content : DefaultButton())->setFocus(Qt::OtherFocusReason);
}

// The button that Enter presses. It follows current_ alone, so it agrees with the default set in
// ShowStep.
QPushButton* Wizard::DefaultButton() const {
    return current_ + 1 == steps_.size() ? finish_ : next_;
}

}  // namespace kp
