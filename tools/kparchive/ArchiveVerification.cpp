#include "tools/kparchive/ArchiveVerification.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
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
// A thread beyond the first opens both files, and the engine parses both schemas for it: it pays
// only for data of a few megabytes beyond a few pages per table of the schema.
constexpr std::int64_t kDataPagesPerWorker = 2'000;
constexpr std::int64_t kWorkerPagesPerSchemaObject = 4;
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

// The pages of the backup that hold rows beyond the first page of each table and index.
std::int64_t DataPages(ado::Connection& connection) {
    const auto count = [&](const char* query) {
        return connection.OpenRecordset(query)->Fields(0).Value().ToInteger();
    };
    return count("PRAGMA page_count") - count("PRAGMA freelist_count") -
           count("SELECT count(*) FROM sqlite_schema WHERE rootpage > 0");
}

// As many threads as the rows are worth, each paying for its own parse of both schemas.
std::size_t WorkersFor(std::int64_t dataPages, std::size_t schemaObjects, std::size_t tables) {
    const std::int64_t perWorker =
        kDataPagesPerWorker + kWorkerPagesPerSchemaObject * static_cast<std::int64_t>(schemaObjects);
    const auto worth = static_cast<std::size_t>(std::max<std::int64_t>(1, dataPages / perWorker));
    return std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMostWorkers, worth,
                                  std::max<std::size_t>(1, tables)});
}

// Each thread takes the next table not yet taken, until none is left, on connections of its own;
// the first one on the connections given, which hold the read locks.
void CompareRows(const ComparedFile& backup, const ComparedFile& archive, std::size_t workers,
                 std::vector<TableWork>& work, const TablesCompared& compared) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::uint64_t done = 0;
    std::mutex doneLock;
    auto compare = [&](ado::Connection& backupConnection, ado::Connection& archiveConnection) {
        for (std::size_t i; (i = next++) < work.size();) {
            TableWork& table = work[i];
            table.rows = CompareTableRows({backup.path, backupConnection}, {archive.path, archiveConnection},
                                          *table.backup, *table.archive, CatalogueRows(), table.differences);
            if (!compared) continue;
            const std::lock_guard<std::mutex> hold(doneLock);
            compared(++done, work.size());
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
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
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
                           const std::string& backupPath, const std::shared_ptr<ado::Connection>& backup,
                           const TablesCompared& compared) {
    UseSmallCache(backupPath, *backup);
    UseSmallCache(archivePath, *archive);
    // While these statements stay open, no other program can commit to either file.
    auto backupLock =
        ReadingFile(backupPath, [&] { return backup->OpenRecordset(conversion::kReadLockQuery); });
    auto archiveLock =
        ReadingFile(archivePath, [&] { return archive->OpenRecordset(conversion::kReadLockQuery); });

    // Each file is read on a thread of its own, on its own connection; its definitions are parsed
    // beside the other reads of it.
    struct ArchiveSide {
        ArchiveSchema schema;
        std::vector<std::string> missing;
    };
    auto archiveReading = std::async(std::launch::async, [&] {
        return ReadingFile(archivePath, [&] {
            auto parsing =
                std::async(std::launch::async, ParseStoredDefinitions, ReadStoredDefinitions(*archive));
            std::vector<std::string> missing = conversion::MissingConversionChanges(archive);
            return ArchiveSide{parsing.get(), std::move(missing)};
        });
    });
    auto backupParsing = std::async(std::launch::async, ParseStoredDefinitions,
                                    ReadingFile(backupPath, [&] { return ReadStoredDefinitions(*backup); }));
    const std::int64_t dataPages = ReadingFile(backupPath, [&] { return DataPages(*backup); });
    const ArchiveSchema before = ReadingFile(backupPath, [&] { return backupParsing.get(); });
    const std::vector<std::string> archiveTables =
        ReadingFile(backupPath, [&] { return ArchiveTables(*backup, before); });
    const ArchiveSide archiveSide = archiveReading.get();
    const ArchiveSchema& after = archiveSide.schema;

    Verification verification;
    CompareSchemas(before, ConvertedSchema(before, archiveTables), after, verification.differences);
    for (const std::string& missing : archiveSide.missing) {
        verification.differences.Add("conversione incompleta: " + missing,
                                     DifferenceList::Kind::ConversionAbsent);
    }

    std::vector<TableWork> work;
    for (const TableShape& table : before.tables) {
        if (const TableShape* counterpart = after.FindTable(table.name))
            work.push_back({&table, counterpart, 0, {}});
    }
    const std::size_t workers =
        WorkersFor(dataPages, before.tables.size() + before.objects.size(), work.size());
    CompareRows({backupPath, *backup}, {archivePath, *archive}, workers, work, compared);
    for (const TableWork& table : work) {
        ++verification.tables;
        verification.rows += table.rows;
        verification.differences.Append(table.differences);
    }
    return verification;
}

}  // namespace kp::tools
