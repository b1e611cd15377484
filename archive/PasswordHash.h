#pragma once

#include <string>

namespace kp {

// The text that the archive keeps in place of a password: libsodium's argon2id string, which
// carries its own salt and cost parameters.
std::string HashPassword(const std::string& password);

// True when the password is the one the hash was made from.
bool PasswordMatches(const std::string& hash, const std::string& password);

}  // namespace kp
