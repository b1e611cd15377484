#include "wizard/cnMain.h"

#include <QCloseEvent>
#include <QScreen>
#include <QStyle>
#include <memory>
#include <string>

#include "bag/BagKeys.h"
#include "conversion/ConvertArchive.h"
#include "platform/ProductSettings.h"
#include "platform/RegistrySettings.h"
#include "resources/Resources.h"
#include "selection/cnSelectDB.h"
#include "wizard/ConversionProgressWindow.h"
#include "wizard/HandlerGuard.h"
#include "wizard/HostTexts.h"
#include "wizard/OffTheWindowThread.h"
#include "wizard/Wizard.h"

namespace kp {
namespace {

constexpr QSize kClientSize(441, 332);
// The pixel layout of the window and its page was designed for the classic 8-point dialog font.
constexpr int kDesignFontPoints = 8;

}  // namespace

cnMain::cnMain(MessageBox& messages, FileDialog& fileDialog, QWidget* parent)
    : QDialog(parent), messages_(messages), wiz_(new Wizard(messages, this)) {
    setWindowTitle(QString::fromUtf8(kHostCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ProgramIcon());
    QFont designFont = font();
    designFont.setPointSize(kDesignFontPoints);
    setFont(designFont);
    setFixedSize(kClientSize);
    wiz_->setObjectName(QStringLiteral("wiz"));
    wiz_->setGeometry(QRect(QPoint(0, 0), kClientSize));
    wiz_->SetPicture(WizardPicture());
    connect(wiz_, &Wizard::WizardCancel, this,
            [this] { RunHandler(messages_, [this] { OnWizardCancel(); }); });
    connect(wiz_, &Wizard::WizardFinish, this,
            [this] { RunHandler(messages_, [this] { OnWizardFinish(); }); });
    Load(fileDialog);
}

void cnMain::showEvent(QShowEvent* event) {
    // Centred on the screen with its frame, which the platform knows once the window exists.
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                             screen()->availableGeometry())
             .topLeft());
    QDialog::showEvent(event);
}

void cnMain::Load(FileDialog& fileDialog) {
    auto settings = std::make_shared<RegistrySettings>();
    settings->SetCompanyName(kCompanyName);
    settings->SetAppName(kApplicationName);
    wiz_->WizardData().SetObject<Settings>(kSettingsKey, std::move(settings));
    wiz_->AddStep("main", WelcomeText());
    wiz_->AddStep("selectdb", std::make_unique<cnSelectDB>(messages_, fileDialog), "main");
    wiz_->AddStep("finish", FinishText(), "selectdb");
    wiz_->Start();
}

void cnMain::OnWizardCancel() {
    close();
}

// The run works on a thread of its own, so that the windows keep painting and answering the
// desktop. Meanwhile the wizard takes no input and the window cannot be closed: no second
// "Fine", no "Annulla" while the archive changes.
void cnMain::OnWizardFinish() {
    converting_ = true;
    wiz_->setEnabled(false);
    {
        ConversionProgressWindow progress(messages_, this);
        WindowThreadMessageBox messages(progress, progress.Context());
        WizardData& bag = wiz_->WizardData();
        const conversion::ProgressCallback report = progress.FromAnyThread();
        RunOffTheWindowThread([&] {
            conversion::BeginLoginCheck(bag);
            conversion::ConvertArchive(bag, messages, report);
        });
    }
    converting_ = false;
    close();
}

void cnMain::closeEvent(QCloseEvent* event) {
    if (converting_) return event->ignore();
    QDialog::closeEvent(event);
}

void cnMain::reject() {
    if (!converting_) QDialog::reject();
}

}  // namespace kp
