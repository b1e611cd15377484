#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kCreateUsage =
    "create PERCORSO --schema 01.05|01.09|02.00 [--tables N] [--rows M] [--row-bytes B]";
inline constexpr std::string_view kCreateHelp =
    "create    Crea un archivio di prova nel file PERCORSO, che non deve esistere, con l'account\n"
    "          di manutenzione delle impostazioni.\n"
    "          --schema S     lo schema: 01.05, 01.09 o 02.00 (obbligatoria)\n"
    "          --tables N     le tabelle d'archivio, da 0 a 100000 (se manca, 3)\n"
    "          --rows M       le righe di ogni tabella d'archivio, da 0 a 100000000 (se manca, 20)\n"
    "          --row-bytes B  i byte di una riga, all'incirca, da 0 a 1000000 (se manca, 600)\n";

// Makes a sample archive at a path where no file is, with the maintenance account of the settings.
ExitStatus RunCreate(const std::vector<std::string>& arguments);

}  // namespace kp::tools
