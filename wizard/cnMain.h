#pragma once

#include <QDialog>

#include "platform/FileDialog.h"
#include "platform/MessageBox.h"

namespace kp {

class Wizard;

// The host window and the program's main window: it carries the wizard over its whole client
// area, lays down the three steps, and answers the wizard's cancel and finish.
class cnMain : public QDialog {
    Q_OBJECT

  public:
    cnMain(MessageBox& messages, FileDialog& fileDialog, QWidget* parent = nullptr);

    // Esc: nothing while the conversion runs.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    // Refused while the conversion runs.
    void closeEvent(QCloseEvent* event) override;

  private:
    void Load(FileDialog& fileDialog);
    void OnWizardCancel();
    void OnWizardFinish();

    MessageBox& messages_;
    Wizard* wiz_;
    bool converting_ = false;
};

}  // namespace kp
