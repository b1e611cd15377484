#pragma once

#include <string>

namespace kp {
class Error;
}

namespace kp::ado {

class ArchiveFileName;

// The engine's result code that an error carries; 0 for an error that is not the engine's.
int EngineResultCode(const Error& error);

// What went wrong, in the user's words, for an engine's result code and its text: the system's
// error that came with it, the archive's files and whether it was opened for reading only tell
// which file and why.
std::string EngineFailureReason(int resultCode, const std::string& engineMessage, int systemError,
                                const ArchiveFileName& file, bool forReadingOnly);

// True for an error that says the engine's environment failed rather than the data being refused:
// a full disk, an I/O error, memory running out, a damaged file, a journal or file that can no
// longer be made or written, or a transaction that the engine has rolled back by itself.
bool IsEnvironmentFailure(const Error& error);

// True when the engine found the file damaged, or not a database at all.
bool IsDamagedFileError(const Error& error);

// True for the error of a connection for reading only that finds the journal of a writer
// that stopped in the middle of a transaction: the file is sound once a writer rolls it back.
bool IsInterruptedTransactionError(const Error& error);

// True for an error that says the file's content is no sound database: one that is not a
// database, is damaged, or uses what the engine does not read. Every other error of the engine
// (a lock, a permission, a missing file, a full disk) says nothing of the content.
bool IsContentError(const Error& error);

}  // namespace kp::ado
