#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "tools/kparchive/ArchiveSchema.h"
#include "tools/kparchive/ConvertedSchema.h"
#include "tools/kparchive/DifferenceList.h"

namespace kp::ado {
class Connection;
}

namespace kp::tools {

// An error met while reading one of the two files, with the file's path.
class ReadError : public Error {
  public:
    ReadError(std::string path, const Error& error) : Error(error), path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Runs body, raising an error it raises as a ReadError naming the file.
template <class Body>
auto ReadingFile(const std::string& path, Body&& body) {
    try {
        return body();
    } catch (const ReadError&) {
        throw;
    } catch (const Error& error) {
        throw ReadError(path, error);
    }
}

// One of the two archives being compared: its path and a connection for reading it.
struct ComparedFile {
    std::string path;
    ado::Connection& connection;
};

// What one side's rows of a table come to, read in the order in which the engine keeps them (the
// conversion moves no row): their number and a digest (BLAKE2b, 256 bits) of every value that
// CompareTableRows compares, its storage class and its bytes, in that order. Two sides whose
// digests agree hold the same rows in the same order, so that the row-by-row comparison would find
// no difference; where they disagree, it tells what differs, if anything does.
struct RowsDigest {
    std::uint64_t rows = 0;
    std::array<unsigned char, 32> digest{};

    bool operator==(const RowsDigest&) const = default;
};

enum class ComparedSide { Backup, Archive };

// Reads the table's rows on one side alone, so that the two sides can be read at once, each on
// its own connection.
RowsDigest DigestTableRows(const ComparedFile& file, ComparedSide side, const TableShape& backupTable,
                           const TableShape& archiveTable);

// Compares the rows of one table in the backup and in the archive, both read in the order of the
// backup's primary key and then of their other columns, one row of each at a time, so
// that memory does not grow with the rows. Every column of the backup that the archive also has
// is compared. A row of the archive that the backup lacks is the conversion's own when it is one
// of the added rows. Returns the number of the backup's rows and adds every difference to the list.
std::uint64_t CompareTableRows(const ComparedFile& backup, const ComparedFile& archive,
                               const TableShape& backupTable, const TableShape& archiveTable,
                               const std::vector<AddedRow>& addedRows, DifferenceList& differences);

}  // namespace kp::tools
