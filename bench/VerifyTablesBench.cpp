// Times kparchive verify of converted archives of 1,000, 10,000 and 20,000 tables of 5 rows
// against what an administrator would write by hand: one connection of plain SQLite to the
// archive with the backup attached, and one EXCEPT query per table of the backup, the backup's
// rows less the archive's over the backup's columns. The two alternate, and the medians are
// compared.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

constexpr long kRows = 5;
constexpr int kRuns = 3;

// Ends the whole benchmark when the open fails, so callers use the handle without checking it;
// they must close it themselves. sqlite3_open_v2 normally sets db even on failure, which is what
// lets sqlite3_errmsg give the reason.
sqlite3* OpenPlain(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    return db;
}

// Doubles each quote inside the name, so that a"b becomes "a""b" and stays one SQL identifier.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// One query per table of the backup, made before the timing starts.
std::vector<std::string> ExceptQueries(const std::string& backup) {
    sqlite3* db = OpenPlain(backup, SQLITE_OPEN_READONLY);
    sqlite3_stmt* tables = nullptr;
    // Gives one row per table, in the order of creation: its name and its columns already quoted
    // and joined, such as "KEY", "Note". SQLite's own tables, whose names begin with sqlite, are
    // left out.
    sqlite3_prepare_v2(
        db,
        "SELECT m.name, (SELECT group_concat('\"' || replace(p.name, '\"', '\"\"') || '\"', ', ') "
        "FROM pragma_table_info(m.name) p) FROM sqlite_schema m WHERE m.type = 'table' AND "
        "m.name NOT LIKE 'sqlite%' ORDER BY m.rowid",
        -1, &tables, nullptr);
    std::vector<std::string> queries;
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const std::string table = Quoted(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
        const std::string columns = reinterpret_cast<const char*>(sqlite3_column_text(tables, 1));
        // The backup's column list stands on both sides, so a column that only the archive has
        // makes no difference. The names backup and main resolve only on a connection set up as in
        // RunScript. EXCEPT drops duplicates, so equal missing rows count once.
        queries.push_back("SELECT count(*) FROM (SELECT " + columns + " FROM backup." + table +
                          " EXCEPT SELECT " + columns + " FROM main." + table + ")");
    }
    sqlite3_finalize(tables);
    // The statement is finalized first because sqlite3_close refuses a connection that still has
    // one.
    sqlite3_close(db);
    return queries;
}

// Opens the archive, attaches the backup and runs every query; seconds.
double RunScript(const std::string& archive, const std::string& backup,
                 const std::vector<std::string>& queries) {
    // The clock covers opening, attaching, preparing each query and closing, the whole cost of a
    // script run from nothing.
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = OpenPlain(archive, SQLITE_OPEN_READONLY);
    sqlite3_stmt* attach = nullptr;
    sqlite3_prepare_v2(db, "ATTACH ?1 AS backup", -1, &attach, nullptr);
    // SQLITE_STATIC makes no copy of the path: backup must outlive the statement, and does, being
    // the caller's string.
    sqlite3_bind_text(attach, 1, backup.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(attach) != SQLITE_DONE) {
        std::fprintf(stderr, "ATTACH: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_finalize(attach);
    long long differing = 0;
    for (const std::string& query : queries) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", query.c_str(), sqlite3_errmsg(db));
            std::exit(1);
        }
        // Each query returns a single count; a table whose backup rows are all in the archive adds
        // 0.
        if (sqlite3_step(statement) == SQLITE_ROW) differing += sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    // A backup row missing or altered in the archive ends the benchmark, since the time would then
    // not be that of a matching pair.
    if (differing != 0) {
        std::fprintf(stderr, "the script finds %lld rows of the backup missing\n", differing);
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    std::printf("tables   script (s)   verify (s)   ratio   verify peak (MB)\n");
    for (const long tables : {1'000L, 10'000L, 20'000L}) {
        const std::string name = "bench-verify-tables-" + std::to_string(tables);
        const std::string archive =
            folder.FreshCopy(folder.MakeArchive(name + ".mdb", tables, kRows), name + "-work.mdb");
        // Must come before ExceptQueries, which reads the backup that the conversion leaves beside
        // the archive.
        folder.Convert(archive);
        const std::string backup = archive + ".bak";
        const std::vector<std::string> queries = ExceptQueries(backup);
        const AlternatedVerify timed =
            AlternateWithVerify(archive, kRuns, [&] { return RunScript(archive, backup, queries); });
        std::printf("%6ld %12.3f %12.3f %7.2f %18.1f\n", tables, timed.other, timed.verify,
                    timed.verify / timed.other, timed.verifyPeakMegabytes);
        // Shows each line as soon as its size is done, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    std::printf("goal: verify faster than the script at every size, at most 2 s at 20,000 tables\n");
    return 0;
}
