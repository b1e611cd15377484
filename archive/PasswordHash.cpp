/*
 * Hashes passwords and checks them with libsodium, either in the calling process or ahead of time
 * in a child. BegunPasswordCheck starts the child when constructed, and Matches turns its exit
 * status into the verdict, falling back on PasswordMatches when there is none.
 */
#include "archive/PasswordHash.h"

#include <sodium.h>

#include "platform/ChildProcess.h"
#include "platform/Error.h"

namespace kp {
namespace {

// The child's exit status for each verdict; any other means none.
constexpr int kMatches = 0;
constexpr int kDiffers = 1;

void InitialiseSodium() {
    // The static runs sodium_init once, even with several threads. It returns 1 when the library
    // was already initialised, so only a negative result is a failure.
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

// A malformed hash gives false, just as a wrong password does.
bool PasswordMatches(const std::string& hash, const std::string& password) {
    InitialiseSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

BegunPasswordCheck::BegunPasswordCheck(std::string hash, std::string password)
    : hash_(std::move(hash)), password_(std::move(password)) {
    // An Error here is dropped: child_ stays null, and Matches makes the check itself.
    try {
        // Made here first, so that the child never waits for a lock another thread held.
        InitialiseSodium();
        child_ = std::make_unique<BackgroundChild>([this] {
            return crypto_pwhash_str_verify(hash_.c_str(), password_.data(), password_.size()) == 0
                       ? kMatches
                       : kDiffers;
        });
    } catch (const Error&) {
    }
}

BegunPasswordCheck::~BegunPasswordCheck() = default;

bool BegunPasswordCheck::Matches() {
    const std::optional<int> status = child_ ? child_->Wait() : std::nullopt;
    // Status 1 gives false at once; an empty status, or one such as 2, equals neither constant and
    // leads to the check below.
    if (status == kMatches || status == kDiffers) return status == kMatches;
    return PasswordMatches(hash_, password_);
}

}  // namespace kp
