/*
 * Runs the built kparchive program through a shell and gives tests its exit status and both output
 * streams. SetUp first writes a settings file with the maintenance user and password into the
 * test's temporary folder; Run points the program there, and OpenArchive logs in with the same two
 * constants to look inside an archive. Settings, created archives and captured output share that
 * one folder. Two free helpers damage archive bytes for the tests that need broken files.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ado/Connection.h"
#include "archive/ArchiveAccess.h"
#include "tests/support/Files.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::test {

inline constexpr const char* kUser = "manutenzione";
// The blanks and the apostrophe must come through the settings file intact, since OpenArchive logs
// in with this same text.
inline constexpr const char* kPassword = "Parola d'ordine 2024";

struct Outcome {
    // The exit code, or -1 when the shell did not end by exiting.
    int status;
    std::string out;
    std::string err;
};

// Runs the built program with a settings folder of the test's own.
class KparchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteSettings("MaintenanceUser=" + std::string(kUser) + "\nMaintenancePassword=" + kPassword + "\n");
    }

    void WriteSettings(const std::string& maintenanceLines) {
        std::filesystem::create_directories(folder.Path() / "config" / "Orvane");
        WriteSettingsFile(folder.File("config/Orvane/KarteonPlus.conf"),
                          "[Maintenance]\n" + maintenanceLines);
    }

    // An argument "@" stands for the path; shell, if any, runs first in the same shell.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& path = "",
                const std::string& shell = "") {
        // The shell text stands directly before the assignment, with no separator added: "LANG=C"
        // joins the program's environment, while a command such as cd must bring its own ";" or
        // "&&".
        std::string command = shell + " XDG_CONFIG_HOME=" + ShellQuoted(folder.File("config")) + " " +
                              ShellQuoted(KPARCHIVE_PROGRAM);
        for (const std::string& argument : arguments)
            command += " " + ShellQuoted(argument == "@" ? path : argument);
        command += " >" + ShellQuoted(folder.File("out")) + " 2>" + ShellQuoted(folder.File("err"));
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder.File("out")),
                ReadFile(folder.File("err"))};
    }

    std::string Create(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"create", folder.File(name)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return folder.File(name);
    }

    static std::shared_ptr<ado::Connection> OpenArchive(const std::string& path) {
        ArchiveAccess archive;
        archive.SetPath(path);
        EXPECT_TRUE(archive.Open());
        archive.Login(kUser, kPassword);
        return archive.Connection();
    }

    static std::int64_t Scalar(ado::Connection& connection, const std::string& query) {
        auto statement = connection.Prepare(query);
        // The query must give a row, as count(*) and sum() do: the result of Step is not looked
        // at.
        statement->Step();
        return statement->ColumnInteger(0);
    }

    test::TemporaryFolder folder;
};

// Fills length bytes from offset, or the last length bytes, with a pattern no page holds.
inline void Overwrite(std::string& bytes, std::size_t offset, std::size_t length) {
    // length must not exceed bytes.size(), as the subtraction is unsigned. With 8192 bytes and a
    // length of 4096, an offset of 10000 becomes 4096.
    offset = std::min(offset, bytes.size() - length);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, '\xA5');
}

// The header and the schema stay sound, so the archive opens; the pages of one table's rows do not.
inline void DamagedRows(const std::string& path, const std::string& archive) {
    std::string bytes = ReadFile(archive);
    sqlite3* db = nullptr;
    sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* roots = nullptr;
    // A table's indexes carry its tbl_name too, so their root pages are overwritten with the
    // table's own. Entries without pages, such as triggers, are left out by the rootpage
    // condition.
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE "
                       "tbl_name = 'FATTURE' AND rootpage > 0",
                       -1, &roots, nullptr);
    while (sqlite3_step(roots) == SQLITE_ROW) {
        auto pageSize = static_cast<std::size_t>(sqlite3_column_int64(roots, 1));
        // SQLite numbers pages from 1, so root page 5 of 4096 bytes starts at byte 16384. Page 1,
        // with the header and the schema, is not among the roots found and stays whole.
        Overwrite(bytes, static_cast<std::size_t>(sqlite3_column_int64(roots, 0) - 1) * pageSize, pageSize);
    }
    sqlite3_finalize(roots);
    sqlite3_close(db);
    WriteFile(path, bytes);
}

}  // namespace kp::test
