#pragma once

#include <string>

namespace kp {

// True when the named file can be opened for reading; never raises. A folder is not a file.
bool FileCanBeRead(const std::string& path);

// Deletes a file; raises ErrorNumber::FileError naming the file when it cannot.
void DeleteFile(const std::string& path);

// The folder that holds the running program's executable.
std::string ApplicationFolder();

// The user's home folder: $HOME, or the home of the user's account when it is not set.
std::string HomeFolder();

}  // namespace kp
