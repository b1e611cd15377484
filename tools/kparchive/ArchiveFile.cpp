/*
 * Turns the outcome of validating a file into either an open archive or an InputRefused whose
 * Italian sentence names the file. Both ways of opening go through one helper, which hands over
 * the archive that validation produced or throws the text for its verdict. Opening to read may
 * make two attempts, the second with write access.
 */
#include "tools/kparchive/ArchiveFile.h"

#include <cstdlib>
#include <iostream>

#include "ado/ResultCodes.h"
#include "platform/Quoted.h"
#include "tools/kparchive/CommandLine.h"

namespace kp::tools {
namespace {

std::string Refusal(const std::string& path, ArchiveFileVerdict verdict) {
    switch (verdict) {
        case ArchiveFileVerdict::Missing:
            return "Il file " + Quoted(path) + " non esiste.";
        case ArchiveFileVerdict::Folder:
            return Quoted(path) + " è una cartella, non un archivio.";
        case ArchiveFileVerdict::NotARegularFile:
            return Quoted(path) + " non è un file regolare, non un archivio.";
        case ArchiveFileVerdict::Unreadable:
            return "Il file " + Quoted(path) + " non si può leggere.";
        case ArchiveFileVerdict::Empty:
            return "Il file " + Quoted(path) + " è vuoto.";
        case ArchiveFileVerdict::AccessWithoutArchiveTables:
            return "Il file " + Quoted(path) +
                   " è un database Access senza le tabelle di Karteon Plus, non un archivio: kparchive "
                   "import FILE_ACCESS ARCHIVIO lo porta in un archivio nuovo.";
        // Opened arrives here only when validation gave no archive with it, and then shares the
        // general sentence.
        case ArchiveFileVerdict::NotAnArchive:
        case ArchiveFileVerdict::Opened:
            break;
    }
    return "Il file " + Quoted(path) + " non è un archivio Karteon Plus oppure è danneggiato.";
}

std::shared_ptr<ArchiveAccess> Opened(const std::string& path, ArchiveOpening opening) {
    ArchiveValidation found = ValidateArchiveFile(path, opening);
    // The pointer decides, not the verdict, so a caller never receives a null archive.
    if (found.archive) return std::move(found.archive);
    throw InputRefused(Refusal(path, found.verdict));
}

}  // namespace

std::shared_ptr<ArchiveAccess> OpenArchiveFile(const std::string& path, ArchiveOpening opening) {
    try {
        return Opened(path, opening);
    } catch (const Error& failure) {
        // A bare throw keeps the error's own type for the caller.
        if (opening != ArchiveOpening::ReadOnly || !ado::IsInterruptedTransactionError(failure)) throw;
        throw InputRefused(
            "Il file " + Quoted(path) +
            " ha una transazione interrotta, che va annullata prima di leggerlo: basta aprirlo "
            "con Karteon Plus o con kparchive describe.");
    }
}

std::shared_ptr<ArchiveAccess> OpenArchiveFileToRead(const std::string& path, ado::HeaderJournal journal) {
    // A write-ahead log goes straight to the opening that may write.
    if (journal != ado::HeaderJournal::WriteAheadLog) {
        try {
            return Opened(path, ArchiveOpening::ReadOnly);
        } catch (const Error& failure) {
            if (!ado::IsInterruptedTransactionError(failure)) throw;
        }
    }
    // Errors of this second attempt pass through untranslated, since OpenArchiveFile rewords only
    // those of a read-only opening.
    return OpenArchiveFile(path, ArchiveOpening::ReadWrite);
}

[[noreturn]] void EndLeavingTheArchivesOpen(ExitStatus status) {
    // std::exit destroys no local objects of the calling functions, so archives they hold stay
    // open; work that waits for such a destructor must be finished before.
    std::cout.flush();
    std::cerr.flush();
    std::exit(status);
}

}  // namespace kp::tools
