#include "ado/EngineMemory.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace kp::ado {
namespace {

// SQLite keeps the names of a schema's tables, indexes and triggers in hash tables whose array of
// buckets it never asks larger than its soft limit of memory (1,024 bytes in Debian's build: 64
// buckets), but it then uses all the room its allocator says the block has. At 20,000 tables every
// look-up of a name, as the schema loads and at each prepare, walked chains of over 300 names: most
// of the time of opening such an archive. A request of exactly that size is answered with room for
// 4,096 buckets, and four times more each time the engine finds that room too small.
constexpr int kFirstRoom = 4096 * 16;
constexpr int kMostRoom = 1048576 * 16;
constexpr int kGrowth = 4;

sqlite3_mem_methods gLibraryMethods{};
int gCappedRequest = 0;

// A schema is loaded and changed on one thread at a time: each thread keeps the room its next name
// table gets, and the name table it has just allocated, until it allocates anything else.
thread_local int tNextRoom = kFirstRoom;
thread_local void* tJustAllocated = nullptr;

void* Allocate(int bytes) {
    if (bytes != gCappedRequest) {
        tJustAllocated = nullptr;
        return gLibraryMethods.xMalloc(bytes);
    }
    tJustAllocated = gLibraryMethods.xMalloc(tNextRoom);
    return tJustAllocated;
}

void* Reallocate(void* block, int bytes) {
    tJustAllocated = nullptr;
    return gLibraryMethods.xRealloc(block, bytes);
}

// The engine makes a name table anew when it holds more than twice as many names as buckets: it
// allocates the new table, then frees the old one. An old table as large as the new means that the
// room is too small for the names; the next table, made at once, gets more.
void Free(void* block) {
    if (block && block == tJustAllocated) {
        tJustAllocated = nullptr;
    } else if (block && tJustAllocated) {
        const int size = gLibraryMethods.xSize(block);
        if (size >= kFirstRoom && size == gLibraryMethods.xSize(tJustAllocated))
            tNextRoom = std::min(tNextRoom * kGrowth, kMostRoom);
    }
    gLibraryMethods.xFree(block);
}

// The soft limit the library was built with: SQLite's default unless its build names another.
int SoftLimitOfLibrary() {
    constexpr std::string_view kOption = "MALLOC_SOFT_LIMIT=";
    for (int i = 0; const char* option = sqlite3_compileoption_get(i); ++i) {
        const std::string_view text(option);
        if (text.starts_with(kOption)) return std::atoi(option + kOption.size());
    }
    return 1024;
}

}  // namespace

void ConfigureEngineMemory() {
    // Statistics take one lock of the whole process for every allocation, so that threads on
    // connections of their own (kparchive verify reads both files at once) would wait for each
    // other. The layer reads no such statistics and sets no heap limit.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const int softLimit = SoftLimitOfLibrary();
    if (softLimit <= 0 || softLimit >= kFirstRoom) return;
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &gLibraryMethods) != SQLITE_OK) return;
    sqlite3_mem_methods methods = gLibraryMethods;
    methods.xMalloc = Allocate;
    methods.xRealloc = Reallocate;
    methods.xFree = Free;
    gCappedRequest = softLimit;
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

}  // namespace kp::ado
