// The files beside an archive, as the layer's connections meet them: journals other programs
// left, pipes, write-ahead logs, folders that cannot be written, names that look like URIs and
// paths longer than SQLite's own limit. Every fixture is made by SQLite alone or by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "ado/ArchiveFileSystem.h"
#include "ado/Connection.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/Files.h"
#include "tests/support/ForeignFiles.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/Unprivileged.h"

namespace kp::ado {
namespace {

namespace fs = std::filesystem;
using test::FolderSnapshot;
using test::PrintTo;
using test::ReadFile;

// The recursive query counts from 1 to 2000, and hex(zeroblob(100)) gives 200 characters a row, so
// the table holds about 400 KB and spans many database pages. Later tests double these rows and
// expect 4000, so the count here and theirs must change together.
constexpr const char* kRows =
    "CREATE TABLE t (n INTEGER, testo TEXT);"
    "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 2000) "
    "INSERT INTO t SELECT i, hex(zeroblob(100)) FROM r;";
// Rewrites each row, not just one: n = 1 becomes 1000001, and testo grows from 200 to 201
// characters. An interrupted run of it therefore concerns many pages.
constexpr const char* kCrashedChange = "UPDATE t SET n = n + 1000000, testo = testo || 'x'";

// The messages quote the archive as the caller wrote it but its side files by their resolved path,
// so expected texts need both forms. The weak form also accepts a path whose last part does not
// exist.
std::string Canonical(const std::string& path) {
    return fs::weakly_canonical(path).string();
}

// The error that opening the file raises; none when it opens.
std::optional<Error> OpeningError(const std::string& path) {
    try {
        // The returned connection is dropped at once, so a successful opening leaves nothing open.
        // An exception of another type is not caught and fails the test.
        Connection::Open(path, Connection::OpenMode::ExistingFile);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

class ArchiveFileSystemTest : public ::testing::Test {
  protected:
    // Both databases start with the same rows, so each can stand in for the other as a valid
    // SQLite file.
    void SetUp() override {
        test::RunPlainSqlite(archive, kRows);
        test::RunPlainSqlite(other, kRows);
    }

    // Must stay declared before the two paths: members are initialised in order of declaration,
    // and both initialisers call folder.
    test::TemporaryFolder folder;
    std::string archive = folder.File("archivio.mdb");
    std::string other = folder.File("altro.mdb");
};

TEST_F(ArchiveFileSystemTest, RefusesAJournalThatNamesASuperJournalAndTouchesNoFile) {
    test::LeaveCrashedWriter(archive, kCrashedChange);
    // After rolling a journal back, SQLite may delete the super-journal it names once no other
    // journal refers to it. The file named here is an ordinary database, which such a clean-up
    // would destroy.
    test::AppendSuperJournalName(archive + "-journal", other);
    // Taken after the journal has been prepared, so the comparison at the end covers the journal
    // as well as the two databases.
    const auto before = FolderSnapshot(folder.Path().string());

    const std::optional<Error> refusal = OpeningError(archive);

    // Stops the test here when the file opened, because the lines below dereference the optional.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Number(), ErrorNumber::ForeignFileBeside);
    EXPECT_EQ(refusal->Description(),
              "Impossibile aprire l'archivio \"" + archive + "\": il giornale \"" + Canonical(archive) +
                  "-journal\" accanto all'archivio non è stato scritto da Karteon Plus: "
                  "rimanda a un altro file come giornale principale. Nessun file è stato "
                  "modificato.");
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
}

// A journal that names a super-journal may also appear while the archive is open: the engine then
// meets it itself, and may still delete no file but the archive's own.
TEST_F(ArchiveFileSystemTest, DeletesNoOtherFileForAJournalThatAppearsWhileOpen) {
    // The crash is staged on a copy, since the archive itself must still open with no journal
    // beside it.
    const std::string crashed = folder.File("interrotto.mdb");
    fs::copy_file(archive, crashed);
    test::LeaveCrashedWriter(crashed, kCrashedChange);
    test::AppendSuperJournalName(crashed + "-journal", other);
    const std::string otherBefore = ReadFile(other);
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);

    // Database and journal are brought over as a pair, after the opening checks have passed. The
    // next statement is then the first to find the journal, and the engine has to deal with it
    // while reading.
    test::WriteFile(archive, ReadFile(crashed));
    test::WriteFile(archive + "-journal", ReadFile(crashed + "-journal"));
    EXPECT_THROW(connection->Execute("SELECT count(*) FROM t"), Error);

    // Compared inside EXPECT_TRUE so that a failure prints the sentence and not the bytes of two
    // databases.
    EXPECT_TRUE(ReadFile(other) == otherBefore) << "the other file was changed or deleted";
}

// A pipe at the name of a file that the engine keeps beside an archive in write-ahead-log mode.
struct PipeBeside {
    std::string name;
    std::string suffix;
};

class PipeBesideTest : public ArchiveFileSystemTest, public ::testing::WithParamInterface<PipeBeside> {};

TEST_P(PipeBesideTest, IsRefusedWithoutBeingOpened) {
    // Write-ahead-log mode is recorded in the database file, so it outlasts this connection and
    // the layer meets it on opening.
    test::RunPlainSqlite(archive, "PRAGMA journal_mode = WAL");
    const std::string pipe = archive + GetParam().suffix;
    test::FifoWatch watch(pipe);

    const std::optional<Error> refusal = OpeningError(archive);

    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Number(), ErrorNumber::ForeignFileBeside);
    EXPECT_EQ(refusal->Description(), "Impossibile aprire l'archivio \"" + archive + "\": \"" +
                                          Canonical(pipe) +
                                          "\", accanto all'archivio, non è un file regolare. Nessun file è "
                                          "stato modificato.");
    // Opening a pipe can block until another process opens its other end, so a correct message is
    // not enough: the refusal must come from looking at the kind of file.
    EXPECT_FALSE(watch.Opened());
}

// The archive is in write-ahead-log mode in the Journal case too, so a pipe at the rollback
// journal's name is refused even in that mode.
INSTANTIATE_TEST_SUITE_P(Files, PipeBesideTest,
                         ::testing::Values(PipeBeside{"Journal", "-journal"},
                                           PipeBeside{"WriteAheadLog", "-wal"},
                                           PipeBeside{"SharedMemory", "-shm"}),
                         test::CaseName());

// A hard link, at the name of a file beside the archive, to some other file of the user's.
struct LinkBeside {
    std::string name;
    std::string suffix;
};

class LinkBesideTest : public ArchiveFileSystemTest, public ::testing::WithParamInterface<LinkBeside> {
  protected:
    std::string victim = folder.File("vittima.txt");
    std::string linked = archive + GetParam().suffix;
    static constexpr const char* kVictim = "un file che non è dell'archivio";
};

// There when the archive is opened: refused by name before the engine sees the archive.
TEST_P(LinkBesideTest, ThereAtTheOpenIsRefusedAndTheOtherFileKept) {
    test::RunPlainSqlite(archive, "PRAGMA journal_mode = WAL");
    test::WriteFile(victim, kVictim);
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);

    const std::optional<Error> refusal = OpeningError(archive);

    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Number(), ErrorNumber::ForeignFileBeside);
    EXPECT_EQ(refusal->Description(),
              "Impossibile aprire l'archivio \"" + archive + "\": \"" + Canonical(linked) +
                  "\", accanto all'archivio, è anche un altro file: ha più di un nome. "
                  "Nessun file è stato modificato.");
    EXPECT_EQ(ReadFile(victim), kVictim);
}

// Made while the archive is open, before the engine reaches the file: the engine's own file system
// refuses it then. Another program has meanwhile put the archive in write-ahead-log mode.
TEST_P(LinkBesideTest, MadeWhileOpenIsRefusedByTheEngineAndTheOtherFileKept) {
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);
    if (GetParam().suffix != "-journal") test::RunPlainSqlite(archive, "PRAGMA journal_mode = WAL");
    test::WriteFile(victim, kVictim);
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);

    EXPECT_THROW(connection->Execute("INSERT INTO t (n) VALUES (0)"), Error);

    connection.reset();
    EXPECT_EQ(ReadFile(victim), kVictim);
}

INSTANTIATE_TEST_SUITE_P(Files, LinkBesideTest,
                         ::testing::Values(LinkBeside{"Journal", "-journal"},
                                           LinkBeside{"WriteAheadLog", "-wal"},
                                           LinkBeside{"SharedMemory", "-shm"}),
                         test::CaseName());

// The engine's file system alone, without the check of the open: a journal that appears while
// the archive is open names a super-journal, here a pipe, which the engine never opens.
TEST_F(ArchiveFileSystemTest, OpensNoSuperJournalThatAJournalAppearingWhileOpenNames) {
    const std::string crashed = folder.File("interrotto.mdb"), superJournal = folder.File("principale");
    fs::copy_file(archive, crashed);
    test::LeaveCrashedWriter(crashed, kCrashedChange);
    test::AppendSuperJournalName(crashed + "-journal", superJournal);
    test::FifoWatch watch(superJournal);
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);

    test::WriteFile(archive, ReadFile(crashed));
    test::WriteFile(archive + "-journal", ReadFile(crashed + "-journal"));
    EXPECT_THROW(connection->Execute("SELECT count(*) FROM t"), Error);

    EXPECT_FALSE(watch.Opened());
}

// The engine's file system alone, asked to delete a file that is neither the journal nor the log
// of an archive open now.
TEST_F(ArchiveFileSystemTest, DeletesNoFileButTheJournalAndLogOfAnOpenArchive) {
    sqlite3_vfs* fileSystem = sqlite3_vfs_find(ArchiveFileSystemName());
    ASSERT_NE(fileSystem, nullptr);
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);
    const std::string unrelatedJournal = other + "-journal";
    test::WriteFile(unrelatedJournal, "giornale di un altro archivio");

    for (const std::string& name : {other, unrelatedJournal, Canonical(archive)})
        EXPECT_EQ(fileSystem->xDelete(fileSystem, name.c_str(), 0), SQLITE_IOERR_DELETE) << name;

    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(unrelatedJournal));
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(ArchiveFileSystemTest, APathThatLooksLikeAUriIsAFileName) {
    // Makes the relative name below resolve inside the test folder. Read as a URI it would mean
    // archivio.mdb, the fixture's archive; read as a plain name it means the copy made here.
    const test::WorkingFolder working(folder.Path());
    const std::string before = ReadFile(archive);
    fs::copy_file(other, folder.File("file:archivio.mdb"));

    auto connection = Connection::Open("file:archivio.mdb", Connection::OpenMode::ExistingFile);
    connection->Execute("DELETE FROM t");
    // Closes the connection before the files are read directly, so the deletion is complete on
    // disk.
    connection.reset();

    EXPECT_TRUE(ReadFile(archive) == before) << "the file the URI names was changed";
    EXPECT_EQ(test::PlainSqliteValue(folder.File("file:archivio.mdb"), "SELECT count(*) FROM t"), "0");
}

TEST_F(ArchiveFileSystemTest, OpensAnArchiveWhosePathIsLongerThanTheEnginesLimit) {
    // Three folders of 200 characters exceed 600 in all, beyond the 512 of SQLite's usual Unix
    // limit, while each single name stays below the common limit of 255.
    const fs::path deep =
        folder.Path() / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c');
    fs::create_directories(deep);
    const std::string path = (deep / "archivio.mdb").string();

    {
        // The inner scope closes this connection before the reopening, so the value read below
        // comes from the file and not from a connection's cache.
        auto connection = Connection::Open(path, Connection::OpenMode::CreateFile);
        connection->BeginTrans();
        connection->Execute("CREATE TABLE t (n INTEGER)");
        connection->Execute("INSERT INTO t (n) VALUES (42)");
        connection->CommitTrans();
    }
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);

    EXPECT_EQ(connection->OpenRecordset("SELECT n FROM t")->Fields(0).Value().ToText(), "42");
    EXPECT_FALSE(fs::exists(path + "-journal"));
}

TEST_F(ArchiveFileSystemTest, AnArchiveInWriteAheadLogModeReturnsToItsRollbackJournal) {
    test::LeaveInWriteAheadLog(archive, "INSERT INTO t SELECT * FROM t");
    // Guards the premise: with an empty log the row count below would prove nothing about moving
    // changes back.
    ASSERT_GT(fs::file_size(archive + "-wal"), 0u);
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);

    connection->UseRollbackJournal();

    const std::string alone = folder.File("copia.mdb");
    // Copies the database without its log. The 4000 rows, twice the original 2000, can be found
    // there only if the log's changes reached the main file.
    fs::copy_file(archive, alone);
    EXPECT_EQ(test::PlainSqliteValue(alone, "SELECT count(*) FROM t"), "4000");
    EXPECT_EQ(test::PlainSqliteValue(alone, "PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(fs::exists(archive + "-wal"));
}

TEST_F(ArchiveFileSystemTest, AnArchiveThatAnotherProgramKeepsInWriteAheadLogModeIsLeftSo) {
    test::RunPlainSqlite(archive, "PRAGMA journal_mode = WAL");
    sqlite3* otherProgram = nullptr;
    // This handle stays open on purpose: SQLite cannot leave write-ahead-log mode while another
    // connection uses the database.
    sqlite3_open_v2(archive.c_str(), &otherProgram, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(otherProgram, "INSERT INTO t SELECT * FROM t", nullptr, nullptr, nullptr);
    auto connection = Connection::Open(archive, Connection::OpenMode::ExistingFile);

    try {
        connection->UseRollbackJournal();
        // Without this line a call that raised nothing would pass unnoticed, because the
        // expectation sits in the handler.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.Description(), "Impossibile riportare nel file dell'archivio \"" + archive +
                                           "\" le modifiche del suo registro \"" + Canonical(archive) +
                                           "-wal\": Errore dell'archivio: l'archivio è bloccato da un altro "
                                           "programma (database is locked).");
    }
    connection.reset();
    // Closed after the layer's connection and before the final count, which shows that the failed
    // attempt lost none of the other program's rows.
    sqlite3_close(otherProgram);

    EXPECT_EQ(test::PlainSqliteValue(archive, "SELECT count(*) FROM t"), "4000");
}

// What a file's header says of its journal mode, read before anything opens the file. The archive
// of the fixture is in rollback-journal mode; the others are made by plain SQLite or by hand.
struct HeaderCase {
    std::string name;
    std::function<void(const std::string& archive, const std::string& file)> make;
    HeaderJournal journal;
};

class HeaderTest : public ArchiveFileSystemTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, SaysHowTheEngineKeepsTheFile) {
    const std::string file = folder.File("file");
    GetParam().make(archive, file);
    EXPECT_EQ(JournalOfHeader(file), GetParam().journal);
}

// The signature, the page size (4,096) and the write and read versions (2: write-ahead log).
const std::string kWriteAheadLogHeader = std::string("SQLite format 3\0\x10\x00\x02\x02", 20);

const HeaderCase kHeaderCases[] = {
    {"RollbackJournal",
     [](const std::string& archive, const std::string& file) { fs::copy_file(archive, file); },
     HeaderJournal::RollbackJournal},
    {"WriteAheadLog",
     [](const std::string& archive, const std::string& file) {
         fs::copy_file(archive, file);
         test::RunPlainSqlite(file, "PRAGMA journal_mode = WAL");
     },
     HeaderJournal::WriteAheadLog},
    {"HeaderAloneByHand",
     [](const std::string&, const std::string& file) { test::WriteFile(file, kWriteAheadLogHeader); },
     HeaderJournal::WriteAheadLog},
    {"ShorterThanTheVersions",
     [](const std::string&, const std::string& file) {
         test::WriteFile(file, kWriteAheadLogHeader.substr(0, 19));
     },
     HeaderJournal::NoSqliteFile},
    {"OtherSignature",
     [](const std::string&, const std::string& file) {
         test::WriteFile(file, "SQLite format 2" + kWriteAheadLogHeader.substr(15));
     },
     HeaderJournal::NoSqliteFile},
    {"AccessFileStart",
     [](const std::string&, const std::string& file) {
         test::WriteFile(file, std::string("\0\x01\0\0Standard Jet DB\0\x01\0\0\0", 24));
     },
     HeaderJournal::NoSqliteFile},
    {"Missing", [](const std::string&, const std::string&) {}, HeaderJournal::NoSqliteFile},
    {"Folder", [](const std::string&, const std::string& file) { fs::create_directory(file); },
     HeaderJournal::NoSqliteFile},
};

INSTANTIATE_TEST_SUITE_P(Files, HeaderTest, ::testing::ValuesIn(kHeaderCases), test::CaseName());

// A pipe is not even opened: a program at its other end would see it.
TEST_F(ArchiveFileSystemTest, AHeaderIsNotReadFromAPipe) {
    const std::string pipe = folder.File("pipe");
    test::FifoWatch watch(pipe);
    EXPECT_EQ(JournalOfHeader(pipe), HeaderJournal::NoSqliteFile);
    EXPECT_FALSE(watch.Opened());
}

TEST_F(ArchiveFileSystemTest, AFolderWhereNoJournalCanBeMadeIsNamed) {
    const std::string inner = folder.File("cartella");
    fs::create_directory(inner);
    const std::string path = inner + "/archivio.mdb";
    test::RunPlainSqlite(path, kRows);
    test::Unprivileged::Own(path);
    // The order matters: the database is made while the folder is still writable, and privileges
    // are dropped last, because a superuser is not held back by folder permissions. The guards are
    // undone in reverse order.
    const test::UnwritableFolder unwritable(inner);
    const test::ActingUnprivileged acting;
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    // Opening and beginning a transaction both succeed; the refusal comes with the first write,
    // which needs a journal in the folder.
    connection->BeginTrans();

    try {
        connection->Execute("DELETE FROM t");
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.Description(),
                  "Errore dell'archivio: la cartella \"" + Canonical(inner) +
                      "\" non è scrivibile: non vi si può creare il giornale delle modifiche "
                      "(attempt to write a readonly database).");
    }
}

}  // namespace
}  // namespace kp::ado
