/*
 * Builds random Italian values from one splitmix64 stream, so a seed fixes the whole sequence of
 * results. Each value is drawn from the constant tables or from a number range, and each draw
 * advances the state held in random_. Results therefore depend on the order of calls as well as on
 * the seed: an extra draw or a table of another length changes what follows. Values are drawn
 * independently, so a user name need not match a person's name drawn beside it.
 */
#include "tools/kparchive/SampleData.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace kp::tools {
namespace {

// The size is written out, so a missing entry would still compile, as an empty view that could be
// drawn; UserName reads the first character of its pick and needs one to exist.
constexpr std::array<std::string_view, 20> kFirstNames{
    "Mario",  "Giuseppe",   "Anna",   "Giulia",   "Francesca", "Luca",     "Marco",
    "Paola",  "Alessandro", "Chiara", "Roberto",  "Elena",     "Stefano",  "Laura",
    "Andrea", "Silvia",     "Davide", "Federica", "Matteo",    "Valentina"};

constexpr std::array<std::string_view, 20> kSurnames{
    "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo",  "Ricci", "Marino",   "Greco",
    "Bruno", "Gallo", "Conti",   "De Luca",  "Mancini", "Costa",  "Giordano", "Rizzo", "Lombardi", "Moretti"};

constexpr std::array<std::string_view, 12> kSubjects{
    "Contratto di fornitura", "Offerta commerciale",   "Verbale di riunione", "Richiesta di preventivo",
    "Comunicazione interna",  "Relazione tecnica",     "Ordine di acquisto",  "Nota di credito",
    "Lettera di incarico",    "Circolare informativa", "Domanda di rimborso", "Certificato di collaudo"};

constexpr std::array<std::string_view, 12> kCompanies{
    "Rossi S.r.l.",      "Edilnord S.p.A.",         "Tipografia Bianchi",       "Studio Ferrari & Associati",
    "Comune di Bergamo", "Farmacia Centrale",       "Trasporti Colombo S.n.c.", "Caseificio Greco",
    "Officina Moretti",  "Cooperativa Il Girasole", "Ospedale San Gerardo",     "Università di Pavia"};

constexpr std::array<std::string_view, 24> kSentences{
    "Si trasmette in allegato la documentazione richiesta.",
    "Il pagamento dovrà avvenire entro trenta giorni dalla data della fattura.",
    "La consegna è prevista presso la sede di Milano, via Roma 12.",
    "Restiamo a disposizione per qualsiasi chiarimento.",
    "Il documento è stato protocollato e archiviato nella pratica di riferimento.",
    "Si prega di restituire una copia firmata per accettazione.",
    "Le condizioni economiche restano invariate rispetto all'anno precedente.",
    "La riunione si è conclusa alle ore diciotto con l'approvazione del verbale.",
    "Il responsabile del procedimento è l'ufficio amministrativo.",
    "Eventuali variazioni dovranno essere comunicate per iscritto.",
    "Il collaudo ha dato esito positivo e non sono emerse difformità.",
    "La presente annulla e sostituisce la comunicazione del mese scorso.",
    "Gli importi si intendono al netto dell'IVA di legge.",
    "Il materiale sarà spedito a mezzo corriere entro la fine della settimana.",
    "Perché la richiesta sia accolta occorre allegare il modulo compilato.",
    "La città di Torino ospiterà il prossimo incontro del comitato tecnico.",
    "Non è possibile procedere senza la firma del legale rappresentante.",
    "Il preventivo ha validità novanta giorni dalla data di emissione.",
    "Si conferma la disponibilità del personale per il sopralluogo.",
    "L'archivio cartaceo è conservato presso la sede centrale.",
    "Per ragioni di riservatezza il fascicolo è consultabile solo dal personale autorizzato.",
    "La scadenza del contratto è fissata al trentuno dicembre.",
    "Si allega la ricevuta del versamento effettuato.",
    "Più copie del documento sono state inviate agli uffici competenti.",
};

}  // namespace

// The state only steps by an odd constant and wraps at 64 bits, so it passes through all 2^64
// values before repeating; the mixing works on a copy.
std::uint64_t SampleRandom::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::string SampleData::PersonName() {
    // The first name gets its own statement because the operands of + have no fixed evaluation
    // order: in one expression, the same seed could give other names with another compiler.
    std::string name(Pick(kFirstNames));
    return name + " " + std::string(Pick(kSurnames));
}

std::string SampleData::UserName() {
    std::string user(1, static_cast<char>(std::tolower(Pick(kFirstNames)[0])));
    for (char c : Pick(kSurnames)) {
        // The space is dropped, so Mario and De Luca give "mdeluca".
        if (c != ' ') user += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return user;
}

std::string SampleData::Title(long number) {
    std::string title(Pick(kSubjects));
    title += " n. " + std::to_string(number) + "/" + std::to_string(Year()) + " - ";
    return title + std::string(Pick(kCompanies));
}

std::string SampleData::Text(std::size_t meanLength) {
    // The target runs from half the mean to one and a half times it: 50 to 150 bytes for a mean of
    // 100. The + 1 keeps the bound positive for a mean of 0. Sentences are added whole, so the
    // text may run past the target.
    std::size_t length = meanLength / 2 + random_.Below(meanLength + 1);
    std::string text(Pick(kSentences));
    while (text.size() < length) {
        text += ' ';
        text += Pick(kSentences);
    }
    return text;
}

int SampleData::Year() {
    return 2012 + static_cast<int>(random_.Below(12));
}

std::string SampleData::DateTime() {
    using namespace std::chrono;
    // Twelve years of 365 days plus the leap days of 2012, 2016 and 2020; the largest draw, 4382,
    // lands on the last day.
    constexpr int kDays = 4383;  // 2012-01-01 to 2023-12-31
    year_month_day date{sys_days{year{2012} / January / 1} + days{static_cast<int>(random_.Below(kDays))}};
    // Times fall from 08:00:00 to 17:59:59; a value of 45296 prints as 12:34:56.
    int seconds = 8 * 3600 + static_cast<int>(random_.Below(10 * 3600));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace kp::tools
