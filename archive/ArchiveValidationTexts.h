#pragma once

namespace kp {

// What the archive validation says of a file it refuses, before any conversion: the wizard's
// selection page and the command-line conversion show the same texts.
inline constexpr const char* kMissingFileMessage = "Il file selezionato non esiste o è di lunghezza nulla.";
inline constexpr const char* kInvalidArchiveMessage =
    "Il file selezionato non è un archivio valido di KarteonPlus o è corrotto.";
inline constexpr const char* kInvalidArchiveTitle = "Karteon Plus - Impostazioni del programma";

}  // namespace kp
