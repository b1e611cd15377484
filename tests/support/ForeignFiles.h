#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kp::test {

// Leaves the database at path as a writer that crashed in the middle of a transaction leaves it:
// part of the change written into the file, the pages it replaced in a hot journal beside it. The
// writer is a child process on SQLite alone; it runs sql inside a transaction with a cache of two
// pages, so that the change spills into the file, and ends without committing.
inline void LeaveCrashedWriter(const std::string& path, const std::string& sql) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(1);
        const std::string script = "PRAGMA cache_size = 2; BEGIN; " + sql;
        ::_exit(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the writer failed: " + sql);
}

// Runs the script on the database at path in write-ahead-log mode and closes it without a
// checkpoint, so that what the script committed is in the log beside the file only.
inline void LeaveInWriteAheadLog(const std::string& path, const std::string& script) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const std::string all = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; " + script;
    const int rc = sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("the write-ahead log was not written: " + script);
}

// Appends to a journal the record by which SQLite makes a journal name a super-journal, as it does
// for a transaction over several files: the page number that marks it, the name, the name's
// length and checksum, and the journal's magic number.
inline void AppendSuperJournalName(const std::string& journal, const std::string& superJournal,
                                   std::uint32_t pageSize = 4096) {
    auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::uint32_t checksum = 0;
    for (char c : superJournal) checksum += static_cast<std::uint32_t>(static_cast<int>(c));
    const char magic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    std::ofstream(journal, std::ios::binary | std::ios::app)
        << bigEndian(0x40000000 / pageSize + 1) << superJournal
        << bigEndian(static_cast<std::uint32_t>(superJournal.size())) << bigEndian(checksum)
        << std::string(magic, sizeof magic - 1);
}

}  // namespace kp::test
