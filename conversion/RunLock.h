#pragma once

#include <string>

#include "conversion/FolderHandle.h"

namespace kp::conversion {

// The lock that a run on an archive holds from before it changes anything to its end, so that no
// other run on the same archive (a conversion or a restore, by this program or another one, here
// or on another machine that shares the folder) works on it meanwhile. It is an open-file lock on
// the file PATH.lock beside the archive (the archive reached through any symbolic link), which
// the system releases when the process ends, however it ends; the file is removed when the lock
// is let go. Unrelated to the engine's own locks on the archive, which it never touches.
class RunLock {
  public:
    // Takes the lock, without waiting. Raises ErrorNumber::FileInUse with RunInProgressMessage
    // when another run holds it, ErrorNumber::FileError naming the lock file when it cannot be
    // made. A folder that cannot be written holds no lock: no run can change an archive there,
    // and the run then stops at the first file it must write, with that file's message.
    explicit RunLock(const std::string& archivePath);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The lock file's path.
    static std::string LockPathOf(const std::string& archivePath);

    // True when a run holds the archive's lock now. Only looks: makes no file and takes no lock,
    // for a command that writes nothing.
    static bool IsHeld(const std::string& archivePath);

  private:
    FolderHandle folder_;
    std::string name_;
    int fd_ = -1;
};

}  // namespace kp::conversion
