#include "tools/kparchive/DescribeCommand.h"

#include <sqlite3.h>

#include <filesystem>
#include <iostream>

#include "archive/ArchiveAccess.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "tools/kparchive/ArchiveDescription.h"

namespace kp::tools {
namespace {

// True when the engine found the file damaged or not a database at all.
bool IsDamagedFileError(const Error& error) {
    long code = (error.Number() - ErrorNumber::DatabaseErrorBase) & 0xff;
    return error.Number() > ErrorNumber::DatabaseErrorBase &&
           (code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
}

}  // namespace

ArchiveAccess OpenArchiveFile(const std::string& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw InputRefused("Il file " + Quoted(path) + " non esiste.");
    if (std::filesystem::is_directory(status))
        throw InputRefused(Quoted(path) + " è una cartella, non un archivio.");
    if (!FileCanBeRead(path)) throw InputRefused("Il file " + Quoted(path) + " non si può leggere.");
    if (std::filesystem::file_size(path, error) == 0)
        throw InputRefused("Il file " + Quoted(path) + " è vuoto.");
    ArchiveAccess archive;
    archive.SetPath(path);
    if (!archive.Open()) {
        throw InputRefused("Il file " + Quoted(path) +
                           " non è un archivio Karteon Plus oppure è danneggiato.");
    }
    return archive;
}

ExitStatus RunDescribe(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {});
    ArchiveAccess archive = OpenArchiveFile(line.Path());
    try {
        std::cout << DescribeArchive(archive.Connection()) << std::flush;
    } catch (const Error& error) {
        // Opening reads no more than the header and the schema; damage further in shows here.
        if (IsDamagedFileError(error))
            throw InputRefused("Il file " + Quoted(line.Path()) + " è danneggiato: " + error.Description());
        throw;
    }
    return kExitSuccess;
}

}  // namespace kp::tools
