#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ado/Connection.h"
#include "platform/ProductSettings.h"

namespace kp::tools {

// The schema versions a sample archive can be made in.
enum class SampleSchema { V01_05, V01_09 };

// A row of an archive table takes about this many bytes of the file, its memo text included.
inline constexpr long kDefaultRowBytes = 600;

struct SampleArchiveOptions {
    SampleSchema schema = SampleSchema::V01_09;
    long tables = 3;
    long rows = 20;
    long rowBytes = kDefaultRowBytes;
};

// The names of the first count archive tables of a sample archive, in the order they are made.
std::vector<std::string> SampleTableNames(long count);

// Adds the tables of a sample archive to an open archive, in the caller's transaction if any.
void AddSampleArchiveTables(const std::shared_ptr<ado::Connection>& connection,
                            const SampleArchiveOptions& options);

// Makes a sample archive of the given schema at path, with the maintenance account, in one
// transaction. Refuses an existing file; on any failure nothing is left at path.
void CreateSampleArchive(const std::string& path, const SampleArchiveOptions& options,
                         const MaintenanceAccount& account);

}  // namespace kp::tools
