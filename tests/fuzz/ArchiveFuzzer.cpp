// Opens any bytes as an archive file and reads its catalog: every table, its columns, their
// properties and its keys. Any exception but the layer's own Error is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "platform/Error.h"

namespace {

// One file per fuzzing process, rewritten for each input.
const std::string& ArchivePath() {
    static const std::string path = "/tmp/kp-archive-fuzz-" + std::to_string(getpid()) + ".kpa";
    return path;
}

void ReadCatalog(const std::string& path) {
    using namespace kp::ado;
    Catalog catalog;
    catalog.SetActiveConnection(Connection::Open(path, Connection::OpenMode::ReadOnly));
    TableList tables = catalog.Tables();
    for (const std::string& name : tables.Names()) {
        try {
            Table table = tables.Item(name);
            for (Column& column : table.Columns().Items())
                column.Properties().Item("Jet OLEDB:Allow Zero Length").Value();
            table.Keys().Items();
        } catch (const kp::Error&) {
            // A table the layer cannot read blocks nothing but the operations on it.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ArchivePath();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        ReadCatalog(path);
    } catch (const kp::Error&) {
        // The layer refuses the file, as it may.
    }
    unlink((path + "-journal").c_str());
    return 0;
}
