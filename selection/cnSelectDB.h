#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "bag/WizardData.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "wizard/IWizardForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kp {

// The folder in which the browse dialog starts: the folder DB beside the program's folder, where
// the product keeps its archive, when it exists; otherwise the folder of the path in the box,
// when that exists; otherwise the user's home folder.
std::string BrowseStartFolder(const std::string& applicationFolder, const std::string& boxPath);

// The archive selection page, the wizard's step "selectdb": the administrator confirms or
// browses for the archive file, and a forward move is refused until the archive is valid. The
// path box is bound to the bag key "DBPath"; the page never writes it itself.
class cnSelectDB : public QWidget, public IWizardForm {
    Q_OBJECT

  public:
    cnSelectDB(MessageBox& messages, FileDialog& fileDialog, QWidget* parent = nullptr);

    // True when the named file can be opened for reading; never raises.
    bool FileExists(const std::string& FileName) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void IWizardForm_SetWizardData(std::shared_ptr<WizardData> objWizardData) override;
    void IWizardForm_RequestChangeStep(std::int32_t eDirection, bool& Cancel) override;
    void IWizardForm_BeforeChangeStep(const WizardStep& nextStep, const WizardStep& currentStep,
                                      std::int32_t eDirection) override;
    void IWizardForm_AfterChangeStep() override;

    void Load();
    void Browse();
    bool ValidateArchive(const std::string& path);

    MessageBox& messages_;
    FileDialog& CD1_;
    std::shared_ptr<WizardData> wizardData_;
    bool loaded_ = false;
    QLineEdit* txtDBPath_;
    QPushButton* cmdSfoglia_;
    std::array<QLabel*, 2> lblStep_;
};

}  // namespace kp
