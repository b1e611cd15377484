#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kConvertUsage = "convert [PERCORSO] [--dry-run] [--progress] [--force]";
inline constexpr std::string_view kConvertHelp =
    "convert   Converte l'archivio alla versione 02.00.00 dopo averne fatto la copia di backup\n"
    "          PERCORSO.bak; senza PERCORSO, l'archivio DBPath delle impostazioni. Un archivio già\n"
    "          alla versione 02.00.00 resta com'è.\n"
    "          --dry-run      converte e poi annulla tutto, senza copia di backup, e riferisce\n"
    "                         che cosa cambierebbe\n"
    "          --progress     l'avanzamento anche quando lo standard error non è un terminale\n"
    "          --force        converte anche un archivio già alla versione 02.00.00\n";

// Converts the archive at the path to schema 02.00.00 as the wizard does, printing the outcome:
// the success message on standard output, every other message on standard error. With
// --dry-run the whole conversion runs and is rolled back, without a backup copy, and a report
// of what it would change and which errors it would ignore is printed. The progress goes to
// standard error on a terminal, and with --progress elsewhere too, a line as each phase begins
// and at each tenth of it.
ExitStatus RunConvert(const std::vector<std::string>& arguments);

// Converts an archive just made at the path, without a backup copy. When the conversion does
// not commit, removes the file, so that nothing is left at the path, and raises.
void ConvertNewArchive(const std::string& path);

}  // namespace kp::tools
