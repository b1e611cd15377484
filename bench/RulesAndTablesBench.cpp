// Three figures of the archive's own definition, in one run:
// - a plain insert, through plain SQLite, into an archive table of a converted archive, against
//   the same insert into a table of the same columns and declared types that carries no rules;
// - the peak resident memory of kparchive describe and of kparchive convert on archives of 100,
//   1,000 and 5,000 archive tables, and what each table adds;
// - the time of a conversion of the 5,000-table archive.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;
using Clock = std::chrono::steady_clock;

// So few rows keep the data small beside the definitions, and the scale figures then follow the
// number of tables.
constexpr long kRows = 5;
constexpr int kRuns = 5;
constexpr int kInsertedRows = 100'000;
constexpr const char* kRuledTable = "DOCUMENTI";
constexpr const char* kPlainTable = "DOCUMENTI_SENZA_REGOLE";

// Ends the whole benchmark on an error, so callers can go on without checking a result.
void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "");
        std::exit(1);
    }
}

// The same columns with their declared types, and nothing else.
void CreatePlainCopy(sqlite3* db) {
    sqlite3_stmt* columns = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1) ORDER BY cid", -1, &columns,
                       nullptr);
    sqlite3_bind_text(columns, 1, kRuledTable, -1, SQLITE_STATIC);
    std::string items;
    while (sqlite3_step(columns) == SQLITE_ROW) {
        // Builds a list such as "KEY" type, "MODBY" type, with a comma before each item but the
        // first. The order by cid keeps the columns as the ruled table has them.
        items += std::string(items.empty() ? "" : ", ") + "\"" +
                 reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)) + "\" " +
                 reinterpret_cast<const char*>(sqlite3_column_text(columns, 1));
    }
    sqlite3_finalize(columns);
    // The primary key is kept so that the plain insert also pays for checking and maintaining a
    // unique key.
    Exec(db, std::string("CREATE TABLE ") + kPlainTable + " (" + items + ", PRIMARY KEY (\"KEY\"))");
}

// Seconds to insert the rows in one transaction, rolled back afterwards.
double TimeInserts(sqlite3* db, const std::string& table) {
    sqlite3_stmt* insert = nullptr;
    // TS is among the columns, so the ruled table must come from a converted archive, and the
    // plain copy must be made after the conversion.
    const std::string sql = "INSERT INTO " + table +
                            " (KEY, MODBY, Titolo, Autore, Protocollo, Contenuto, DataDocumento, Pagine, "
                            "Importo, Riservato, TS) VALUES (?1, 'mrossi', ?2, 'Maria Bianchi', ?3, ?4, "
                            "'2019-05-04 10:00:00', 12, 1234.5, 0, '2026-12-18 10:00:00')";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    const std::string content(335, 'c');
    Exec(db, "BEGIN");
    // The clock starts after prepare and BEGIN and stops before ROLLBACK, so neither compiling the
    // statement nor a commit's disk writes are counted. Building and binding the strings is
    // counted, equally for both tables, which draws the ratio a little towards 1.
    const auto start = Clock::now();
    for (int row = 0; row < kInsertedRows; ++row) {
        const std::string key = "BENCH-" + std::to_string(row);
        const std::string title = "Ordine di acquisto n. " + std::to_string(row) + "/2019 - Caseificio Greco";
        const std::string protocol = "2019/" + std::to_string(row);
        // These strings end with the loop body while the statement still holds its bindings, so
        // SQLite is told to copy them. The content outlives the loop and is bound without a copy.
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, protocol.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, content.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert into %s: %s\n", table.c_str(), sqlite3_errmsg(db));
            std::exit(1);
        }
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Undoing the rows frees the keys BENCH-0 to BENCH-99999, so the next run can insert them
    // again into a table of the same size.
    Exec(db, "ROLLBACK");
    sqlite3_finalize(insert);
    return seconds;
}

// Converts the sample in place, as it is used for nothing else, and adds the plain table to the
// same file. Both inserts thus run over one connection with the same settings.
void MeasureInsert(const BenchFolder& folder) {
    const std::string archive = folder.MakeArchive("bench-insert.mdb", 3, kRows);
    folder.Convert(archive);
    sqlite3* db = nullptr;
    sqlite3_open(archive.c_str(), &db);
    CreatePlainCopy(db);
    std::vector<double> ruled, plain;
    for (int run = 0; run < kRuns; ++run) {
        // The two tables alternate, so a slow spell of the machine weighs on both series and not
        // on one alone.
        ruled.push_back(TimeInserts(db, kRuledTable));
        plain.push_back(TimeInserts(db, kPlainTable));
    }
    sqlite3_close(db);
    std::printf("insert of %d rows      with rules %8.1f ms   without %8.1f ms   ratio %.2f\n\n",
                kInsertedRows, Median(ruled) * 1000, Median(plain) * 1000, Median(ruled) / Median(plain));
}

struct Scale {
    long tables;
    double describeMegabytes;
    double convertMegabytes;
    double convertSeconds;
};

// Describe runs on the archive before any conversion, and the conversions work on copies, so the
// sample keeps its old schema throughout.
Scale MeasureScale(const BenchFolder& folder, long tables) {
    const std::string archive =
        folder.MakeArchive("bench-scale-" + std::to_string(tables) + ".mdb", tables, kRows);
    const TimedRun describe = folder.Describe(archive);
    std::vector<double> seconds, megabytes;
    // Only the largest archive's time is reported as a median of several runs. The smaller ones
    // are converted once, so their time and peak are those of a single run.
    for (const TimedRun& run : folder.ConvertFreshCopies(archive, tables >= 5000 ? kRuns : 1)) {
        seconds.push_back(run.seconds);
        megabytes.push_back(run.peakMegabytes);
    }
    return {tables, describe.peakMegabytes, Median(megabytes), Median(seconds)};
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    MeasureInsert(folder);
    std::vector<Scale> scales;
    // The sizes must ascend, because the first and last entries are taken below as the two ends of
    // the scale.
    for (long tables : {100L, 1000L, 5000L}) scales.push_back(MeasureScale(folder, tables));
    std::printf("tables   describe peak (MB)   convert peak (MB)   convert (s)\n");
    for (const Scale& scale : scales) {
        std::printf("%6ld %20.1f %19.1f %13.2f\n", scale.tables, scale.describeMegabytes,
                    scale.convertMegabytes, scale.convertSeconds);
    }
    const Scale &first = scales.front(), &last = scales.back();
    // Takes the growth between the two ends, so the fixed memory of the process cancels out, and
    // turns MB into KB per table. From 100 to 5,000 tables the factor is 1024 / 4900, so a growth
    // of 49 MB gives 10.24 KB per table.
    const double perTable = 1024.0 / static_cast<double>(last.tables - first.tables);
    std::printf("per table, %ld to %ld tables: describe %.1f KB, convert %.1f KB\n", first.tables,
                last.tables, (last.describeMegabytes - first.describeMegabytes) * perTable,
                (last.convertMegabytes - first.convertMegabytes) * perTable);
    // The printed run count holds only while the last size is at least 5,000, the limit at which
    // MeasureScale makes kRuns runs.
    std::printf("conversion of %ld tables (median of %d): %.2f s\n", last.tables, kRuns, last.convertSeconds);
    return 0;
}
