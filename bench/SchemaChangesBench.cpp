// Times the two schema changes the conversion makes on every archive table, appending a
// column and setting the zero-length permission of its text columns, on archives that differ
// only in the number of rows per table, then only in the number of tables. Both must cost
// the same whatever the rows, and the same per table whatever the number of tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "ado/Catalog.h"
#include "ado/Connection.h"

namespace {

using namespace kp::ado;
using Clock = std::chrono::steady_clock;

std::string TableName(int i) {
    return "ARCHIVIO_" + std::to_string(i);
}

void MakeArchive(const std::string& path, int tables, int rows) {
    std::filesystem::remove(path);
    auto connection = Connection::Open(path, Connection::OpenMode::CreateFile);
    connection->BeginTrans();
    for (int t = 0; t < tables; ++t) {
        connection->Execute(
            "CREATE TABLE " + TableName(t) +
                " (KEY TEXT(40) NOT NULL, MODBY TEXT(20), Titolo TEXT(120), Autore TEXT(80), Note MEMO, "
                "Data DATETIME, Pagine INTEGER, CONSTRAINT PrimaryKey PRIMARY KEY (KEY))",
            adExecuteNoRecords);
        auto insert =
            connection->Prepare("INSERT INTO " + TableName(t) +
                                " (KEY, MODBY, Titolo, Autore, Note, Data, Pagine) VALUES (?1, 'admin', "
                                "'Contratto di fornitura', 'Rossi Mario', ?2, '2026-12-18 10:00:00', ?3)");
        for (int r = 0; r < rows; ++r) {
            insert->Bind(1, "DOC" + std::to_string(r))
                .Bind(2, std::string(200, 'n'))
                .Bind(3, std::int64_t{r});
            insert->Run();
        }
    }
    connection->CommitTrans();
}

// Seconds taken by the two changes on every table, in one transaction, commit included.
double TimeChanges(const std::string& path, int tables, const std::string& column) {
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    auto start = Clock::now();
    connection->BeginTrans();
    catalog.SetActiveConnection(connection);
    for (int t = 0; t < tables; ++t) {
        catalog.Tables().Item(TableName(t)).Columns().Append(column, adDate, 0);
        for (Column& text : catalog.Tables().Item(TableName(t)).Columns().Items()) {
            if (text.Type() == adVarWChar) text.Properties().Item(kAllowZeroLength).SetValue(true);
        }
    }
    connection->CommitTrans();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of several runs on the same archive, each appending a column of its own.
double Measure(const std::string& folder, int tables, int rows) {
    constexpr int kRuns = 5;
    std::string path = folder + "/bench-" + std::to_string(tables) + "x" + std::to_string(rows) + ".mdb";
    MakeArchive(path, tables, rows);
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        // What was written before must be on disk first, or the commit's flush waits for it.
        sync();
        seconds.push_back(TimeChanges(path, tables, "TS" + std::to_string(run)));
    }
    std::filesystem::remove(path);
    std::sort(seconds.begin(), seconds.end());
    return seconds[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    constexpr int kTables = 20;
    double few = Measure(folder, kTables, 1000);
    double many = Measure(folder, kTables, 100000);
    std::printf("rows per table    tables   changes (ms)\n");
    std::printf("%14d %8d %14.1f\n", 1000, kTables, few * 1000);
    std::printf("%14d %8d %14.1f\n", 100000, kTables, many * 1000);
    std::printf("ratio 100000/1000 rows: %.2f\n\n", many / few);

    double small = Measure(folder, 10, 5);
    double large = Measure(folder, 1000, 5);
    std::printf("tables   per table (ms)\n");
    std::printf("%6d %16.3f\n", 10, small * 1000 / 10);
    std::printf("%6d %16.3f\n", 1000, large * 1000 / 1000);
    std::printf("ratio per table 1000/10 tables: %.2f\n", (large / 1000) / (small / 10));
    return 0;
}
