/*
 * Builds a wizard page where the user names the archive file, and lets the wizard move on only
 * once that file opens as an archive. The wizard data must be set before the page is first shown,
 * because the first show fills the path box from the bag or the settings. From then on the text of
 * the box is what counts: browsing rewrites it and a step request validates it. A successful check
 * leaves the opened archive in the bag.
 */
#include "selection/cnSelectDB.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <limits>

#include "archive/ArchiveAccess.h"
#include "bag/BagKeys.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/ProductSettings.h"
#include "platform/Settings.h"
#include "platform/ValueUtils.h"
#include "selection/ArchiveValidation.h"
#include "selection/FileKind.h"
#include "wizard/HandlerGuard.h"
#include "wizard/Mnemonic.h"

namespace kp {
namespace {

constexpr const char* kInstructions =
    "Come prima cosa è necessario impostare, qualora non fosse già corretto, il percorso completo al "
    "database centralizzato del programma. "
    " Utilizzare il pulsante sfoglia per cercare il database.";
constexpr const char* kPathCaption = "Percorso al database centralizzato:";
constexpr const char* kBrowseCaption = "Sfoglia";
constexpr QChar kBrowseKey = u'S';

constexpr const char* kDialogTitle = "Seleziona l'archivio centrale del sistema";
constexpr const char* kDialogFilterDescription = "Archivio Karteon";
constexpr const char* kDialogFilterPattern = "*.mdb";

// What the validation says of a file it refuses.
constexpr const char* kMissingFileMessage = "Il file selezionato non esiste o è di lunghezza nulla.";
constexpr const char* kInvalidArchiveMessage =
    "Il file selezionato non è un archivio valido di KarteonPlus o è corrotto.";
constexpr const char* kInvalidArchiveTitle = "Karteon Plus - Impostazioni del programma";

// The design layout, in pixels at 96 dpi; Qt scales them to the screen.
constexpr QSize kDesignSize(312, 182);
constexpr QRect kPathBoxGeometry(0, 110, 241, 21);
constexpr QRect kBrowseButtonGeometry(240, 108, 45, 21);
constexpr QRect kPathCaptionGeometry(0, 62, 264, 27);
constexpr QRect kInstructionsGeometry(0, 0, 264, 59);

QLabel* NewLabel(const char* designCaption, const QRect& geometry, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(designCaption), parent);
    label->setGeometry(geometry);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

}  // namespace

// Uses the error_code overloads, so a folder that cannot be examined counts as absent instead of
// raising. With the application folder "/opt/kp/bin" the first candidate is "/opt/kp/bin/../DB/",
// returned as it stands; an empty application folder skips it.
std::string BrowseStartFolder(const std::string& applicationFolder, const std::string& boxPath) {
    std::error_code error;
    const std::string beside = applicationFolder + "/../DB/";
    if (!applicationFolder.empty() && std::filesystem::is_directory(beside, error)) return beside;
    if (!boxPath.empty()) {
        // A relative path is resolved against the current directory first, since a bare "a.mdb"
        // has an empty parent; "/dati/a.mdb" gives "/dati".
        const std::filesystem::path folder = std::filesystem::absolute(boxPath, error).parent_path();
        if (!error && std::filesystem::is_directory(folder, error)) return folder.string();
    }
    return HomeFolder();
}

cnSelectDB::cnSelectDB(MessageBox& messages, FileDialog& fileDialog, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      CD1_(fileDialog),
      txtDBPath_(new QLineEdit(this)),
      cmdSfoglia_(new QPushButton(WithMnemonic(kBrowseCaption, kBrowseKey), this)),
      lblStep_{NewLabel("Desideri:", kInstructionsGeometry, this),
               NewLabel("un parametro.", kPathCaptionGeometry, this)} {
    resize(kDesignSize);
    txtDBPath_->setObjectName(QStringLiteral("txtDBPath"));
    txtDBPath_->setGeometry(kPathBoxGeometry);
    // Lifts QLineEdit's default limit of 32767 characters, which would cut a longer path.
    txtDBPath_->setMaxLength(std::numeric_limits<int>::max());
    txtDBPath_->setProperty(kWizardDataKeyProperty, QString::fromUtf8(kArchivePathKey));
    cmdSfoglia_->setObjectName(QStringLiteral("cmdSfoglia"));
    cmdSfoglia_->setGeometry(kBrowseButtonGeometry);
    lblStep_[0]->setObjectName(QStringLiteral("lblStep0"));
    lblStep_[1]->setObjectName(QStringLiteral("lblStep1"));
    setTabOrder(txtDBPath_, cmdSfoglia_);
    // Focus given to the page lands in the path box.
    setFocusProxy(txtDBPath_);

    connect(cmdSfoglia_, &QPushButton::clicked, this, [this] { Browse(); });
}

bool cnSelectDB::FileExists(const std::string& FileName) const {
    return FileCanBeRead(FileName);
}

void cnSelectDB::showEvent(QShowEvent* event) {
    if (!loaded_) {
        // Set before Load runs, so a failed load is not tried again at the next show, and later
        // shows keep the text the user has typed.
        loaded_ = true;
        RunHandler(messages_, [this] { Load(); });
    }
    QWidget::showEvent(event);
}

void cnSelectDB::resizeEvent(QResizeEvent* event) {
    // The instructions span the page's whole width; nothing else moves.
    lblStep_[0]->setGeometry(0, lblStep_[0]->y(), width(), lblStep_[0]->height());
    QWidget::resizeEvent(event);
}

void cnSelectDB::IWizardForm_SetWizardData(std::shared_ptr<WizardData> objWizardData) {
    wizardData_ = std::move(objWizardData);
}

// Going back needs no valid archive; any other direction does. Cancel is only ever set to true
// here, so a refusal already made by the caller stands.
void cnSelectDB::IWizardForm_RequestChangeStep(std::int32_t eDirection, bool& Cancel) {
    if (eDirection == kWizardBack) return;
    if (!ValidateArchive(txtDBPath_->text().toStdString())) Cancel = true;
}

void cnSelectDB::IWizardForm_BeforeChangeStep(const WizardStep&, const WizardStep&, std::int32_t) {}

void cnSelectDB::IWizardForm_AfterChangeStep() {}

// Replaces the captions the constructor gave the labels, then fills the box. The bag's value is
// listed ahead of the saved setting, which defaults to an empty text.
void cnSelectDB::Load() {
    lblStep_[0]->setText(QString::fromUtf8(kInstructions));
    lblStep_[1]->setText(QString::fromUtf8(kPathCaption));
    const Variant fromBag = wizardData_->Item(kArchivePathKey);
    const Variant fromSettings =
        wizardData_->Object<Settings>(kSettingsKey)->GetSetting(kArchivePathSection, kArchivePathSetting, "");
    txtDBPath_->setText(
        QString::fromStdString(ValueUtils::Instance().FirstNonEmpty({fromBag, fromSettings}).ToText()));
}

void cnSelectDB::Browse() {
    // Each step ignores its errors; only the user's cancel keeps the text. A dialog that fails in
    // any other way gives no file name, which empties the box.
    FileOpenDialogSettings settings;
    settings.title = kDialogTitle;
    settings.filterDescription = kDialogFilterDescription;
    settings.filterPattern = kDialogFilterPattern;
    settings.fileMustExist = true;
    settings.hideReadOnly = true;
    settings.fileKind = FileKind;
    std::string applicationFolder;
    try {
        // On failure the folder stays empty, and BrowseStartFolder goes on to the path in the box.
        applicationFolder = ApplicationFolder();
    } catch (...) {
    }
    settings.initialFolder = BrowseStartFolder(applicationFolder, txtDBPath_->text().toStdString());
    std::string fileName;
    try {
        const std::optional<std::string> chosen = CD1_.ShowOpen(settings);
        if (!chosen) return;
        fileName = *chosen;
    } catch (...) {
    }
    txtDBPath_->setText(QString::fromStdString(fileName));
}

// A file that cannot be read gets the plain message; every verdict without an archive gets the
// same critical one, so the user is not told which check refused it.
bool cnSelectDB::ValidateArchive(const std::string& path) {
    if (!FileExists(path)) {
        messages_.Show(kMissingFileMessage, MessageStyle::Plain);
        return false;
    }
    // The box is read afresh: its only caller passed exactly this text.
    ArchiveValidation found =
        ValidateArchiveFile(txtDBPath_->text().toStdString(), ArchiveOpening::ReadWrite);
    if (!found.archive) {
        messages_.Show(kInvalidArchiveMessage, MessageStyle::Critical, std::string(kInvalidArchiveTitle));
        return false;
    }
    // Reached only with an open archive, so a refused file leaves the bag's entry as it was.
    wizardData_->SetObject<ArchiveAccess>(kArchiveKey, std::move(found.archive));
    return true;
}

}  // namespace kp
