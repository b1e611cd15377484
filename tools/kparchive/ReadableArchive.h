#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archive/ArchiveAccess.h"
#include "conversion/AccessArchiveReading.h"

namespace kp::tools {

// An archive opened by OpenArchiveFile for a command that only reads it. An Access archive is read
// whole, as the conversion reads it, into a temporary archive of our format in the
// system's temporary folder, which goes when this does: its connection is then that archive's.
// The Access file is never written.
class ReadableArchive {
  public:
    // Reads an Access archive in a forked child: no other thread of this process may be using the
    // engine meanwhile.
    explicit ReadableArchive(std::shared_ptr<ArchiveAccess> opened);
    ~ReadableArchive();
    ReadableArchive(const ReadableArchive&) = delete;
    ReadableArchive& operator=(const ReadableArchive&) = delete;

    bool IsAccessArchive() const { return reading_.has_value(); }
    std::shared_ptr<ado::Connection> Connection() const { return archive_->Connection(); }
    // The file that the connection reads, for more connections to it: the temporary archive of
    // an Access archive.
    std::string FileRead() const { return reading_ ? reading_->WorkingPath() : archive_->Path(); }

    // True when the command may end without closing it, since nothing of it is left behind:
    // neither an Access archive's temporary archive nor a write-ahead log, which the engine
    // removes only as it closes the file.
    bool MayBeLeftOpen() const;

    // For the comparison with the archive that the conversion made of this Access archive: the
    // temporary archive takes that archive's accounts, which are the conversion's own change.
    void TakeAccountsOf(ado::Connection& converted) const;

  private:
    std::shared_ptr<ArchiveAccess> archive_;
    std::string folder_;
    std::optional<conversion::AccessArchiveReading> reading_;
};

}  // namespace kp::tools
