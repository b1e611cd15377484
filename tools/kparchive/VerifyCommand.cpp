#include "tools/kparchive/VerifyCommand.h"

#include <filesystem>
#include <future>
#include <iostream>

#include "ado/ResultCodes.h"
#include "conversion/BackupNames.h"
#include "conversion/RunLock.h"
#include "conversion/UserTexts.h"
#include "platform/Quoted.h"
#include "tools/kparchive/ArchiveFile.h"
#include "tools/kparchive/ArchiveVerification.h"
#include "tools/kparchive/ConsoleLines.h"
#include "tools/kparchive/ReadableArchive.h"

namespace kp::tools {
namespace {

std::string ReportText(const std::string& archive, const std::string& backup,
                       const Verification& verification) {
    const DifferenceList& differences = verification.differences;
    std::string text = "Verifica dell'archivio " + Quoted(archive) + " rispetto alla copia di backup " +
                       Quoted(backup) + ".\n";
    text += "Tabelle confrontate: " + std::to_string(verification.tables) + "\n";
    text += "Righe confrontate: " + std::to_string(verification.rows) + "\n";
    text += "Differenze trovate: " + std::to_string(differences.Count());
    // These are part of Count(), not added to it: 5 differences with 2 absent changes read "5, di
    // cui 2".
    if (const std::uint64_t absent = differences.ConversionAbsent(); absent > 0) {
        text += ", di cui " + std::to_string(absent) +
                (absent == 1 ? " modifica della conversione che manca"
                             : " modifiche della conversione che mancano") +
                " nell'archivio";
    }
    text += "\n";
    for (const std::string& line : differences.Listed()) text += "  " + line + "\n";
    // Listed() must not hold more lines than Count() says, or this unsigned subtraction would wrap
    // to a huge number.
    if (const std::uint64_t more = differences.Count() - differences.Listed().size(); more > 0)
        text += more == 1 ? "  ... e un'altra differenza.\n"
                          : "  ... e altre " + std::to_string(more) + " differenze.\n";
    // The verdict depends on how many differences are absent changes: 3 of 3 means the conversion
    // is incomplete, while 2 of 3 means the content itself differs.
    if (differences.Count() == 0) {
        text +=
            "L'archivio contiene tutto ciò che conteneva la copia di backup, con le sole modifiche della "
            "conversione.\n";
    } else if (differences.Count() == differences.ConversionAbsent()) {
        text +=
            "L'archivio contiene tutto ciò che conteneva la copia di backup, ma la conversione non vi è "
            "stata applicata del tutto.\n";
    } else {
        text +=
            "L'archivio non contiene esattamente ciò che conteneva la copia di backup con le modifiche della "
            "conversione.\n";
    }
    return text;
}

}  // namespace

ExitStatus RunVerify(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {});
    const std::vector<std::string>& paths = line.Paths(1, 2);
    const std::string& archive = paths[0];
    const std::string backup = paths.size() > 1 ? paths[1] : conversion::BackupPath(archive);
    // While a conversion or a restore runs, its backup may not be there yet.
    if (conversion::RunLock::IsHeld(archive))
        throw Error(ErrorNumber::FileInUse, conversion::RunInProgressMessage(archive));
    std::error_code error;
    if (std::filesystem::equivalent(archive, backup, error))
        throw InputRefused(Quoted(archive) + " e " + Quoted(backup) + " sono lo stesso file.");
    // The engine parses a file's whole schema as it opens it: both files at once. The archive's
    // refusal, if any, is said first.
    auto backupOpening =
        std::async(std::launch::async, [&] { return OpenArchiveFile(backup, ArchiveOpening::ReadOnly); });
    auto archiveOpened = OpenArchiveFile(archive, ArchiveOpening::ReadOnly);
    auto backupOpened = backupOpening.get();
    // An Access file is compared as the conversion reads it; it is read once no other thread is
    // left, since the reading forks.
    const ReadableArchive archiveFile(std::move(archiveOpened));
    const ReadableArchive backupFile(std::move(backupOpened));
    if (backupFile.IsAccessArchive()) backupFile.TakeAccountsOf(*archiveFile.Connection());

    // On a terminal, the tables compared on one status line, as convert shows its phases.
    ConsoleLines lines(false);
    Verification verification;
    try {
        verification = VerifyArchive(archive, archiveFile.Connection(), backupFile.FileRead(),
                                     backupFile.Connection(), [&](std::uint64_t done, std::uint64_t tables) {
                                         lines.ShowCount("Tabelle confrontate", done, tables);
                                     });
        lines.EndLine();
    } catch (const ReadError& failure) {
        lines.EndLine();
        // Opening reads no more than the header and the schema; damage further in shows here.
        if (ado::IsDamagedFileError(failure))
            throw InputRefused("Il file " + Quoted(failure.Path()) +
                               " è danneggiato: " + failure.Description());
        // A table the layer cannot read is the file's content, not a failure to read it.
        if (failure.Number() == ErrorNumber::InvalidArgument)
            throw InputRefused("Impossibile confrontare il file " + Quoted(failure.Path()) + ": " +
                               failure.Description());
        throw Error(failure.Number(),
                    "Impossibile leggere il file " + Quoted(failure.Path()) + ": " + failure.Description());
    } catch (...) {
        lines.EndLine();
        throw;
    }
    std::cout << ReportText(archive, backup, verification) << std::flush;
    const ExitStatus status = verification.differences.Count() == 0 ? kExitSuccess : kExitFailed;
    // Both files were only read; the temporary archive of an Access file goes as the command ends.
    if (!archiveFile.IsAccessArchive() && !backupFile.IsAccessArchive()) EndLeavingTheArchivesOpen(status);
    return status;
}

}  // namespace kp::tools
