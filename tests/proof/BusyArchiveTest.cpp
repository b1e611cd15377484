// kparchive convert while another program works on the same archive: one that holds a lock for
// longer than the layer waits for it, and one that keeps reading.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"

namespace kp::test {
namespace {

using test::PrintTo;

class BusyArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { MakeSampleArchive(archive, 3, 50); }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb");
};

struct HeldLock {
    std::string name;
    std::string mode;
    int status;
    std::string message;  // a line of what the run prints on standard error
};

class HeldLockTest : public BusyArchiveTest, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(HeldLockTest, EndsWithAClearMessageAndLeavesTheArchiveUnchanged) {
    const std::size_t before = DumpDigest(archive);
    OtherProgram other(archive, GetParam().mode);
    ASSERT_TRUE(other.Started());

    const ChildOutcome run = kparchive.Run({"convert", archive});
    const ChildOutcome otherOutcome = other.Stop();

    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(otherOutcome.status, 0) << otherOutcome.err;
    EXPECT_EQ(ReopenAndCheck(archive), "ok");
    EXPECT_EQ(DumpDigest(archive), before);
    // The backup, made under a read lock before the run met the lock, is the archive as it was.
    if (std::filesystem::exists(archive + ".bak")) {
        EXPECT_EQ(DumpDigest(archive + ".bak"), before);
    }
}

// A write lock lets the run copy the archive and stops it at the begin of the transaction. An
// exclusive lock keeps it from reading the archive at all: the validation says so, naming the
// archive (the whole text is in the table of errors of opening).
INSTANTIATE_TEST_SUITE_P(
    Locks, HeldLockTest,
    ::testing::Values(HeldLock{"WriteLock", "scrive", 1,
                               "Errore dell'archivio: l'archivio è bloccato da un altro programma "
                               "(database is locked)."},
                      HeldLock{"ExclusiveLock", "esclusivo", 1,
                               "\": l'archivio è bloccato da un altro programma (database is locked)."}),
    CaseName());

TEST_F(BusyArchiveTest, AProgramReadingAllAlongDoesNotStopTheRun) {
    OtherProgram reader(archive, "legge");
    ASSERT_TRUE(reader.Started());

    const ChildOutcome run = kparchive.Run({"convert", archive});
    const ChildOutcome readerOutcome = reader.Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Expected().Text("run.success", {{"archive path", archive}}) + "\n");
    EXPECT_EQ(readerOutcome.status, 0) << readerOutcome.err;
    EXPECT_EQ(readerOutcome.out.rfind("pronto\nletture ", 0), 0u) << readerOutcome.out;
    RecordProperty("reader", readerOutcome.out.substr(readerOutcome.out.find('\n') + 1));
    EXPECT_EQ(
        PlainSql(archive).Scalar("SELECT count(*) FROM pragma_table_info('DOCUMENTI') WHERE name = 'TS'"),
        "1");
}

}  // namespace
}  // namespace kp::test
