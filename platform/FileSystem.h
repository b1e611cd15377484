#pragma once

#include <cstddef>
#include <string>

namespace kp {

// True when the named file is a regular file that can be opened for reading; never raises and
// never blocks. A folder, a pipe, a socket or a device is not such a file.
bool FileCanBeRead(const std::string& path);

// The file's first count bytes, fewer when it is shorter; none when it is not a regular file or
// cannot be read. Never raises and never blocks: a pipe is not even opened, since the program at
// its other end would see it. It opens and closes the file, which drops every lock this process
// holds on it: never while a connection of the process may be reading the file.
std::string FirstBytesOfFile(const std::string& path, std::size_t count);

// Deletes a file; raises ErrorNumber::FileError naming the file when it cannot.
void DeleteFile(const std::string& path);

// The folder that holds the file at the path; "." for a bare file name.
std::string FolderOf(const std::string& path);

// Writes to disk what the file holds, or the entries of the folder (after a file in it was
// created or renamed); raises ErrorNumber::FileError naming it when that fails.
void FlushFile(const std::string& path);
void FlushFolder(const std::string& folder);

// Gives the entry from of the folder open as the descriptor folder (AT_FDCWD: the working folder)
// the name to, refusing to replace an entry of that name; false, with errno set, when it cannot.
// Makes system calls only, so that a child forked from a threaded process may call it.
bool RenameWithoutReplacing(int folder, const char* from, const char* to);
// Gives the file a new name, refusing to replace a file that already has it; raises
// ErrorNumber::FileError naming both when it cannot.
void RenameWithoutReplacing(const std::string& from, const std::string& to);

// The folder that holds the running program's executable.
std::string ApplicationFolder();

// The user's home folder: $HOME, or the home of the user's account when it is not set.
std::string HomeFolder();

}  // namespace kp
