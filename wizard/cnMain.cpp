#include "wizard/cnMain.h"

#include <QScreen>
#include <QStyle>
#include <memory>
#include <string>

#include "conversion/ConvertArchive.h"
#include "platform/RegistrySettings.h"
#include "resources/Resources.h"
#include "selection/cnSelectDB.h"
#include "wizard/ConversionProgressWindow.h"
#include "wizard/HandlerGuard.h"
#include "wizard/Wizard.h"

namespace kp {
namespace {

constexpr const char* kCaption = "Conversione DB Karteon Plus da 01.05.xx e 01.09.xx a 02.00.00";
constexpr QSize kClientSize(441, 332);
// The pixel layout of the window and its page was designed for the classic 8-point dialog font.
constexpr int kDesignFontPoints = 8;

constexpr const char* kCrLf = "\r\n";

// The welcome text's pieces, joined in this order.
std::string WelcomeText() {
    return std::string("Benvenuti nel programma di conversione archivio del programma Karteon Plus. ") +
           kCrLf +
           "Questo programma trasformerà un archivio della versione 01.05.xx e 01.09.xx in un archivio "
           "della versione 02.00.00." +
           kCrLf + kCrLf +
           "ATTENZIONE! Questo programma va usato solo su archivi del programma Karteon Plus relativi "
           "alla versione 01.05.xx e 01.09.xx." +
           kCrLf + "ATTENZIONE! Chiudere Karteon Plus prima di concludere questo programma";
}

std::string FinishText() {
    return "Puoi concludere questo programma di conversione premendo sul pulsante \"Fine\". Il database "
           "selezionato verrà convertito alla versione 02.00.00.";
}

}  // namespace

cnMain::cnMain(MessageBox& messages, FileDialog& fileDialog, QWidget* parent)
    : QDialog(parent), messages_(messages), wiz_(new Wizard(messages, this)) {
    setWindowTitle(QString::fromUtf8(kCaption));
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
    settings->SetCompanyName("Orvane");
    settings->SetAppName("KarteonPlus");
    wiz_->WizardData().SetObject<Settings>("Reg", std::move(settings));
    wiz_->AddStep("main", WelcomeText());
    wiz_->AddStep("selectdb", std::make_unique<cnSelectDB>(messages_, fileDialog), "main");
    wiz_->AddStep("finish", FinishText(), "selectdb");
    wiz_->Start();
}

void cnMain::OnWizardCancel() {
    close();
}

void cnMain::OnWizardFinish() {
    {
        ConversionProgressWindow progress(messages_, this);
        ConvertArchive(wiz_->WizardData(), progress,
                       [&progress](const ConversionProgress& step) { progress.Report(step); });
    }
    close();
}

}  // namespace kp
