#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kImportUsage = "import FILE_ACCESS ARCHIVIO [--progress]";
inline constexpr std::string_view kImportHelp =
    "import    Importa il file Access FILE_ACCESS (Jet 3, Jet 4 o ACE), che legge soltanto, in un\n"
    "          archivio nuovo nel file ARCHIVIO, che non deve esistere, con l'account di\n"
    "          manutenzione delle impostazioni, e riferisce che cosa non ha potuto trasferire.\n"
    "          --progress     l'avanzamento anche quando lo standard error non è un terminale\n";

// Imports an Access/Jet file (Jet 3, Jet 4 or ACE), read only, into a new archive where no file
// is, with the maintenance account of the settings, and prints the report of what it carried
// and what it could not. The progress goes to standard error on a terminal, and with
// --progress elsewhere too, one line per table. The import runs in a child process, so that a
// reader that breaks on a damaged file leaves no archive behind either.
ExitStatus RunImport(const std::vector<std::string>& arguments);

}  // namespace kp::tools
