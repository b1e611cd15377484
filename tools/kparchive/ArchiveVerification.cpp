#include "tools/kparchive/ArchiveVerification.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ado/Connection.h"
#include "conversion/ArchiveTexts.h"
#include "conversion/ConvertedArchive.h"
#include "tools/kparchive/ArchiveSchema.h"
#include "tools/kparchive/ConvertedSchema.h"
#include "tools/kparchive/SchemaComparison.h"
#include "tools/kparchive/StoredSchema.h"

namespace kp::tools {
namespace {

// Reading both files is the engine's work of decoding rows; four threads take a quarter of the
// time of one, and more take no less, while each opens both files and so costs memory.
constexpr unsigned kMostWorkers = 4;
// The page cache of a connection that only reads each page once.
constexpr const char* kSmallCache = "PRAGMA cache_size = -2048";

void UseSmallCache(const std::string& path, ado::Connection& connection) {
    ReadingFile(path, [&] { connection.Execute(kSmallCache); });
}

std::shared_ptr<ado::Connection> OpenForReading(const std::string& path) {
    auto connection =
        ReadingFile(path, [&] { return ado::Connection::Open(path, ado::Connection::OpenMode::ReadOnly); });
    UseSmallCache(path, *connection);
    return connection;
}

// The archive tables that ARCHIVE_INFO lists; none when there is no such table.
std::vector<std::string> ArchiveTables(ado::Connection& connection, const ArchiveSchema& schema) {
    std::vector<std::string> names;
    if (!schema.FindTable(conversion::kArchiveInfoTable)) return names;
    for (auto list = connection.OpenRecordset(conversion::kArchiveListQuery); !list->Eof();
         list->MoveNext()) {
        const Variant name = list->Fields(0).Value();
        if (!name.IsNull()) names.push_back(name.ToText());
    }
    return names;
}

struct TableWork {
    const TableShape* backup;
    const TableShape* archive;
    std::uint64_t rows = 0;
    DifferenceList differences;
};

// Each thread takes the next table not yet taken, until none is left, on connections of its own;
// the first one on the connections given, which hold the read locks.
void CompareRows(const ComparedFile& backup, const ComparedFile& archive, std::vector<TableWork>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto compare = [&](ado::Connection& backupConnection, ado::Connection& archiveConnection) {
        for (std::size_t i; (i = next++) < work.size();) {
            TableWork& table = work[i];
            table.rows = CompareTableRows({backup.path, backupConnection}, {archive.path, archiveConnection},
                                          *table.backup, *table.archive, CatalogueRows(), table.differences);
        }
    };
    auto guarded = [&](auto&& body) {
        try {
            body();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            next = work.size();
        }
    };
    const std::size_t count = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                                     kMostWorkers, std::max<std::size_t>(1, work.size())});
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        threads.emplace_back([&] {
            guarded([&] {
                auto backupConnection = OpenForReading(backup.path);
                auto archiveConnection = OpenForReading(archive.path);
                compare(*backupConnection, *archiveConnection);
            });
        });
    }
    guarded([&] { compare(backup.connection, archive.connection); });
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

Verification VerifyArchive(const std::string& archivePath, const std::shared_ptr<ado::Connection>& archive,
                           const std::string& backupPath, const std::shared_ptr<ado::Connection>& backup) {
    UseSmallCache(backupPath, *backup);
    UseSmallCache(archivePath, *archive);
    // While these statements stay open, no other program can commit to either file.
    auto backupLock =
        ReadingFile(backupPath, [&] { return backup->OpenRecordset(conversion::kReadLockQuery); });
    auto archiveLock =
        ReadingFile(archivePath, [&] { return archive->OpenRecordset(conversion::kReadLockQuery); });

    const ArchiveSchema before = ReadingFile(backupPath, [&] { return ReadStoredSchema(*backup); });
    const ArchiveSchema after = ReadingFile(archivePath, [&] { return ReadStoredSchema(*archive); });
    const std::vector<std::string> archiveTables =
        ReadingFile(backupPath, [&] { return ArchiveTables(*backup, before); });

    Verification verification;
    CompareSchemas(before, ConvertedSchema(before, archiveTables), after, verification.differences);
    for (const std::string& missing :
         ReadingFile(archivePath, [&] { return conversion::MissingConversionChanges(archive); })) {
        verification.differences.Add("conversione incompleta: " + missing,
                                     DifferenceList::Kind::ConversionAbsent);
    }

    std::vector<TableWork> work;
    for (const TableShape& table : before.tables) {
        if (const TableShape* counterpart = after.FindTable(table.name))
            work.push_back({&table, counterpart, 0, {}});
    }
    CompareRows({backupPath, *backup}, {archivePath, *archive}, work);
    for (const TableWork& table : work) {
        ++verification.tables;
        verification.rows += table.rows;
        verification.differences.Append(table.differences);
    }
    return verification;
}

}  // namespace kp::tools
