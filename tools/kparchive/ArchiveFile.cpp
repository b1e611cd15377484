#include "tools/kparchive/ArchiveFile.h"

#include <filesystem>

#include "platform/FileSystem.h"
#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

ArchiveAccess OpenArchiveFile(const std::string& path, ArchiveOpening opening) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw InputRefused("Il file " + Quoted(path) + " non esiste.");
    if (std::filesystem::is_directory(status))
        throw InputRefused(Quoted(path) + " è una cartella, non un archivio.");
    if (!std::filesystem::is_regular_file(status))
        throw InputRefused(Quoted(path) + " non è un file regolare, non un archivio.");
    if (!FileCanBeRead(path)) throw InputRefused("Il file " + Quoted(path) + " non si può leggere.");
    if (std::filesystem::file_size(path, error) == 0)
        throw InputRefused("Il file " + Quoted(path) + " è vuoto.");
    ArchiveAccess archive;
    archive.SetPath(path);
    try {
        if (opening == ArchiveOpening::ReadWrite ? archive.Open() : archive.OpenForReading()) return archive;
    } catch (const Error& failure) {
        if (opening != ArchiveOpening::ReadOnly || !ado::IsInterruptedTransactionError(failure)) throw;
        throw InputRefused(
            "Il file " + Quoted(path) +
            " ha una transazione interrotta, che va annullata prima di leggerlo: basta aprirlo "
            "con Karteon Plus o con kparchive describe.");
    }
    throw InputRefused("Il file " + Quoted(path) + " non è un archivio Karteon Plus oppure è danneggiato.");
}

}  // namespace kp::tools
