/*
 * Checks how ArchiveAccess opens archive files, hands out its connection and judges logins, on
 * files made in temporary folders. Archives come from CreateArchiveFile, usually with accounts
 * from CreateAccount, and are then damaged byte by byte or changed through a plain SQLite
 * connection. An object is used in the order SetPath, Open, then Connection, OpenRecordset or
 * Login, with BeginLoginCheck as an optional step before Login. Bytes and folder listings taken
 * before an opening are compared with those after it, since opening a file must not alter it or
 * leave others beside it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "ado/ResultCodes.h"
#include "archive/ArchiveAccess.h"
#include "archive/ArchiveFormat.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/CheapPasswordHash.h"
#include "tests/support/InterruptedTransaction.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

constexpr const char* kUser = "manut1";
constexpr const char* kPassword = "Pa55wd";

// A file that cannot be opened reads as an empty string, the same as a file of zero bytes, so
// callers that must tell the two apart check for existence themselves.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a caller opens it. Binary mode and the string's own length keep NULs and line ends as
    // given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void MakeArchive(const std::string& path) {
    auto connection = CreateArchiveFile(path);
    CreateAccount(*connection, kUser, kPassword);
}

// A set, because directory_iterator gives names in no fixed order. Comparing two listings shows a
// journal or other side file left behind.
std::set<std::string> FolderEntries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

struct OpenCase {
    const char* name;
    // Puts the file to open at the path; a valid archive is given to start from.
    std::function<void(const std::string& path, const std::string& archive)> make;
    bool opens;
};

class OpenTest : public ::testing::TestWithParam<OpenCase> {
  protected:
    test::TemporaryFolder folder;
};

TEST_P(OpenTest, OpensOnlyAValidArchiveAndLeavesTheFileAsItWas) {
    std::string archive = folder.File("modello.mdb");
    MakeArchive(archive);
    std::string path = folder.File("archivio.mdb");
    GetParam().make(path, archive);
    // Kept apart from the bytes, since a missing file and an empty one both read as "". A missing
    // archive must still be missing after both openings.
    bool existed = fs::exists(path);
    std::string before = existed ? ReadBytes(path) : "";
    std::set<std::string> entries = FolderEntries(folder.Path());

    ArchiveAccess reader;
    reader.SetPath(path);
    // A file that is no archive gives false here, not an error. Reading is tried first, and the
    // folder is listed before Open runs, so a side file left by the reader is not put down to the
    // writer.
    EXPECT_EQ(reader.OpenForReading(), GetParam().opens);
    EXPECT_EQ(FolderEntries(folder.Path()), entries);

    ArchiveAccess access;
    access.SetPath(path);
    EXPECT_EQ(access.Open(), GetParam().opens);

    EXPECT_EQ(fs::exists(path), existed);
    if (existed) {
        EXPECT_EQ(ReadBytes(path), before);
    }
    EXPECT_EQ(FolderEntries(folder.Path()), entries);
    if (GetParam().opens) {
        EXPECT_NO_THROW(access.Connection()->Execute("SELECT count(*) FROM KP_SYS_ACCOUNTS"));
    } else {
        // A failed Open must leave the object without a connection, so asking for one raises
        // instead of giving access to a refused file.
        EXPECT_THROW(access.Connection(), Error);
    }
}

void Copy(const std::string& path, const std::string& archive) {
    // copy_file raises when the target exists, so the path must still be free.
    fs::copy_file(archive, path);
}

// A copy of the archive with some of its bytes replaced.
std::function<void(const std::string&, const std::string&)> Overwritten(std::size_t offset,
                                                                        const std::string& bytes) {
    return [=](const std::string& path, const std::string& archive) {
        std::string content = ReadBytes(archive);
        // As many bytes are replaced as are put in, so the size and everything behind them stay
        // put. The cases aim at fixed places of SQLite's format: 16 characters over the signature
        // at 0, the two bytes of the page size at 16, where 0x0123 is 291 and no power of two, and
        // at 100, right after the file header, the type byte of the first page.
        content.replace(offset, bytes.size(), bytes);
        WriteBytes(path, content);
    };
}

std::function<void(const std::string&, const std::string&)> CutShort(std::size_t bytes) {
    return [=](const std::string& path, const std::string& archive) {
        std::string content = ReadBytes(archive);
        // The header still counts the lost pages. Cutting 4096 bytes leaves a whole number of
        // pages, so only that count can show that the file is short.
        WriteBytes(path, content.substr(0, content.size() - bytes));
    };
}

void SchemaTextDamaged(const std::string& path, const std::string& archive) {
    std::string content = ReadBytes(archive);
    std::string table = std::string("CREATE TABLE ") + kAccountsTable;
    // TABLX is as long as TABLE, so the stored record keeps its length and the page stays well
    // formed; only reading the schema text fails. The text must be in the file, as replace raises
    // when find has found nothing.
    content.replace(content.find(table), table.size(), std::string("CREATE TABLX ") + kAccountsTable);
    WriteBytes(path, content);
}

void RandomBytes(const std::string& path, const std::string&) {
    // A fixed seed gives the same bytes at every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(8192, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    WriteBytes(path, bytes);
}

void TextFile(const std::string& path, const std::string&) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "DBPath=/srv/karteon/archivio.mdb\r\n";
    WriteBytes(path, text);
}

void ForeignDatabase(const std::string& path, const std::string&) {
    // A sound SQLite file with a table of the expected name must still be refused, so the table
    // alone does not make an archive. WithoutAccountsTable is the reverse: a file made as an
    // archive, refused once the table is gone.
    test::RunPlainSqlite(path, "CREATE TABLE KP_SYS_ACCOUNTS (user_name TEXT, password_hash TEXT)");
}

void WithoutAccountsTable(const std::string& path, const std::string& archive) {
    Copy(path, archive);
    test::RunPlainSqlite(path, "DROP TABLE KP_SYS_ACCOUNTS");
}

void WithArchiveInfo(const std::string& path, const std::string&) {
    // Starts from a new archive instead of the given one and adds no account, so an archive must
    // open without any.
    auto connection = CreateArchiveFile(path);
    connection->Execute(
        "CREATE TABLE ARCHIVE_INFO (cod TEXT(50) NOT NULL, descr TEXT(255), PRIMARY KEY (cod))");
    connection->Execute("INSERT INTO ARCHIVE_INFO (cod, descr) VALUES ('DOCUMENTI', 'Documenti')");
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenTest,
    ::testing::Values(OpenCase{"Missing", [](const std::string&, const std::string&) {}, false},
                      OpenCase{"ZeroBytes",
                               [](const std::string& path, const std::string&) { WriteBytes(path, ""); },
                               false},
                      OpenCase{"TextFile", TextFile, false}, OpenCase{"RandomBytes", RandomBytes, false},
                      OpenCase{"ForeignDatabase", ForeignDatabase, false},
                      OpenCase{"DamagedHeader", Overwritten(0, "Karteon format 1"), false},
                      OpenCase{"DamagedPageSize", Overwritten(16, std::string("\x01\x23", 2)), false},
                      OpenCase{"DamagedSchemaPage", Overwritten(100, std::string(1, '\x42')), false},
                      OpenCase{"UnreadableSchemaText", SchemaTextDamaged, false},
                      OpenCase{"WithoutAccountsTable", WithoutAccountsTable, false},
                      OpenCase{"ShortByHalfAPage", CutShort(2048), false},
                      OpenCase{"ShortByAPage", CutShort(4096), false},
                      OpenCase{"ValidWithoutArchiveInfo", Copy, true},
                      OpenCase{"ValidWithArchiveInfo", WithArchiveInfo, true}),
    test::CaseName());

class ArchiveAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeArchive(path);
        access.SetPath(path);
        ASSERT_TRUE(access.Open());
    }

    // The order matters: path is built from folder, and access, declared last, is destroyed first,
    // closing its connection before the folder goes.
    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb");
    ArchiveAccess access;
};

TEST_F(ArchiveAccessTest, OpeningForReadingRaisesForAnInterruptedTransactionThatOpeningRollsBack) {
    access.Connection()->Execute("CREATE TABLE DATI (Testo MEMO)");
    for (int i = 0; i < 300; ++i)
        access.Connection()->Execute("INSERT INTO DATI (Testo) VALUES ('" + std::string(300, 'x') + "')");
    const std::string copy = folder.File("interrotto.mdb");
    test::CopyWithInterruptedTransaction(path, copy);
    const std::string bytes = ReadBytes(copy);

    ArchiveAccess reader;
    reader.SetPath(copy);
    // An interrupted transaction raises instead of giving false, so a caller can tell an archive
    // that needs a rollback from a file that is no archive.
    const Error error = test::RaisedError([&] { reader.OpenForReading(); }, "the archive opened");
    EXPECT_TRUE(ado::IsInterruptedTransactionError(error)) << error.Description();
    EXPECT_EQ(ReadBytes(copy), bytes);
    // The journal holds the pages as they were before the transaction. If the reader removed it,
    // the half-made changes could no longer be undone.
    EXPECT_TRUE(fs::exists(copy + "-journal"));

    ArchiveAccess writer;
    writer.SetPath(copy);
    // The reader object still exists here, so its failed opening must not have kept a lock that
    // would stop the rollback. The count of 300 below is the state before the interrupted
    // transaction.
    ASSERT_TRUE(writer.Open());
    auto rows = writer.Connection()->Execute("SELECT count(*) FROM DATI");
    EXPECT_EQ(rows->Fields(0).Value().ToInteger(), 300);
}

TEST_F(ArchiveAccessTest, EveryReadGivesTheSameConnection) {
    EXPECT_EQ(access.Connection(), access.Connection());
    // Begin, create and roll back each ask for the connection anew. They act on one transaction
    // only if it is the same connection, and then the table is gone and the SELECT raises.
    access.Connection()->BeginTrans();
    access.Connection()->Execute("CREATE TABLE ARCHIVE_INFO (cod TEXT(50))");
    access.Connection()->RollbackTrans();
    EXPECT_THROW(access.Connection()->Execute("SELECT cod FROM ARCHIVE_INFO"), Error);
}

TEST_F(ArchiveAccessTest, ANewObjectHasNoConnection) {
    ArchiveAccess unopened;
    unopened.SetPath(path);
    EXPECT_THROW(unopened.Connection(), Error);
}

TEST_F(ArchiveAccessTest, RecordsetIsReadForwardFromItsFirstRow) {
    access.Connection()->Execute("CREATE TABLE ARCHIVE_INFO (cod TEXT(50), descr TEXT(255))");
    access.Connection()->Execute("INSERT INTO ARCHIVE_INFO (cod) VALUES ('DOCUMENTI')");
    access.Connection()->Execute("INSERT INTO ARCHIVE_INFO (cod) VALUES ('PRATICHE')");
    auto rows = access.OpenRecordset("select cod from ARCHIVE_INFO", -1, 0, -1);
    std::vector<std::string> codes;
    for (; !rows->Eof(); rows->MoveNext()) codes.push_back(rows->Fields(0).Value().ToText());
    EXPECT_EQ(codes, (std::vector<std::string>{"DOCUMENTI", "PRATICHE"}));
    EXPECT_TRUE(access.OpenRecordset("select cod from ARCHIVE_INFO where 0", -1, 0, -1)->Eof());
}

// Another connection of the process opened and closed on the archive leaves the locks of a
// transaction in progress as they were.
TEST_F(ArchiveAccessTest, OpeningAgainKeepsTheTransactionsLock) {
    // On POSIX systems, closing any descriptor of a file drops the locks the process holds on it.
    // SQLite guards its own connections against this, but an opening that read the file through a
    // plain stream would lose the lock.
    access.Connection()->BeginTrans();
    {
        ArchiveAccess again;
        again.SetPath(path);
        EXPECT_TRUE(again.Open());
    }
    // BEGIN IMMEDIATE asks for the write lock. Nothing was written since BeginTrans, so BeginTrans
    // itself must have taken it; success after the rollback shows that this transaction was what
    // held it.
    EXPECT_EQ(test::PlainSqliteRun(path, "BEGIN IMMEDIATE").code, SQLITE_BUSY);
    access.Connection()->RollbackTrans();
    EXPECT_EQ(test::PlainSqliteRun(path, "BEGIN IMMEDIATE").code, SQLITE_OK);
}

TEST_F(ArchiveAccessTest, PasswordsAreKeptOnlyAsArgon2idHashes) {
    auto hashes = access.OpenRecordset("SELECT password_hash FROM KP_SYS_ACCOUNTS", 0, 0, 0);
    std::string hash = hashes->Fields(0).Value().ToText();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(ReadBytes(path).find(kPassword), std::string::npos);
}

TEST_F(ArchiveAccessTest, CreationRefusesAnExistingFile) {
    std::string before = ReadBytes(path);
    EXPECT_THROW(CreateArchiveFile(path), Error);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(ArchiveAccessTest, CreationInAMissingFolderSaysWhyInItalian) {
    const std::string missing = folder.File("assente/a.mdb");
    const Error error = test::RaisedError([&] { CreateArchiveFile(missing); });
    EXPECT_EQ(error.Description(), "Impossibile creare l'archivio \"" + missing +
                                       "\": il file o la cartella non esiste (No such file or directory).");
}

struct LoginCase {
    const char* name;
    std::string user;
    std::string password;
    bool accepted;
    bool knownUser = true;
};

class LoginTest : public ::testing::TestWithParam<LoginCase> {
  protected:
    test::TemporaryFolder folder;
};

// The same verdict whether the check was made at the login, begun beforehand for the same
// account, or begun for another one, the archive's own accepted account.
TEST_P(LoginTest, VerifiesTheAccountAndNeverShowsThePassword) {
    const LoginCase& c = GetParam();
    std::string path = folder.File("archivio.mdb");
    {
        auto connection = CreateArchiveFile(path);
        CreateAccount(*connection, kUser, kPassword);
        // Name and password are equal here, so a refusal can show the name only when the password
        // tried is not part of it.
        CreateAccount(*connection, "gestore", "gestore");
    }
    // The third way begins a check with credentials that are right for kUser. If Login took over
    // that verdict without comparing the account, the wrong logins among the cases would be
    // accepted.
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> begun[] = {
        {"checked at the login", std::nullopt},
        {"begun for the same account", std::pair{c.user, c.password}},
        {"begun for another account", std::pair{std::string(kUser), std::string(kPassword)}}};
    for (const auto& [how, account] : begun) {
        SCOPED_TRACE(how);
        ArchiveAccess access;
        access.SetPath(path);
        ASSERT_TRUE(access.Open());
        if (account) access.BeginLoginCheck(account->first, account->second);
        if (c.accepted) {
            EXPECT_NO_THROW(access.Login(c.user, c.password));
            continue;
        }
        const Error error = test::RaisedError([&] { access.Login(c.user, c.password); }, "login accepted");
        EXPECT_EQ(error.Number(), ErrorNumber::LoginRefused);
        EXPECT_NE(error.Description().find("rifiutato"), std::string::npos) << error.Description();
        // An empty string is found in any text, so without this guard the EmptyPassword case would
        // fail on every message. The rule for showing the name makes the same exception.
        if (!c.password.empty()) {
            EXPECT_EQ(error.Description().find(c.password), std::string::npos) << error.Description();
        }
        // The name is shown only for an account the archive has: an unknown one may be a password.
        const bool shown =
            c.knownUser && (c.password.empty() || c.user.find(c.password) == std::string::npos);
        // For gestore with the password gestor the name stays hidden although the account exists,
        // since showing it would show the password. For manut1 with Pa55we it must appear, in
        // quotes.
        EXPECT_EQ(error.Description().find("\"" + c.user + "\"") != std::string::npos, shown)
            << error.Description();
    }
}

// User names match in any case, passwords only as written. With name and password swapped, the
// unknown name is the real password and must not be shown. The name with quotes must be taken as
// plain data: pasted into the query text, it would match every account.
INSTANTIATE_TEST_SUITE_P(
    Accounts, LoginTest,
    ::testing::Values(LoginCase{"Right", kUser, kPassword, true},
                      LoginCase{"UserNameInOtherCase", "MANUT1", kPassword, true},
                      LoginCase{"SameTextForBoth", "gestore", "gestore", true},
                      LoginCase{"WrongPassword", kUser, "Pa55we", false},
                      LoginCase{"PasswordInOtherCase", kUser, "PA55WD", false},
                      LoginCase{"EmptyPassword", kUser, "", false},
                      LoginCase{"UnknownUser", "ospite", kPassword, false, false},
                      LoginCase{"UserAndPasswordSwapped", kPassword, kUser, false, false},
                      LoginCase{"NameHoldsThePassword", "gestore", "gestor", false},
                      LoginCase{"QuoteInUserName", "x' OR '1'='1", "x' OR '1'='1", false, false}),
    test::CaseName());

struct ChangedAccountCase {
    const char* name;
    std::string password;         // of the check begun and of the login
    std::string passwordAtLogin;  // whose hash another program puts in the archive meanwhile
    bool accepted;
};

class ChangedAccountTest : public ::testing::TestWithParam<ChangedAccountCase> {
  protected:
    test::TemporaryFolder folder;
};

// Another program changes the account's password between the check begun and the login: the
// verdict is the one on the hash the archive holds at the login.
TEST_P(ChangedAccountTest, TheLoginJudgesTheHashTheArchiveHoldsThen) {
    const ChangedAccountCase& c = GetParam();
    const std::string path = folder.File("archivio.mdb");
    MakeArchive(path);
    ArchiveAccess access;
    access.SetPath(path);
    ASSERT_TRUE(access.Open());
    // The check starts while the archive still holds the hash of kPassword; the UPDATE below
    // replaces that hash before Login asks for the verdict.
    access.BeginLoginCheck(kUser, c.password);
    test::RunPlainSqlite(path, "UPDATE KP_SYS_ACCOUNTS SET password_hash = '" +
                                   test::CheapPasswordHash(c.passwordAtLogin) + "' WHERE user_name = '" +
                                   kUser + "'");
    if (c.accepted) {
        EXPECT_NO_THROW(access.Login(kUser, c.password));
        return;
    }
    const Error error = test::RaisedError([&] { access.Login(kUser, c.password); }, "login accepted");
    EXPECT_EQ(error.Number(), ErrorNumber::LoginRefused);
    EXPECT_EQ(error.Description(), std::string("L'archivio ha rifiutato l'account \"") + kUser +
                                       "\": utente sconosciuto o password errata.");
}

// The two cases are opposites, so a verdict kept from the old hash fails both: it would accept
// kPassword after the change to Nuova1, and refuse Nuova1 although it has become the right one.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAccountTest,
    ::testing::Values(ChangedAccountCase{"RightWhenBegunWrongAtTheLogin", kPassword, "Nuova1", false},
                      ChangedAccountCase{"WrongWhenBegunRightAtTheLogin", "Nuova1", "Nuova1", true}),
    test::CaseName());

}  // namespace
}  // namespace kp
