/*
 * Brings each table named in the ARCHIVE_INFO list up to date: it adds the timestamp column, then
 * lets the chosen columns hold zero-length text. UpgradeArchiveTables walks the list once and
 * hands its database work to the StatementRunner under a StatementId, adding the table's name, or
 * table and column, where one applies. The count taken first serves the progress reports alone and
 * does not steer the loop.
 */
#include "conversion/ArchiveTexts.h"
#include "conversion/ConversionSteps.h"
#include "conversion/ConversionTarget.h"

namespace kp::conversion {

namespace {

// How many tables ARCHIVE_INFO lists, for progress only; zero when it cannot be told.
std::uint64_t CountArchiveTables(ArchiveAccess& archive, StatementRunner& run) {
    // Stays zero when the query throws, because the assignment is then not reached.
    std::uint64_t count = 0;
    run.Ignored(StatementId::CountArchiveTables, [&] {
        count = static_cast<std::uint64_t>(
            archive.Connection()->Execute(kArchiveCountQuery)->Fields(0).Value().ToInteger());
    });
    return count;
}

void AllowZeroLengthText(ado::Table table, StatementRunner& run) {
    for (auto& column : table.Columns().Items()) {
        if (AcceptsZeroLengthWhenConverted(column.Type(), column.Name())) {
            run.Handled({StatementId::AllowZeroLengthColumn, table.Name() + "." + column.Name()},
                        [&] { column.Properties().Item(ado::kAllowZeroLength).SetValue(true); });
        }
    }
}

}  // namespace

void UpgradeArchiveTables(ArchiveAccess& archive, ado::Catalog& catalog, StatementRunner& run) {
    const std::uint64_t total = CountArchiveTables(archive, run);
    std::uint64_t done = 0;

    auto list = run.Handled(StatementId::OpenArchiveList, [&] {
        return archive.OpenRecordset(kArchiveListQuery, kArchiveListCursorType, kArchiveListLockType,
                                     kArchiveListOptions);
    });
    // The end is tested before the first read, so an empty list changes no table.
    while (!run.Handled(StatementId::ReadEndOfList, [&] { return list->Eof(); })) {
        const std::string table =
            run.Handled(StatementId::ReadTableName, [&] { return list->Fields(0).Value().ToText(); });
        // Run through Ignored, unlike the steps around it, so a table that already has the column
        // still goes on to the text step.
        run.Ignored({StatementId::AppendTimestampColumn, table},
                    [&] { catalog.Tables().Item(table).Columns().Append(kTimestampColumn, ado::adDate, 0); });
        run.Handled({StatementId::AllowZeroLengthText, table},
                    [&] { AllowZeroLengthText(catalog.Tables().Item(table), run); });
        run.Handled(StatementId::MoveToNextTable, [&] { list->MoveNext(); });
        run.Progress(ConversionProgress::Phase::ArchiveTables, ++done, total);
    }
}

}  // namespace kp::conversion
