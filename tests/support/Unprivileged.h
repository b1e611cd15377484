#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kp::test {

// The user whom file permissions bind, for the cases that need one: "nobody" when the tests run
// as root, whom permissions do not bind, and otherwise the tests' own user.
struct Unprivileged {
    static constexpr uid_t kNobody = 65534;

    static bool Switches() { return ::geteuid() == 0; }

    // Makes the file or folder the unprivileged user's own.
    static void Own(const std::string& path) {
        if (Switches() && ::chown(path.c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("chown " + path);
    }

    // A command line that runs the program as the unprivileged user.
    static std::vector<std::string> Command(const std::vector<std::string>& arguments) {
        if (!Switches()) return arguments;
        std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
};

// While it lives, this process acts as the unprivileged user.
class ActingUnprivileged {
  public:
    ActingUnprivileged() : switched_(Unprivileged::Switches()) {
        if (!switched_) return;
        if (::setegid(Unprivileged::kNobody) != 0 || ::seteuid(Unprivileged::kNobody) != 0)
            throw std::runtime_error("seteuid");
    }
    ~ActingUnprivileged() {
        if (!switched_) return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0) std::terminate();
    }
    ActingUnprivileged(const ActingUnprivileged&) = delete;
    ActingUnprivileged& operator=(const ActingUnprivileged&) = delete;

  private:
    bool switched_;
};

// A folder in which the unprivileged user can create no file, until this object ends.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::string path) : path_(std::move(path)) {
        std::filesystem::permissions(path_,
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    ~UnwritableFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  private:
    std::string path_;
};

}  // namespace kp::test
