#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/JetCatalog.h"
#include "jet/JetValues.h"

namespace kp::jet {

class File;

// What reading a table's rows found beside the values.
struct RowsRead {
    long rows = 0;
    // Per column, in the table's order: how many texts held something that could not be decoded.
    std::vector<long> replacedTexts;
};

// A Jet 3, Jet 4 or ACE file opened for reading only, through libmdb. The catalog is read
// when the file is opened; the rows are read one table at a time, each value from its stored
// bytes. Every failure is raised as an Error whose Italian text names the file.
class Source {
  public:
    // Refuses a path that is missing, a folder, empty, not a Jet or ACE file, or one whose
    // catalog the reader cannot read.
    explicit Source(const std::string& path);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& Path() const { return path_; }
    const Catalog& GetCatalog() const { return catalog_; }

    // Calls row once for each row of the table, in the order the file keeps them, with one
    // value per column (null for an unsupported column). Raises when the file turns out damaged:
    // a value that cannot be read, a long value shorter than it says, or fewer rows than the
    // table's definition counts.
    RowsRead ReadRows(const Table& table, const std::function<void(const std::vector<Value>&)>& row) const;

  private:
    std::string path_;
    std::unique_ptr<File> file_;
    Catalog catalog_;
};

}  // namespace kp::jet
