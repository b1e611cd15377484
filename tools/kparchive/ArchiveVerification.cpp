#include "tools/kparchive/ArchiveVerification.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "conversion/ArchiveTexts.h"
#include "conversion/ConvertedArchive.h"
#include "tools/kparchive/ArchiveSchema.h"
#include "tools/kparchive/ConvertedSchema.h"
#include "tools/kparchive/SchemaComparison.h"
#include "tools/kparchive/StoredSchema.h"

namespace kp::tools {
namespace {

// Reading a file is the engine's work of decoding rows and the digest's of hashing them: six
// threads a file take two thirds of the time of four (a 590 MB archive and its backup, 15 cores),
// eight no less than six, while each opens the file and so costs memory (2 MB of page cache).
constexpr unsigned kMostWorkers = 6;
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
std::vector<std::string> ArchiveTables(ado::Connection& connection, const StoredDefinitions& definitions) {
    std::vector<std::string> names;
    if (std::none_of(definitions.tables.begin(), definitions.tables.end(), [](const auto& table) {
            return ado::SameName(table.first, conversion::kArchiveInfoTable);
        }))
        return names;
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

// A table of the backup and its counterpart in the archive, by their positions in sqlite_schema.
struct TableWork {
    std::size_t backup;
    std::size_t archive;
    RowsDigest backupRows;
    RowsDigest archiveRows;
    int sidesRead = 0;
};

// The tables of the backup that the archive has too, by the names sqlite_schema holds, so that
// their rows can be read before their definitions are all parsed.
std::vector<TableWork> PairedTables(const std::vector<std::string>& backup,
                                    const std::vector<std::string>& archive) {
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t i = 0; i < archive.size(); ++i) positions.emplace(ado::FoldCase(archive[i]), i);
    std::vector<TableWork> work;
    for (std::size_t i = 0; i < backup.size(); ++i) {
        if (const auto found = positions.find(ado::FoldCase(backup[i])); found != positions.end())
            work.push_back({i, found->second, {}, {}, 0});
    }
    return work;
}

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
// not yet taken, as soon as both its definitions are parsed: the first on the connection given,
// which holds the read lock, the others on connections of their own. Each side's rows of a table
// come to a digest; the tables are then compared (Finish) once every definition is parsed.
class RowsOfBothFiles {
  public:
    RowsOfBothFiles(const ComparedFile& backup, DefinitionParsing& backupTables, const ComparedFile& archive,
                    DefinitionParsing& archiveTables, const TablesCompared& compared)
        : backup_(backup),
          archive_(archive),
          backupTables_(backupTables),
          archiveTables_(archiveTables),
          work_(PairedTables(backupTables.Names(), archiveTables.Names())),
          compared_(compared) {}

    // Reads the digests; stops at a table whose definition cannot be read, which Schema() raises.
    void Digest(std::size_t workers) {
        Side backupSide{backup_, ComparedSide::Backup, {0}};
        Side archiveSide{archive_, ComparedSide::Archive, {0}};
        std::vector<std::thread> threads;
        for (Side* side : {&backupSide, &archiveSide}) {
            for (std::size_t i = 0; i < workers; ++i)
                threads.emplace_back([this, side, i] { Guarded([&] { Read(*side, i > 0); }); });
        }
        for (std::thread& thread : threads) thread.join();
        if (failure_) std::rethrow_exception(failure_);
    }

    // Every table of the backup that the archive has, with the parsed schemas: a table whose two
    // digests agree holds the same rows; every other one is compared row by row, on the
    // connections given. Adds the rows and the differences to the verification.
    void Finish(const ArchiveSchema& before, const ArchiveSchema& after, Verification& verification) {
        std::unordered_map<std::size_t, const TableWork*> digested;
        for (const TableWork& table : work_) digested.emplace(table.backup, &table);
        for (std::size_t i = 0; i < before.tables.size(); ++i) {
            const TableShape& table = before.tables[i];
            const TableShape* counterpart = after.FindTable(table.name);
            if (!counterpart) continue;
            ++verification.tables;
            const auto found = digested.find(i);
            const TableWork* work = found == digested.end() ? nullptr : found->second;
            if (work && &after.tables[work->archive] == counterpart && work->sidesRead == 2 &&
                work->backupRows == work->archiveRows) {
                verification.rows += work->backupRows.rows;
                continue;
            }
            DifferenceList differences;
            verification.rows +=
                CompareTableRows(backup_, archive_, table, *counterpart, CatalogueRows(), differences);
            verification.differences.Append(differences);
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
            const TableShape* backupTable = backupTables_.Table(table.backup);
            const TableShape* archiveTable = archiveTables_.Table(table.archive);
            if (!backupTable || !archiveTable) {
                stopped_ = true;
                return;
            }
            const RowsDigest rows = DigestTableRows(file, side.side, *backupTable, *archiveTable);
            const std::lock_guard<std::mutex> hold(lock_);
            (side.side == ComparedSide::Backup ? table.backupRows : table.archiveRows) = rows;
            if (++table.sidesRead < 2 || !(table.backupRows == table.archiveRows)) continue;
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
    DefinitionParsing& backupTables_;
    DefinitionParsing& archiveTables_;
    std::vector<TableWork> work_;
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

    // Each file's definitions are read on a thread of its own, on its own connection, and parsed
    // by threads that need none, while the rows are read as soon as both definitions of a table
    // are parsed; the schemas are compared meanwhile.
    auto archiveReading = std::async(std::launch::async, [&] {
        return ReadingFile(archivePath, [&] { return ReadStoredDefinitions(*archive); });
    });
    StoredDefinitions backupDefinitions =
        ReadingFile(backupPath, [&] { return ReadStoredDefinitions(*backup); });
    const std::int64_t dataPages = ReadingFile(backupPath, [&] { return DataPages(*backup); });
    const std::vector<std::string> archiveTables =
        ReadingFile(backupPath, [&] { return ArchiveTables(*backup, backupDefinitions); });
    const std::size_t workers =
        WorkersFor(dataPages, backupDefinitions.tables.size() + backupDefinitions.objects.size(),
                   backupDefinitions.tables.size());
    DefinitionParsing backupParsing(std::move(backupDefinitions));
    DefinitionParsing archiveParsing(archiveReading.get());
    const ComparedFile backupFile{backupPath, *backup}, archiveFile{archivePath, *archive};
    RowsOfBothFiles rows(backupFile, backupParsing, archiveFile, archiveParsing, compared);
    auto digesting = std::async(std::launch::async, [&] { rows.Digest(workers); });

    const ArchiveSchema& before = *ReadingFile(backupPath, [&] { return &backupParsing.Schema(); });
    const ArchiveSchema& after = *ReadingFile(archivePath, [&] { return &archiveParsing.Schema(); });
    Verification verification;
    CompareSchemas(before, ConvertedSchema(before, archiveTables), after, verification.differences);
    digesting.get();
    // The archive's definitions, once parsed, serve the check of the conversion's changes too.
    const std::vector<std::string> missing = ReadingFile(
        archivePath, [&] { return conversion::MissingConversionChanges(archive, ColumnsIn(after)); });
    for (const std::string& change : missing)
        verification.differences.Add("conversione incompleta: " + change,
                                     DifferenceList::Kind::ConversionAbsent);
    rows.Finish(before, after, verification);
    return verification;
}

}  // namespace kp::tools
