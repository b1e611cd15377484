#include "tools/kparchive/ConvertCommand.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "archive/ArchiveAccess.h"
#include "bag/BagKeys.h"
#include "conversion/ConversionReport.h"
#include "conversion/ConvertArchive.h"
#include "conversion/ConvertedArchive.h"
#include "conversion/UserTexts.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/LineBreak.h"
#include "platform/ProductSettings.h"
#include "platform/Quoted.h"
#include "platform/RegistrySettings.h"
#include "selection/ArchiveValidation.h"
#include "tools/kparchive/ArchiveFile.h"
#include "tools/kparchive/ConsoleLines.h"

namespace kp::tools {
namespace {

// The run's progress: on a terminal one line, elsewhere a line as each phase begins and at each
// tenth of it.
class ConsoleProgress {
  public:
    explicit ConsoleProgress(bool asked) : lines_(asked) {}

    conversion::ProgressCallback Callback() {
        if (!lines_.Shown()) return {};
        return [this](const conversion::ConversionProgress& progress) { Show(progress); };
    }

    // Ends the progress line, so that what follows starts on a line of its own.
    void EndLine() { lines_.EndLine(); }

  private:
    void Show(const conversion::ConversionProgress& progress) {
        const std::string label = conversion::PhaseLabel(progress.phase);
        if (progress.phase == conversion::ConversionProgress::Phase::Backup)
            lines_.ShowShare(label, progress.done, progress.total);
        else
            lines_.ShowCount(label, progress.done, progress.total);
    }

    ConsoleLines lines_;
};

// Prints each message as text: the information message on standard output, every other one
// on standard error. CR LF line breaks become the terminal's LF.
class ConsoleMessageBox : public MessageBox {
  public:
    explicit ConsoleMessageBox(ConsoleProgress* progress = nullptr) : progress_(progress) {}

    void Show(const std::string& text, MessageStyle style, const std::optional<std::string>&) override {
        if (progress_) progress_->EndLine();
        std::string lines;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, kLineBreak) == 0) ++i;
            lines += text[i];
        }
        (style == MessageStyle::Information ? std::cout : std::cerr) << lines << "\n" << std::flush;
    }

  private:
    ConsoleProgress* progress_;
};

// The archive that the settings name, as the wizard would offer it.
std::string ArchiveOfTheSettings() {
    RegistrySettings settings;
    std::string path = settings.GetSetting(kArchivePathSection, kArchivePathSetting, "");
    if (path.empty()) {
        throw UsageError("Manca il percorso dell'archivio, e le impostazioni (" +
                         Quoted(settings.Location()) + ") non ne indicano nessuno in DBPath.");
    }
    std::cerr << "Archivio indicato da DBPath nelle impostazioni: " << Quoted(path) << ".\n";
    return path;
}

// The wizard's data bag as the validation leaves it for the conversion.
WizardData ConversionBag(const std::string& path, std::shared_ptr<ArchiveAccess> archive) {
    WizardData bag;
    bag.SetObject<Settings>(kSettingsKey, std::make_shared<RegistrySettings>());
    bag.SetObject<ArchiveAccess>(kArchiveKey, std::move(archive));
    bag.SetItem(kArchivePathKey, path);
    return bag;
}

// True when the archive was converted and committed; its connection is closed on return.
bool ConvertWithoutBackup(const std::string& path) {
    ArchiveValidation made = ValidateArchiveFile(path, ArchiveOpening::ReadWrite);
    if (!made.archive) throw Error(ErrorNumber::FileError, "L'archivio " + Quoted(path) + " non si apre.");
    WizardData bag = ConversionBag(path, std::move(made.archive));
    ConsoleMessageBox messages;
    conversion::ConversionOptions options;
    options.mode = conversion::ConversionOptions::Mode::ConvertWithoutBackup;
    return conversion::ConvertArchive(bag, messages, options) == conversion::ConversionOutcome::Converted;
}

}  // namespace

ExitStatus RunConvert(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {{"--dry-run", false}, {"--progress", false}, {"--force", false}});
    const std::string path = line.OptionalPath().value_or("");
    const std::string archivePath = path.empty() ? ArchiveOfTheSettings() : path;
    const bool dryRun = line.Has("--dry-run");
    ConsoleProgress progress(line.Has("--progress"));
    ConsoleMessageBox messages(&progress);

    const auto archive = OpenArchiveFile(archivePath, ArchiveOpening::ReadWrite);
    WizardData bag = ConversionBag(archivePath, archive);
    // The password check takes most of a run on a small archive: it begins before the check that
    // the archive is not converted already.
    conversion::BeginLoginCheck(bag);
    // An Access archive is known to be converted only once the run has read it.
    if (!line.Has("--force") && !archive->IsAccessArchive() &&
        conversion::IsConvertedArchive(archive->Connection())) {
        std::cout << "L'archivio " << Quoted(archivePath)
                  << " è già alla versione 02.00.00: nessuna modifica e nessuna copia di backup.\n";
        return kExitSuccess;
    }

    conversion::ConversionReport report;
    conversion::ConversionOptions options;
    options.mode =
        dryRun ? conversion::ConversionOptions::Mode::DryRun : conversion::ConversionOptions::Mode::Convert;
    options.observer = dryRun ? &report : nullptr;
    options.progress = progress.Callback();
    conversion::ConversionOutcome outcome;
    try {
        outcome = conversion::ConvertArchive(bag, messages, options);
    } catch (...) {
        progress.EndLine();
        throw;
    }
    progress.EndLine();
    if (dryRun) std::cout << report.Text() << std::flush;
    // Once a conversion has committed nothing is left to do on the file: the run's lock and backup
    // are let go, and the archive keeps a rollback journal, which the commit has removed.
    if (outcome == conversion::ConversionOutcome::Converted) EndLeavingTheArchivesOpen(kExitSuccess);
    const bool succeeded = outcome == conversion::ConversionOutcome::DryRun ||
                           outcome == conversion::ConversionOutcome::ConvertedAlready;
    return succeeded ? kExitSuccess : kExitFailed;
}

void ConvertNewArchive(const std::string& path) {
    try {
        if (!ConvertWithoutBackup(path)) {
            throw Error(ErrorNumber::FileError, "La conversione dell'archivio " + Quoted(path) +
                                                    " allo schema 02.00 non è riuscita.");
        }
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace kp::tools
