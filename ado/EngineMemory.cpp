#include "ado/EngineMemory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kp::ado {
namespace {

// SQLite keeps the names of a schema's tables, indexes and triggers in hash tables whose array of
// buckets it never asks larger than its soft limit of memory (1,024 bytes in Debian's build: 64
// buckets), but it then uses all the room its allocator says the block has. At 20,000 tables every
// look-up of a name, as the schema loads and at each prepare, walked chains of over 300 names: most
// of the time of opening such an archive. A request of exactly that size is answered with room for
// 65,536 buckets, which keeps the chains short up to 131,072 names in one table. Beyond that, more
// than kparchive create makes and four times the objects an Access file can hold, the engine would
// make the table anew at each name it adds. Other blocks of that size only get room they do not use
// (1 MiB each, a few a connection).
constexpr int kNameTableRoom = 65536 * 16;

sqlite3_mem_methods gLibraryMethods{};
int gCappedRequest = 0;

void* Allocate(int bytes) {
    return gLibraryMethods.xMalloc(bytes == gCappedRequest ? kNameTableRoom : bytes);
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
    if (softLimit <= 0 || softLimit >= kNameTableRoom) return;
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &gLibraryMethods) != SQLITE_OK) return;
    sqlite3_mem_methods methods = gLibraryMethods;
    methods.xMalloc = Allocate;
    gCappedRequest = softLimit;
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

}  // namespace kp::ado
