#pragma once

#include <string>

namespace kp {

// The host window's caption and the bodies of its two text steps, CR LF breaking the lines.
inline constexpr const char* kHostCaption = "Conversione DB Karteon Plus da 01.05.xx e 01.09.xx a 02.00.00";
std::string WelcomeText();
std::string FinishText();

// What kpconvert --help prints.
inline constexpr const char* kProgramHelp =
    "Uso:\n"
    "  kpconvert\n"
    "  kpconvert --help|--version\n"
    "\n"
    "Senza argomenti apre la procedura guidata che converte un archivio di Karteon Plus dalla\n"
    "versione 01.05.xx o 01.09.xx alla 02.00.00. --help mostra questo aiuto, --version la\n"
    "versione; nessuno dei due apre finestre. Senza schermo, su un server, l'archivio si converte\n"
    "con kparchive convert. Il manuale completo: man kpconvert\n";

// What kpconvert says when no window system answers on display (the value of DISPLAY, empty
// when it is not set).
std::string NoDisplayMessage(const std::string& display);

}  // namespace kp
