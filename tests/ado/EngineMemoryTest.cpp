// The engine's memory as the layer sets it up before the engine's first use in the process (each
// test runs in a process of its own, so the layer's connection is the engine's first use here).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ado/Connection.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::ado {
namespace {

// The engine asks for its tables of names no larger than 1,024 bytes (64 buckets); once the layer
// is in use that block has room for 65,536, so that names stay quick to find at 20,000 tables.
TEST(EngineMemoryTest, TheEnginesTableOfNamesHasRoomPastItsSoftLimit) {
    test::TemporaryFolder folder;
    Connection::Open(folder.File("archivio.mdb"), Connection::OpenMode::CreateFile);

    void* nameTable = sqlite3_malloc(1024);
    void* otherBlock = sqlite3_malloc(1000);
    EXPECT_GE(sqlite3_msize(nameTable), 65536u * 16u);
    EXPECT_LT(sqlite3_msize(otherBlock), 2048u);
    sqlite3_free(nameTable);
    sqlite3_free(otherBlock);
}

}  // namespace
}  // namespace kp::ado
