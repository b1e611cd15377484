#pragma once

#include <cstdint>
#include <string>

#include "ado/Catalog.h"
#include "archive/ArchiveAccess.h"
#include "conversion/StatementRunner.h"

namespace kp::conversion {

// The three change steps of the conversion, in the order in which the run calls them. Each runs
// inside the run's transaction, every statement in its own error mode.

// Every archive table listed in ARCHIVE_INFO gains the date column TS, and its text columns other
// than KEY and MODBY accept the zero-length text.
void UpgradeArchiveTables(ArchiveAccess& archive, ado::Catalog& catalog, StatementRunner& run);

// The script-code key is rebuilt with cascading rules around the widening of CODEITEM, and the
// NOME columns of the two query tables are widened. Every statement ignores its own error.
void UpgradeScriptAndQueryTables(ArchiveAccess& archive, ado::Catalog& catalog, StatementRunner& run);

// The script-event catalogue: the eight function rows, then the twenty-five parameter rows.
void InsertScriptEventCatalogue(ArchiveAccess& archive, StatementRunner& run);
void InsertScriptFunction(ArchiveAccess& archive, const std::string& codeitem, const std::string& firma,
                          const std::string& returnValue, const std::string& descr, StatementRunner& run);
void InsertScriptParam(ArchiveAccess& archive, const std::string& codeitem, const std::string& param,
                       const std::string& descr, std::int32_t numOrdine, StatementRunner& run);

}  // namespace kp::conversion
