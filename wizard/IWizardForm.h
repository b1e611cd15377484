#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bag/WizardData.h"

namespace kp {

// Direction values of a move between steps. A page treats kWizardBack as the move back to the
// previous step and every other value as a move that needs its check.
inline constexpr std::int32_t kWizardForward = 0;
inline constexpr std::int32_t kWizardBack = 1;

// The dynamic property that binds a page's text box to a key of the bag: once the page has
// accepted a move out of it, the wizard copies the box's text into the bag under that key.
inline constexpr const char* kWizardDataKeyProperty = "WizardDataKey";

// One step of the wizard as the pages see it.
class WizardStep {
  public:
    explicit WizardStep(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
};

// The interface a wizard page implements. The wizard calls the public members; a page
// implements the private IWizardForm_ ones. RequestChangeStep, BeforeChangeStep and
// AfterChangeStep go to the page being left, in that order.
class IWizardForm {
  public:
    virtual ~IWizardForm() = default;

    // Hands the bag to the page, before it first loads or shows.
    void SetWizardData(std::shared_ptr<WizardData> objWizardData) {
        IWizardForm_SetWizardData(std::move(objWizardData));
    }
    // Asked before every move out of the page; Cancel enters false, and set true it keeps the
    // wizard on the page.
    void RequestChangeStep(std::int32_t eDirection, bool& Cancel) {
        IWizardForm_RequestChangeStep(eDirection, Cancel);
    }
    // Notice of an accepted move, before the wizard shows the next step.
    void BeforeChangeStep(const WizardStep& nextStep, const WizardStep& currentStep,
                          std::int32_t eDirection) {
        IWizardForm_BeforeChangeStep(nextStep, currentStep, eDirection);
    }
    // Notice once the next step is shown.
    void AfterChangeStep() { IWizardForm_AfterChangeStep(); }

  private:
    virtual void IWizardForm_SetWizardData(std::shared_ptr<WizardData> objWizardData) = 0;
    virtual void IWizardForm_RequestChangeStep(std::int32_t eDirection, bool& Cancel) = 0;
    virtual void IWizardForm_BeforeChangeStep(const WizardStep& nextStep, const WizardStep& currentStep,
                                              std::int32_t eDirection) = 0;
    virtual void IWizardForm_AfterChangeStep() = 0;
};

}  // namespace kp
