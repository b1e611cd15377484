#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ado/ArchiveFileSystem.h"

namespace kp::ado {
class Connection;
}

namespace kp::tools {

struct ArchiveDescription {
    // What the catalog sees of an archive, one line per table, column and key, tables and keys
    // in name order, columns in the table's own order; the text that kparchive describe prints.
    // A table whose definition the catalog cannot read has its one line, which says so.
    std::string text;
    // Why each such table cannot be read, in the same order.
    std::vector<std::string> unreadable;
};

class TableRuns;

// Connections for reading only that help describe an archive of thousands of tables, each opened
// at once on a thread of its own, so that the engine loads the schema for it while the archive is
// still being opened and validated. A file that is small, in write-ahead-log mode, or that a
// connection for reading only cannot open (an Access file, one with a transaction to undo, no file
// at all) gets no help; nor does an archive of few tables.
class DescriptionHelpers {
  public:
    // journal: what the file's header said before anything opened the file.
    DescriptionHelpers(const std::string& path, ado::HeaderJournal journal);
    // Lets go of the helpers given no tables, and waits for every thread.
    ~DescriptionHelpers();
    DescriptionHelpers(const DescriptionHelpers&) = delete;
    DescriptionHelpers& operator=(const DescriptionHelpers&) = delete;

    // Gives the runs to as many helpers as the tables are worth, each to describe runs until none
    // is left, and lets the others go.
    void Give(TableRuns& runs);
    // Waits for every helper, whose connection is then closed; raises what one raised while
    // describing.
    void Wait();
    // Lets every helper go, before it is given anything, and waits until their connections are
    // closed: none helps any more.
    void LetGo();

  private:
    struct Helper;
    std::vector<std::unique_ptr<Helper>> helpers_;
};

// The archive the connection reads, with the help of the helpers opened on its file.
ArchiveDescription DescribeArchive(const std::shared_ptr<ado::Connection>& connection,
                                   DescriptionHelpers& helpers);

}  // namespace kp::tools
