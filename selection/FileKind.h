#pragma once

#include <string>

namespace kp {

// What kind of file the browse dialog lists, read from its first bytes: an archive of the product
// (a SQLite file with the product's application id), a Microsoft Access file (Jet or ACE), another
// SQLite database, or some other file. Never raises and never blocks: a file that cannot be read
// at once, or is not a regular file, is some other file.
std::string FileKind(const std::string& path);

}  // namespace kp
