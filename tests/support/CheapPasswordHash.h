#pragma once

#include <sodium.h>

#include <stdexcept>
#include <string>

namespace kp::test {

// An argon2id hash of the password as any program using libsodium makes it, at the cheapest
// limits, so that a login verifies it quickly.
inline std::string CheapPasswordHash(const std::string& password) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                          crypto_pwhash_MEMLIMIT_MIN) != 0)
        throw std::runtime_error("no hash made");
    return hash;
}

}  // namespace kp::test
