#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace kp::test {

// A named pipe at a path, and a writer that waits for anyone to open it for reading. The writer
// lets go of each reader at once, so that code which opens the pipe is never left blocked on it;
// the watch only records that it happened.
class FifoWatch {
  public:
    explicit FifoWatch(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + path_);
        writer_ = std::thread([this] {
            for (;;) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (stopping_) {
                    if (fd >= 0) ::close(fd);
                    return;
                }
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoWatch() {
        stopping_ = true;
        // A reader of its own releases the writer's wait.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (fd >= 0) ::close(fd);
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // True once anyone but the watch itself has opened the pipe.
    bool Opened() const { return opened_; }

  private:
    std::string path_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

}  // namespace kp::test
