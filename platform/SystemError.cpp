/*
 * Turns errno values into messages for the user and throws them as file errors. A table supplies
 * the Italian wording, the standard library supplies the system's own text, and both overloads of
 * SystemErrorText end up joining the two where the code is an errno value. RaiseSystemError puts
 * the failed operation in front.
 */
#include "platform/SystemError.h"

#include <cerrno>

#include "platform/Error.h"

namespace kp {
namespace {

struct SystemErrorMeaning {
    int number;
    const char* text;
};

// The errors a user can meet with files, folders and disks, as the user is told them.
constexpr SystemErrorMeaning kMeanings[] = {
    {ENOENT, "il file o la cartella non esiste"},
    {ENOTDIR, "una parte del percorso non è una cartella"},
    {EISDIR, "è una cartella, non un file"},
    {EEXIST, "il file esiste già"},
    {ENOTEMPTY, "la cartella non è vuota"},
    {EACCES, "accesso negato: mancano i permessi necessari"},
    {EPERM, "operazione non consentita"},
    {EROFS, "il file system è in sola lettura"},
    {ENOSPC, "il disco è pieno"},
    {EDQUOT, "lo spazio su disco concesso all'utente è esaurito"},
    {EFBIG, "il file supera la dimensione massima consentita"},
    {ENAMETOOLONG, "il nome del file o il percorso è troppo lungo"},
    {ELOOP, "troppi collegamenti simbolici nel percorso"},
    {EBUSY, "il file o il dispositivo è occupato da un altro programma"},
    {ETXTBSY, "il file è in uso da un altro programma"},
    {EAGAIN, "il file è bloccato da un altro programma o la risorsa è momentaneamente occupata"},
    {ENOLCK, "non è possibile bloccare il file"},
    {EIO, "errore di lettura o scrittura sul disco"},
    {EXDEV, "il file e la destinazione sono su file system diversi"},
    {ENXIO, "il dispositivo non è disponibile"},
    {ENODEV, "il dispositivo non è disponibile"},
    {ESTALE, "il file della cartella di rete non è più disponibile"},
    {EMFILE, "troppi file aperti"},
    {ENFILE, "troppi file aperti nel sistema"},
    {ENOMEM, "memoria insufficiente"},
    {EINTR, "operazione interrotta"},
    {EINVAL, "argomento non valido"},
    {EOPNOTSUPP, "operazione non supportata dal file system"},
    {ENOSYS, "operazione non supportata dal sistema"},
    {ETIMEDOUT, "tempo scaduto"},
};

// Searches the table in order and stops at the first match. A number that is not listed still
// gives a message carrying that number, so the caller has no failure case to handle.
std::string ItalianMeaning(int errorNumber) {
    for (const SystemErrorMeaning& meaning : kMeanings) {
        if (meaning.number == errorNumber) return meaning.text;
    }
    return "errore di sistema n. " + std::to_string(errorNumber);
}

}  // namespace

std::string SystemErrorText(int errorNumber) {
    return ItalianMeaning(errorNumber) + " (" + std::system_category().message(errorNumber) + ")";
}

// Numbers mean the same as errno values only in these two categories on Linux. In the iostream
// category, for instance, 1 is a stream error, which the table would report as EPERM.
std::string SystemErrorText(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return SystemErrorText(error.value());
    return error.message();
}

// The number comes as an argument, so nothing done while the message is built can change it. The
// full stop is added here, so what should not end with one.
void RaiseSystemError(const std::string& what, int errorNumber) {
    throw Error(ErrorNumber::FileError, what + ": " + SystemErrorText(errorNumber) + ".");
}

}  // namespace kp
