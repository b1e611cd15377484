#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kRestoreUsage = "restore PERCORSO [BACKUP] [--progress]";
inline constexpr std::string_view kRestoreHelp =
    "restore   Rimette la copia di backup (se manca BACKUP, PERCORSO.bak) al posto dell'archivio,\n"
    "          che resta accanto con la data e l'ora nel nome; rifiuta una copia danneggiata o già\n"
    "          convertita, e allora elenca le copie datate accanto all'archivio.\n"
    "          --progress     l'avanzamento anche quando lo standard error non è un terminale\n";

// Puts the backup (the path followed by ".bak" unless another is given) back in place of the
// archive at the path, once it holds the archive's run lock and has checked that the backup is a
// whole archive of the product from before a conversion, and says on
// standard output what it did and where the archive that was there went. Exit status 0 when the
// backup is in place, 1 when it is not, 2 for a backup it refuses; the archive is then as it was.
ExitStatus RunRestore(const std::vector<std::string>& arguments);

}  // namespace kp::tools
