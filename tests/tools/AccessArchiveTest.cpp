// kparchive on the Access archives of the product (tests/data/access-archives, written by an
// Access library of another project from archives that kparchive create made): the conversion in
// place, and the files it refuses or leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/ConvertedArchive.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/tools/KparchiveFixture.h"

namespace kp::test {
namespace {

using test::PrintTo;

// What kparchive prints after the success message of the reader's left-out lines: nothing when it
// left nothing out.
std::string LeftOutText(const std::vector<std::string>& lines) {
    if (lines.empty()) return "";
    std::string text = Expected().Text("run.access-left-out");
    for (const std::string& line : lines)
        text += Expected().Text("run.access-left-out.line", {{"line", line}});
    return AsShown(text) + "\n";
}

class AccessArchiveTest : public KparchiveTest {
  protected:
    // A copy of the fixture in a folder of its own, which the test then holds against what it had.
    std::string Fixture(const std::string& name) {
        std::filesystem::create_directories(folder.Path() / "archivi");
        const std::string path = folder.File("archivi/" + name);
        WriteFile(path, Original(name));
        return path;
    }

    static std::string Original(const std::string& name) {
        return ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/" + name);
    }

    std::vector<std::string> Archives() const { return FileNames(folder.Path() / "archivi"); }
};

struct ConvertedCase {
    const char* name;
    const char* file;
    std::vector<std::string> leftOut;
};

class ConvertedAccessArchiveTest : public AccessArchiveTest,
                                   public testing::WithParamInterface<ConvertedCase> {};

TEST_P(ConvertedAccessArchiveTest, BecomesAConvertedArchiveOfOurFormatWithTheAccessFileAsBackup) {
    const ConvertedCase& converted = GetParam();
    const std::string path = Fixture(converted.file);

    const Outcome outcome = Run({"convert", "@"}, path);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, AsShown(Expected().Text("run.success", {{"archive path", path}})) + "\n" +
                               LeftOutText(converted.leftOut));
    EXPECT_EQ(ReadFile(path + ".bak"), Original(converted.file));
    EXPECT_EQ(Archives(), (std::vector<std::string>{converted.file, std::string(converted.file) + ".bak"}));
    ArchiveAccess archive;
    archive.SetPath(path);
    ASSERT_TRUE(archive.Open());
    EXPECT_FALSE(archive.IsAccessArchive());
    archive.Login(kUser, kPassword);
    EXPECT_EQ(conversion::MissingConversionChanges(archive.Connection()), std::vector<std::string>{});
    for (const char* table : {"DOCUMENTI", "FATTURE", "CONTRATTI", "ORDINI"})
        EXPECT_EQ(Scalar(*archive.Connection(), std::string("SELECT count(*) FROM ") + table), 30) << table;
}

TEST_P(ConvertedAccessArchiveTest, IsVerifiedAgainstItsAccessBackupWhichRestoresByteForByte) {
    const ConvertedCase& converted = GetParam();
    const std::string path = Fixture(converted.file);
    ASSERT_EQ(Run({"convert", "@"}, path).status, 0);
    // The backup is read into a temporary archive there, removed at the end.
    std::filesystem::create_directories(folder.Path() / "tmp");
    const std::string temporary = "TMPDIR=" + ShellQuoted(folder.File("tmp"));

    const Outcome verified = Run({"verify", "@"}, path, temporary);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Differenze trovate: 0\n"), std::string::npos) << verified.out;
    EXPECT_EQ(FileNames(folder.Path() / "tmp"), std::vector<std::string>{});

    const Outcome restored = Run({"restore", "@"}, path, temporary);
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(ReadFile(path), Original(converted.file));
    EXPECT_EQ(FileNames(folder.Path() / "tmp"), std::vector<std::string>{});
}

// Converted twice, the archive's backup is the converted one; restore refuses it and lists the
// Access file, now under its dated name, as the one still to convert.
TEST_F(AccessArchiveTest, RestoreNamesTheDatedAccessBackupForWhatItIs) {
    const std::string path = Fixture("karteon-0109.mdb");
    ASSERT_EQ(Run({"convert", "@"}, path).status, 0);
    ASSERT_EQ(Run({"convert", "@", "--force"}, path).status, 0);
    const Outcome restored = Run({"restore", "@"}, path);
    EXPECT_EQ(restored.status, 2) << restored.err;
    EXPECT_NE(restored.err.find(": versione da convertire (01.05.xx o 01.09.xx)"), std::string::npos)
        << restored.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConvertedAccessArchiveTest,
                         // The documents of the database that Access's templates give every fixture hold only
                         // blanks and Access's own replication settings: nothing is left out of them.
                         testing::Values(ConvertedCase{"Jet4Schema0105", "karteon-0105.mdb", {}},
                                         ConvertedCase{"AceSchema0109", "karteon-0109.accdb", {}},
                                         ConvertedCase{"Jet4WithAQuery",
                                                       "karteon-0109-foreign.mdb",
                                                       {R"(query: "Documenti riservati")"}}),
                         CaseName());

struct LeftAloneCase {
    const char* name;
    const char* file;
    const char* lockFile;  // made empty beside the archive, as Access keeps it while a user has it open
    int status;
    // The message, on standard output for a status of 0, on standard error otherwise.
    std::function<std::string(const std::string& path, const std::string& lock)> message;
};

class LeftAloneAccessFileTest : public AccessArchiveTest,
                                public testing::WithParamInterface<LeftAloneCase> {};

TEST_P(LeftAloneAccessFileTest, SaysWhyAndChangesNothing) {
    const LeftAloneCase& left = GetParam();
    const std::string path = Fixture(left.file);
    std::vector<std::string> files{left.file};
    std::string lock;
    if (*left.lockFile) {
        lock = folder.File(std::string("archivi/") + left.lockFile);
        WriteFile(lock, "");
        files.push_back(left.lockFile);
        std::sort(files.begin(), files.end());
    }

    const Outcome outcome = Run({"convert", "@"}, path);

    EXPECT_EQ(outcome.status, left.status);
    EXPECT_EQ(left.status == 0 ? outcome.out : outcome.err, left.message(path, lock) + "\n");
    EXPECT_EQ(ReadFile(path), Original(left.file));
    EXPECT_EQ(Archives(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LeftAloneAccessFileTest,
    testing::Values(
        LeftAloneCase{"PlainAccessDatabase", "plain-access.mdb", "", 2,
                      [](const std::string& path, const std::string&) {
                          return "Il file \"" + path +
                                 "\" è un database Access senza le tabelle di Karteon Plus, non un archivio: "
                                 "kparchive import FILE_ACCESS ARCHIVIO lo porta in un archivio nuovo.";
                      }},
        LeftAloneCase{"Jet4HeldOpen", "karteon-0109.mdb", "karteon-0109.ldb", 1,
                      [](const std::string& path, const std::string& lock) {
                          return AsShown(Expected().Text("run.access-held-open",
                                                         {{"archive path", path}, {"lock path", lock}}));
                      }},
        LeftAloneCase{"AceHeldOpen", "karteon-0109.accdb", "karteon-0109.laccdb", 1,
                      [](const std::string& path, const std::string& lock) {
                          return AsShown(Expected().Text("run.access-held-open",
                                                         {{"archive path", path}, {"lock path", lock}}));
                      }},
        LeftAloneCase{
            "AlreadyAt0200", "karteon-0200.mdb", "", 0,
            [](const std::string& path, const std::string&) {
                return AsShown(Expected().Text("run.access-converted-already", {{"archive path", path}}));
            }}),
    CaseName());

}  // namespace
}  // namespace kp::test
