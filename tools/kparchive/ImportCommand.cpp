#include "tools/kparchive/ImportCommand.h"

#include <filesystem>
#include <iostream>

#include "import/ArchiveImport.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/ProductSettings.h"
#include "platform/Quoted.h"
#include "platform/RegistrySettings.h"
#include "platform/RunSignals.h"
#include "tools/kparchive/ConsoleLines.h"

namespace kp::tools {
namespace {

// The import's progress: off a terminal one line per table, once its rows are all copied; on one,
// a line rewritten at each step.
class ImportConsoleProgress {
  public:
    explicit ImportConsoleProgress(bool asked) : lines_(asked) {}

    ImportProgressCallback Callback() {
        if (!lines_.Shown()) return {};
        return [this](const ImportProgress& progress) { Show(progress); };
    }

    // After the last table: its line off a terminal, the end of the line on one.
    void Finish() {
        if (!lines_.Terminal() && !last_.empty()) lines_.Show(last_);
        last_.clear();
        EndLine();
    }

    void EndLine() { lines_.EndLine(); }

  private:
    void Show(const ImportProgress& progress) {
        std::string line = "Importazione: tabella " + std::to_string(progress.tableNumber) + " di " +
                           std::to_string(progress.tables) + ", " + Quoted(progress.table) + ": " +
                           std::to_string(progress.rows) + " righe";
        if (lines_.Terminal()) {
            lines_.Show(line);
        } else if (progress.tableNumber != tableNumber_ && !last_.empty()) {
            lines_.Show(last_);
        }
        tableNumber_ = progress.tableNumber;
        last_ = line;
    }

    ConsoleLines lines_;
    long tableNumber_ = 0;
    std::string last_;
};

// The child's exit status when a signal stopped it, having removed what it made.
constexpr int kChildInterrupted = 3;

// Runs in the child: the whole import, its report on standard output. Returns the exit status.
int ImportInChild(const std::string& source, const std::string& archive, const MaintenanceAccount& account,
                  bool progressAsked) {
    ImportConsoleProgress progress(progressAsked);
    try {
        jet::Source jetFile(source);
        jet::ImportReport report = ImportIntoArchive(jetFile, archive, account, progress.Callback());
        progress.Finish();
        std::cout << report.Text() << std::flush;
        return kExitSuccess;
    } catch (const std::exception& error) {
        progress.EndLine();
        std::cerr << error.what() << "\n" << std::flush;
        return kExitFailed;
    } catch (const Interrupted&) {
        progress.EndLine();
        return kChildInterrupted;
    }
}

}  // namespace

ExitStatus RunImport(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {{"--progress", false}});
    const std::vector<std::string>& paths = line.Paths(0, 2);
    if (paths.empty()) throw UsageError("Manca il file Access da importare.");
    if (paths.size() == 1) throw UsageError("Manca il percorso del nuovo archivio.");
    const std::string& source = paths[0];
    const std::string& archive = paths[1];
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(archive, error))) {
        throw InputRefused("Il file " + Quoted(archive) +
                           " esiste già: kparchive import non sovrascrive nessun file.");
    }
    MaintenanceAccount account = ReadMaintenanceAccount(RegistrySettings());

    // Made before the child, which inherits it: a signal that ends the run, to either process or to
    // both, is noted by each; the child undoes the import and ends, and this process ends with the
    // signal once the child has.
    const DeferredSignals signals;
    const bool progressAsked = line.Has("--progress");
    const ChildEnd end = RunInChild(
        [&](const ChildMessages&) { return ImportInChild(source, archive, account, progressAsked); });
    if (end.ExitedWith(kExitSuccess)) return kExitSuccess;
    const bool interrupted = DeferredSignals::Received() != 0 || end.ExitedWith(kChildInterrupted);
    if (end.exited && !interrupted) return kExitFailed;
    // A child that did not end by itself had no time to remove what it made.
    if (!end.exited) RemoveUnfinishedArchive(archive);
    std::cerr << "Importazione di " + Quoted(source) + " interrotta" +
                     (interrupted ? "" : ": la lettura del file si è fermata (forse il file è danneggiato)") +
                     "; nessun archivio è stato creato.\n";
    return kExitFailed;
}

}  // namespace kp::tools
