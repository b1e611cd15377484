/*
 * Hashes and checks passwords through libsodium, initialising the library before either operation.
 */
#include "archive/PasswordHash.h"

#include <sodium.h>

#include "platform/Error.h"

namespace kp {
namespace {

void InitialiseSodium() {
    // The static runs sodium_init once, even with several threads calling. It returns 1 when the
    // library was already initialised, so only a negative result is a failure.
    static const int result = sodium_init();
    if (result < 0) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Impossibile inizializzare la libreria crittografica per le password.");
    }
}

}  // namespace

std::string HashPassword(const std::string& password) {
    InitialiseSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw Error(ErrorNumber::OperationNotAllowed,
                    "Memoria insufficiente per calcolare l'impronta della password.");
    }
    return hash;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
    InitialiseSodium();
    // A malformed hash gives false, just as a wrong password does.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kp
