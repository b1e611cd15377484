/*
 * Builds the Italian texts of the wizard's welcome and finish steps, and the message for a machine
 * where no screen can be opened. The two step texts are fixed; the message varies with the display
 * it is given.
 */
#include "wizard/HostTexts.h"

#include "platform/LineBreak.h"
#include "platform/Quoted.h"

namespace kp {

// The welcome text's pieces, joined in this order.
std::string WelcomeText() {
    // Starting from a std::string makes each + join strings, as two plain literals cannot be
    // added. Two breaks in a row leave an empty line before the warnings.
    return std::string("Benvenuti nel programma di conversione archivio del programma Karteon Plus. ") +
           kLineBreak +
           "Questo programma trasformerà un archivio della versione 01.05.xx e 01.09.xx in un archivio "
           "della versione 02.00.00." +
           kLineBreak + kLineBreak +
           "ATTENZIONE! Questo programma va usato solo su archivi del programma Karteon Plus relativi "
           "alla versione 01.05.xx e 01.09.xx." +
           kLineBreak + "ATTENZIONE! Chiudere Karteon Plus prima di concludere questo programma";
}

std::string FinishText() {
    return "Puoi concludere questo programma di conversione premendo sul pulsante \"Fine\". Il database "
           "selezionato verrà convertito alla versione 02.00.00.";
}

std::string NoDisplayMessage(const std::string& display) {
    // An empty display counts as not set; a value such as ":0" is quoted as a screen that does not
    // answer.
    const std::string which = display.empty() ? "la variabile DISPLAY non è impostata"
                                              : "lo schermo DISPLAY=" + Quoted(display) + " non risponde";
    return "Impossibile aprire la finestra della procedura guidata: nessuno schermo a disposizione (" +
           which + "). Su un server senza schermo l'archivio si converte con " + Quoted("kparchive convert") +
           " (vedere man kparchive).";
}

}  // namespace kp
