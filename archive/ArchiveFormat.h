#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ado/Connection.h"

namespace kp {

// What makes a SQLite file a Karteon archive: the product's application id in its header and
// the product's system tables.
inline constexpr std::int32_t kArchiveApplicationId = 0x4B504C55;
inline constexpr const char* kAccountsTable = "KP_SYS_ACCOUNTS";

// Whether a file's first bytes carry the signature of a SQLite file.
bool StartsAsSqliteFile(std::string_view firstBytes);

// Creates a new, empty archive file (refusing an existing one) and returns its connection.
std::shared_ptr<ado::Connection> CreateArchiveFile(const std::string& path);

// Adds an account whose password is kept only as an argon2id hash.
void CreateAccount(ado::Connection& connection, const std::string& user, const std::string& password);
// The same with the hash made beforehand by HashPassword, for a caller that makes it meanwhile.
void CreateAccountWithHash(ado::Connection& connection, const std::string& user,
                           const std::string& passwordHash);

}  // namespace kp
