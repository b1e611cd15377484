#pragma once

#include <memory>
#include <string>

namespace kp {

// The text that the archive keeps in place of a password: libsodium's argon2id string, which
// carries its own salt and cost parameters.
std::string HashPassword(const std::string& password);

// True when the password is the one the hash was made from.
bool PasswordMatches(const std::string& hash, const std::string& password);

class BackgroundChild;

// PasswordMatches begun at once in a child process of its own (BackgroundChild), whose verdict is
// waited for when it is needed; should the child give none, the check is made then, here. The
// check's memory (64 MiB) is the child's: taking it slows no thread of this process, nor a copy of
// this process made meanwhile. Never outlives the object: a check still running is stopped.
class BegunPasswordCheck {
  public:
    BegunPasswordCheck(std::string hash, std::string password);
    ~BegunPasswordCheck();
    BegunPasswordCheck(const BegunPasswordCheck&) = delete;
    BegunPasswordCheck& operator=(const BegunPasswordCheck&) = delete;

    // True when it checks this password against this hash.
    bool IsOf(const std::string& hash, const std::string& password) const {
        return hash_ == hash && password_ == password;
    }
    // Waits for the verdict, as PasswordMatches gives it.
    bool Matches();

  private:
    std::string hash_;
    std::string password_;
    std::unique_ptr<BackgroundChild> child_;
};

}  // namespace kp
