// The engine's memory as the layer sets it up before the engine's first use in the process (each
// test runs in a process of its own, so the layer's connection is the engine's first use here).
// The room of the engine's tables of names is kept per thread: each case runs on a thread of its
// own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "ado/Connection.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::ado {
namespace {

// The size of block the engine asks for its tables of names once they reach its soft limit.
constexpr int kCappedNameTable = 1024;
constexpr sqlite3_uint64 kFirstRoom = 4096 * 16;

class EngineMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { Connection::Open(folder.File("archivio.mdb"), Connection::OpenMode::CreateFile); }

    template <typename Case>
    static void OnAThreadOfItsOwn(Case run) {
        std::thread(run).join();
    }

    test::TemporaryFolder folder;
};

TEST_F(EngineMemoryTest, ATableOfNamesHasRoomPastTheSoftLimitOtherBlocksAsAsked) {
    OnAThreadOfItsOwn([] {
        void* nameTable = sqlite3_malloc(kCappedNameTable);
        void* otherBlock = sqlite3_malloc(kCappedNameTable - 24);
        EXPECT_GE(sqlite3_msize(nameTable), kFirstRoom);
        EXPECT_LT(sqlite3_msize(otherBlock), 2048u);
        sqlite3_free(nameTable);
        sqlite3_free(otherBlock);
    });
}

// As the engine makes a table of names anew when it holds more than twice as many names as
// buckets: the new one allocated, then the old one freed.
void* MadeAnew(void* table) {
    void* fresh = sqlite3_malloc(kCappedNameTable);
    sqlite3_free(table);
    return fresh;
}

// Made anew as large as it was, the table gets four times the room the next time, which the
// engine asks for at its next name; and so on up to 16 MiB.
TEST_F(EngineMemoryTest, ATableOfNamesMadeAnewNoLargerGetsMoreRoomNextTime) {
    OnAThreadOfItsOwn([] {
        void* table = sqlite3_malloc(kCappedNameTable);
        for (sqlite3_uint64 times : {1, 4, 4, 16, 16, 64, 64, 256, 256, 256}) {
            table = MadeAnew(table);
            EXPECT_GE(sqlite3_msize(table), times * kFirstRoom);
            EXPECT_LT(sqlite3_msize(table), times * kFirstRoom + 4096);
        }
        sqlite3_free(table);
    });
}

// A table freed after anything else was allocated, or a block freed after the table itself, is no
// table made anew: the room stays.
TEST_F(EngineMemoryTest, ATableOfNamesFreedLaterLeavesTheRoomAsItWas) {
    OnAThreadOfItsOwn([] {
        void* first = sqlite3_malloc(kCappedNameTable);
        void* second = sqlite3_malloc(kCappedNameTable);
        void* other = sqlite3_malloc(100);
        sqlite3_free(first);
        void* third = sqlite3_malloc(kCappedNameTable);
        sqlite3_free(third);
        sqlite3_free(second);
        void* fourth = sqlite3_malloc(kCappedNameTable);
        EXPECT_LT(sqlite3_msize(fourth), kFirstRoom + 4096);
        for (void* block : {other, fourth}) sqlite3_free(block);
    });
}

}  // namespace
}  // namespace kp::ado
