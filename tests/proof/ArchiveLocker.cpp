// Another program working on an archive, through SQLite alone, until its standard input closes:
//   kp_archive_locker PATH scrive     holds the write lock with a change not yet committed
//   kp_archive_locker PATH esclusivo  holds the exclusive lock
//   kp_archive_locker PATH legge      reads again and again
// Prints "pronto" once it holds its lock or has read once; at the end the reader prints how
// many reads it made. Exits 1, with the engine's message, when any statement fails.
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Generous: a reader waits out the conversion's commit instead of failing.
constexpr int kReaderBusyTimeoutMs = 60'000;

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

void Ready() {
    std::printf("pronto\n");
    std::fflush(stdout);
}

// True once standard input has closed; waits for it at most timeoutMs.
bool InputClosed(int timeoutMs) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeoutMs) <= 0) return false;
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
}

void HoldUntilInputCloses(sqlite3* db, const char* begin, const char* change) {
    Exec(db, begin);
    if (change) Exec(db, change);
    Ready();
    while (!InputClosed(-1)) {
    }
    Exec(db, "ROLLBACK");
}

long ReadUntilInputCloses(sqlite3* db) {
    sqlite3_busy_timeout(db, kReaderBusyTimeoutMs);
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ARCHIVE_INFO", -1, &query, nullptr) != SQLITE_OK)
        Fail(db, "prepare");
    long reads = 0;
    do {
        if (sqlite3_step(query) != SQLITE_ROW) Fail(db, "read");
        sqlite3_reset(query);
        if (++reads == 1) Ready();
    } while (!InputClosed(1));
    sqlite3_finalize(query);
    return reads;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: kp_archive_locker PERCORSO scrive|esclusivo|legge\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail(db, "open");
    const std::string mode = argv[2];
    if (mode == "scrive") {
        HoldUntilInputCloses(db, "BEGIN IMMEDIATE", "UPDATE ARCHIVE_INFO SET ordine = ordine + 1000");
    } else if (mode == "esclusivo") {
        HoldUntilInputCloses(db, "BEGIN EXCLUSIVE", nullptr);
    } else {
        std::printf("letture %ld\n", ReadUntilInputCloses(db));
    }
    sqlite3_close(db);
    return 0;
}
