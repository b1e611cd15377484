/*
 * Makes a sample archive from command-line options, has it converted in place when the chosen
 * schema calls for that, and prints a summary. The arguments and the path are checked before
 * anything is written, so a refused command leaves no new file. Errors are raised to the caller,
 * and the summary appears only after every step has succeeded.
 */
#include "tools/kparchive/CreateCommand.h"

#include <array>
#include <filesystem>
#include <iostream>

#include "platform/ProductSettings.h"
#include "platform/Quoted.h"
#include "platform/RegistrySettings.h"
#include "tools/kparchive/ConvertCommand.h"
#include "tools/kparchive/SampleArchive.h"

namespace kp::tools {
namespace {

// Schema 02.00 is made as 01.09 and converted by the conversion engine.
struct SchemaName {
    std::string_view text;
    SampleSchema schema;
    bool converted;
};

constexpr std::array<SchemaName, 3> kSchemas{{{"01.05", SampleSchema::V01_05, false},
                                              {"01.09", SampleSchema::V01_09, false},
                                              {"02.00", SampleSchema::V01_09, true}}};

constexpr long kMaxTables = 100'000;
constexpr long kMaxRows = 100'000'000;
constexpr long kMaxRowBytes = 1'000'000;

// The text must match exactly: "1.05" is refused. The reference returned points into kSchemas and
// so outlives the call.
const SchemaName& ParseSchema(const std::optional<std::string>& text) {
    if (!text) throw UsageError("Manca l'opzione \"--schema\".");
    for (const SchemaName& known : kSchemas) {
        if (known.text == *text) return known;
    }
    throw UsageError("Schema non gestito: " + Quoted(*text) + " (ammessi 01.05, 01.09 e 02.00).");
}

// What the archive holds, as the summary line says it: "3 tabelle di archivio con 20 righe
// ciascuna", "1 tabella di archivio vuota", "nessuna tabella di archivio".
std::string ArchiveTablesMade(long tables, long rows) {
    if (tables == 0) return "nessuna tabella di archivio";
    std::string text =
        tables == 1 ? "1 tabella di archivio" : std::to_string(tables) + " tabelle di archivio";
    if (rows == 0) return text + (tables == 1 ? " vuota" : " vuote");
    // The number of rows and the number of tables are worded separately: 3 tables of 1 row give "3
    // tabelle di archivio con 1 riga ciascuna".
    text += rows == 1 ? " con 1 riga" : " con " + std::to_string(rows) + " righe";
    return tables == 1 ? text : text + " ciascuna";
}

}  // namespace

ExitStatus RunCreate(const std::vector<std::string>& arguments) {
    CommandLine line(arguments,
                     {{"--schema", true}, {"--tables", true}, {"--rows", true}, {"--row-bytes", true}});
    // The reference points into line, which must therefore live as long as path is used.
    const std::string& path = line.Path();
    SampleArchiveOptions options;
    const SchemaName& schema = ParseSchema(line.Value("--schema"));
    options.schema = schema.schema;
    // The fallback is the value options already holds, so an option not given leaves the default
    // of SampleArchiveOptions in place.
    options.tables = line.Number("--tables", 0, kMaxTables, options.tables);
    options.rows = line.Number("--rows", 0, kMaxRows, options.rows);
    options.rowBytes = line.Number("--row-bytes", 0, kMaxRowBytes, options.rowBytes);
    std::error_code error;
    // The status is that of the link itself, so a symbolic link whose target is missing also
    // counts as an existing file and is refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        throw InputRefused("Il file " + Quoted(path) +
                           " esiste già: kparchive create non sovrascrive nessun file.");
    }
    CreateSampleArchive(path, options, ReadMaintenanceAccount(RegistrySettings()));
    // When the conversion fails, this removes the file just made and raises, so no archive of
    // schema 01.09 is left under a request for 02.00.
    if (schema.converted) ConvertNewArchive(path);
    // The option's value can be dereferenced here because ParseSchema has already raised if it was
    // missing.
    std::cout << "Archivio " << Quoted(path) << " creato: schema " << *line.Value("--schema") << ", "
              << ArchiveTablesMade(options.tables, options.rows) << ".\n";
    return kExitSuccess;
}

}  // namespace kp::tools
