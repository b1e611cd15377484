#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kVerifyUsage = "verify PERCORSO [BACKUP]";
inline constexpr std::string_view kVerifyHelp =
    "verify    Confronta l'archivio convertito con la sua copia di backup (se manca BACKUP,\n"
    "          PERCORSO.bak): ogni tabella e ogni riga della copia devono esserci, con le sole\n"
    "          modifiche della conversione. Non modifica nessuno dei due file.\n";

// Compares the archive at the path with its backup (the path followed by ".bak" unless another is
// given) and prints a short report on standard output: the tables and rows compared and every
// difference that the conversion does not explain. Exit status 0 when there is none, 1 otherwise,
// 2 for a file it refuses. Neither file is ever written.
ExitStatus RunVerify(const std::vector<std::string>& arguments);

}  // namespace kp::tools
