#pragma once

#include <functional>
#include <string>

#include "jet/ImportReport.h"
#include "jet/JetSource.h"
#include "platform/ProductSettings.h"

namespace kp {

// How far an import has come: the table being imported (counted from 1) and its rows so far.
struct ImportProgress {
    std::string table;
    long tableNumber = 0;
    long tables = 0;
    long rows = 0;
};

using ImportProgressCallback = std::function<void(const ImportProgress&)>;

// Writes everything of the Jet file that an archive can hold into a new archive at archivePath,
// through the ADO layer, with the account as its maintenance account. The archive is made under
// a temporary name beside archivePath, in one transaction, written to disk, and only then given
// its name, which it never takes from an existing file. On any failure nothing is left. Raises
// Interrupted, leaving nothing either, when one of the DeferredSignals comes before the archive
// has its name; the import learns of it at its next row.
jet::ImportReport ImportIntoArchive(const jet::Source& source, const std::string& archivePath,
                                    const MaintenanceAccount& account,
                                    const ImportProgressCallback& progress = {});

// Removes what an import into archivePath that did not finish left: the archive under its
// temporary name, and its journal.
void RemoveUnfinishedArchive(const std::string& archivePath);

}  // namespace kp
