#include "tools/kparchive/ArchiveVerification.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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

// Reading a file is the engine's work of decoding rows; four threads a file take a quarter of the
// time of one, and more take no less, while each opens the file and so costs memory.
constexpr unsigned kMostWorkers = 4;
// A thread beyond the first of a file opens the file again, and the engine parses its schema for
// it: it pays only for data of a few megabytes beyond a few pages per table of the schema.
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

// The columns of the archive's tables as their definitions were parsed, for the check of the
// conversion's changes.
conversion::KnownColumns ColumnsIn(const ArchiveSchema& schema) {
    return [&schema](const std::string& name) -> std::optional<std::vector<ado::ColumnInfo>> {
        const TableShape* table = schema.FindTable(name);
        if (!table) return std::nullopt;
        std::vector<ado::ColumnInfo> columns;
        for (const ColumnShape& column : table->columns)
            columns.push_back({column.name, column.type, column.definedSize, column.allowZeroLength});
        return columns;
    };
}

struct TableWork {
    const TableShape* backup;
    const TableShape* archive;
    RowsDigest backupRows;
    RowsDigest archiveRows;
    int sidesRead = 0;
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

// As many threads a file as its rows are worth, each beyond the first paying for its own parse
// of the file's schema.
std::size_t WorkersFor(std::int64_t dataPages, std::size_t schemaObjects, std::size_t tables) {
    const std::int64_t perWorker =
        kDataPagesPerWorker + kWorkerPagesPerSchemaObject * static_cast<std::int64_t>(schemaObjects);
    const auto worth = static_cast<std::size_t>(std::max<std::int64_t>(1, dataPages / perWorker));
    return std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMostWorkers, worth,
                                  std::max<std::size_t>(1, tables)});
}

// Both files' rows are read at once, each file by threads of its own that take the next table
// not yet taken: the first on the connection given, which holds the read lock, the others on
// connections of their own. A table whose two sides' digests agree is compared once both are
// read; the others are compared row by row afterwards, on the connections given.
class RowsOfBothFiles {
  public:
    RowsOfBothFiles(const ComparedFile& backup, const ComparedFile& archive, std::vector<TableWork>& work,
                    const TablesCompared& compared)
        : backup_(backup), archive_(archive), work_(work), compared_(compared) {}

    void Compare(std::size_t workers) {
        Side backupSide{backup_, ComparedSide::Backup, {0}};
        Side archiveSide{archive_, ComparedSide::Archive, {0}};
        std::vector<std::thread> threads;
        for (Side* side : {&backupSide, &archiveSide}) {
            for (std::size_t i = 0; i < workers; ++i)
                threads.emplace_back([this, side, i] { Guarded([&] { Read(*side, i > 0); }); });
        }
        for (std::thread& thread : threads) thread.join();
        if (failure_) std::rethrow_exception(failure_);
        for (TableWork& table : work_) {
            if (table.backupRows == table.archiveRows) continue;
            table.rows = CompareTableRows(backup_, archive_, *table.backup, *table.archive, CatalogueRows(),
                                          table.differences);
            Counted();
        }
    }

  private:
    struct Side {
        const ComparedFile& file;
        ComparedSide side;
        std::atomic<std::size_t> next;
    };

    void Read(Side& side, bool ownConnection) {
        std::shared_ptr<ado::Connection> connection;
        if (ownConnection) connection = OpenForReading(side.file.path);
        const ComparedFile file{side.file.path, connection ? *connection : side.file.connection};
        for (std::size_t i; !stopped_ && (i = side.next++) < work_.size();) {
            TableWork& table = work_[i];
            const RowsDigest rows = DigestTableRows(file, side.side, *table.backup, *table.archive);
            const std::lock_guard<std::mutex> hold(lock_);
            (side.side == ComparedSide::Backup ? table.backupRows : table.archiveRows) = rows;
            if (++table.sidesRead < 2 || !(table.backupRows == table.archiveRows)) continue;
            table.rows = rows.rows;
            CountedHolding();
        }
    }

    void Counted() {
        const std::lock_guard<std::mutex> hold(lock_);
        CountedHolding();
    }

    void CountedHolding() {
        if (compared_) compared_(++done_, work_.size());
    }

    // A failure on either side stops both.
    template <class Body>
    void Guarded(Body&& body) {
        try {
            body();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!failure_) failure_ = std::current_exception();
            stopped_ = true;
        }
    }

    const ComparedFile& backup_;
    const ComparedFile& archive_;
    std::vector<TableWork>& work_;
    const TablesCompared& compared_;
    std::mutex lock_;
    std::exception_ptr failure_;
    std::atomic<bool> stopped_{false};
    std::uint64_t done_ = 0;
};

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

    // Each file is read on a thread of its own, on its own connection; the archive's definitions,
    // once parsed, serve the check of the conversion's changes too.
    struct ArchiveSide {
        ArchiveSchema schema;
        std::vector<std::string> missing;
    };
    auto archiveReading = std::async(std::launch::async, [&] {
        return ReadingFile(archivePath, [&] {
            ArchiveSchema schema = ParseStoredDefinitions(ReadStoredDefinitions(*archive));
            std::vector<std::string> missing =
                conversion::MissingConversionChanges(archive, ColumnsIn(schema));
            return ArchiveSide{std::move(schema), std::move(missing)};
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

    std::vector<TableWork> work;
    for (const TableShape& table : before.tables) {
        if (const TableShape* counterpart = after.FindTable(table.name))
            work.push_back({&table, counterpart, {}, {}, 0, 0, {}});
    }
    const std::size_t workers =
        WorkersFor(dataPages, before.tables.size() + before.objects.size(), work.size());
    // The rows are read while the schemas are compared, which reads neither file.
    const ComparedFile backupFile{backupPath, *backup}, archiveFile{archivePath, *archive};
    RowsOfBothFiles rows(backupFile, archiveFile, work, compared);
    auto comparingRows = std::async(std::launch::async, [&] { rows.Compare(workers); });

    Verification verification;
    CompareSchemas(before, ConvertedSchema(before, archiveTables), after, verification.differences);
    for (const std::string& missing : archiveSide.missing) {
        verification.differences.Add("conversione incompleta: " + missing,
                                     DifferenceList::Kind::ConversionAbsent);
    }
    comparingRows.get();
    for (const TableWork& table : work) {
        ++verification.tables;
        verification.rows += table.rows;
        verification.differences.Append(table.differences);
    }
    return verification;
}

}  // namespace kp::tools
