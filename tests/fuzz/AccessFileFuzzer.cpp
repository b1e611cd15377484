// Opens any bytes as an Access file and reads its catalog and every row of every table. Any
// exception but the reader's own Error is a finding; so is a file the reader accepts while
// libmdb's own catalog names a user table that the reader's lacks.
#include <unistd.h>

// glib must come first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "jet/JetSource.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"

namespace {

// One file per fuzzing process, rewritten for each input.
const std::string& AccessPath() {
    static const std::string path = "/tmp/kp-access-fuzz-" + std::to_string(getpid()) + ".mdb";
    return path;
}

// Reads everything of the file; false when the reader refuses it.
bool ReadWhole(const std::string& path, kp::jet::Catalog& catalog) {
    try {
        kp::jet::Source source(path);
        for (const kp::jet::Table& table : source.GetCatalog().tables)
            source.ReadRows(table, [](const std::vector<kp::jet::Value>&) {});
        catalog = source.GetCatalog();
        return true;
    } catch (const kp::Error&) {
        return false;
    }
}

// Every user table libmdb's own catalog names is in the reader's: the exit status of a child.
constexpr int kEveryTable = 0;

int EveryTableOfLibmdb(const std::string& path, const kp::jet::Catalog& catalog) {
    constexpr int kNotOpened = 1, kTableMissing = 2;
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb) return kNotOpened;
    int status = kEveryTable;
    if (mdb_read_catalog(mdb, MDB_ANY)) {
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (mdb_is_user_table(entry) && !catalog.FindTable(entry->object_name)) status = kTableMissing;
        }
    }
    mdb_close(mdb);
    return status;
}

// libmdb's own catalog reading can run for minutes on damaged bytes that the reader refuses or
// reads at once (its walk over MSysObjects is not the reader's), so it runs in a child given a few
// seconds: a child that runs out of them, or that libmdb brings down, says nothing of the reader.
void ExpectEveryTableOfLibmdbWithin(const std::string& path, const kp::jet::Catalog& catalog) {
    constexpr unsigned kSeconds = 3;
    kp::BackgroundChild child([&] {
        // libFuzzer's own handler of the alarm, inherited, would let the child run on.
        std::signal(SIGALRM, SIG_DFL);
        alarm(kSeconds);
        return EveryTableOfLibmdb(path, catalog);
    });
    const std::optional<int> status = child.Wait();
    if (status && *status != kEveryTable) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = AccessPath();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kp::jet::Catalog catalog;
    if (ReadWhole(path, catalog)) ExpectEveryTableOfLibmdbWithin(path, catalog);
    return 0;
}
