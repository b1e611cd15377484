#pragma once

#include <QWidget>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bag/WizardData.h"
#include "platform/MessageBox.h"
#include "wizard/IWizardForm.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kp {

// The step-by-step wizard control: one step at a time beside its picture, its own navigation
// buttons, and the data bag shared by the host and the pages. Enter presses the default button
// ("Avanti >", on the last step "Fine"), Esc cancels.
class Wizard : public QWidget {
    Q_OBJECT

  public:
    explicit Wizard(MessageBox& messages, QWidget* parent = nullptr);
    ~Wizard() override;

    // The data bag, one object from the control's creation on.
    ::kp::WizardData& WizardData() { return *data_; }

    // The picture shown beside the steps.
    void SetPicture(const QPixmap& picture);

    // Appends a step after previousStep, the last step added (left empty for the first). A text
    // step shows the text as its body, CR LF breaking lines; a page step shows the page, which
    // the wizard owns from now on and hands the bag at once.
    void AddStep(const std::string& name, const std::string& text, const std::string& previousStep = {});
    template <class Page>
    requires std::derived_from<Page, QWidget> && std::derived_from<Page, IWizardForm>
    void AddStep(const std::string& name, std::unique_ptr<Page> page, const std::string& previousStep = {}) {
        IWizardForm* form = page.get();
        AddPageStep(name, std::move(page), form, previousStep);
    }

    // Shows the first step; called once, after the last AddStep.
    void Start();

    const WizardStep& CurrentStep() const { return steps_.at(current_).step; }

  signals:
    // The user abandons the wizard.
    void WizardCancel();
    // The user pressed "Fine" on the last step, and its page accepted the move.
    void WizardFinish();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Step {
        WizardStep step;
        QWidget* content;
        IWizardForm* form;
    };

    void AddPageStep(const std::string& name, std::unique_ptr<QWidget> page, IWizardForm* form,
                     const std::string& previousStep);
    void AppendStep(const std::string& name, std::unique_ptr<QWidget> content, IWizardForm* form,
                    const std::string& previousStep);
    void Move(std::int32_t eDirection);
    void Finish();
    bool PageAcceptsMove(const Step& from, std::int32_t eDirection);
    void CopyBoundFields(const QWidget& page);
    void ShowStep(std::size_t index);
    QPushButton* DefaultButton() const;

    MessageBox& messages_;
    std::shared_ptr<::kp::WizardData> data_;
    std::vector<Step> steps_;
    std::size_t current_ = 0;
    QLabel* picture_;
    QStackedWidget* pages_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* finish_;
    QPushButton* cancel_;
};

}  // namespace kp
