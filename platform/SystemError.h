#pragma once

#include <string>
#include <system_error>

namespace kp {

// What a system error (an errno value) means to the user, in Italian, followed by the system's
// own text in brackets for support: "il disco è pieno (No space left on device)".
std::string SystemErrorText(int errorNumber);

// The same for an error code of the standard library; a code of another category gives its own
// message.
std::string SystemErrorText(const std::error_code& error);

// Raises ErrorNumber::FileError with the text "<what>: <SystemErrorText>.", where what says
// which operation failed on which file: "Impossibile creare il file \"/srv/a.mdb\"".
[[noreturn]] void RaiseSystemError(const std::string& what, int errorNumber);

}  // namespace kp
