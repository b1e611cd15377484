#include "tools/kparchive/ArchiveDescription.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <system_error>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "tools/kparchive/ArchiveSchema.h"

namespace kp::tools {
namespace {

// The tables are described a run of them at a time, in name order, by whichever connection is free.
constexpr std::size_t kTablesAtATime = 256;
// A helper loads the whole schema as it opens, which takes about as long as describing a dozen
// thousand tables: begun while the archive is opened and validated, one pays from a few thousand
// tables on, and each costs the memory of a schema read for reading only.
constexpr std::size_t kTablesPerHelper = 4096;
constexpr std::size_t kMostHelpers = 2;
// No smaller file holds that many tables: each has a page of its own at least.
constexpr std::uintmax_t kSmallestHelpedFile = kTablesPerHelper * 4096;

// Takes the table by value because it sorts the keys in place; the caller moves it in, so nothing
// is copied.
void DescribeTable(std::ostream& out, ado::Connection& connection, TableShape table) {
    auto count = connection.Prepare("SELECT count(*) FROM " + ado::QuoteName(table.name));
    // An aggregate without GROUP BY yields exactly one row, so the result of Step needs no test.
    count->Step();
    out << "tabella " << ado::QuoteName(table.name) << ": righe " << count->ColumnInteger(0) << "\n";
    for (const ColumnShape& column : table.columns)
        out << "  colonna " << ado::QuoteName(column.name) << ": " << ColumnText(column) << "\n";
    std::sort(table.keys.begin(), table.keys.end(),
              [](const KeyShape& a, const KeyShape& b) { return NameOrder(a.name, b.name); });
    for (const KeyShape& key : table.keys)
        out << "  chiave " << ado::QuoteName(key.name) << ": " << KeyText(key) << "\n";
}

}  // namespace

// The runs of tables of a description, each taken by one connection.
class TableRuns {
  public:
    explicit TableRuns(std::vector<std::string> names)
        : names_(std::move(names)), parts_((names_.size() + kTablesAtATime - 1) / kTablesAtATime) {}

    std::size_t Tables() const { return names_.size(); }

    // Describes runs on the connection, in its read transaction, until none is left.
    void DescribeOn(const std::shared_ptr<ado::Connection>& connection) {
        ado::Catalog catalog;
        catalog.SetActiveConnection(connection);
        for (std::size_t run = next_++; run < parts_.size(); run = next_++) {
            const std::size_t end = std::min(names_.size(), (run + 1) * kTablesAtATime);
            parts_[run] = DescribeTables(*connection, catalog, run * kTablesAtATime, end);
        }
    }

    ArchiveDescription Whole() {
        ArchiveDescription whole;
        for (ArchiveDescription& part : parts_) {
            whole.text += part.text;
            whole.unreadable.insert(whole.unreadable.end(), part.unreadable.begin(), part.unreadable.end());
        }
        return whole;
    }

  private:
    // The tables from first to end, each after a blank line but the archive's first.
    ArchiveDescription DescribeTables(ado::Connection& connection, ado::Catalog& catalog, std::size_t first,
                                      std::size_t end) const {
        std::ostringstream out;
        ArchiveDescription description;
        for (std::size_t i = first; i < end; ++i) {
            if (i > 0) out << "\n";
            // A definition the layer cannot read stops only its own table.
            try {
                DescribeTable(out, connection, ReadTableShape(catalog, names_[i]));
            } catch (const Error& error) {
                if (error.Number() != ErrorNumber::InvalidArgument) throw;
                out << "tabella " << ado::QuoteName(names_[i]) << ": non leggibile\n";
                description.unreadable.push_back(error.Description());
            }
        }
        description.text = out.str();
        return description;
    }

    const std::vector<std::string> names_;
    std::vector<ArchiveDescription> parts_;
    std::atomic<std::size_t> next_{0};
};

struct DescriptionHelpers::Helper {
    std::promise<TableRuns*> work;  // none when it is not needed
    bool given = false;
    std::future<void> done;
};

DescriptionHelpers::DescriptionHelpers(const std::string& path, ado::HeaderJournal journal) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (unknown || size < kSmallestHelpedFile || journal != ado::HeaderJournal::RollbackJournal) return;
    for (std::size_t i = 0; i < kMostHelpers; ++i) {
        auto helper = std::make_unique<Helper>();
        helper->done = std::async(std::launch::async, [path, work = helper->work.get_future()]() mutable {
            std::shared_ptr<ado::Connection> connection;
            try {
                connection = ado::Connection::Open(path, ado::Connection::OpenMode::ReadOnly);
            } catch (const Error&) {
            }
            TableRuns* runs = work.get();
            if (!connection || !runs) return;
            const ado::Connection::ReadTransaction reading(*connection);
            // A helper that cannot take the read lock (another program, waiting to commit while
            // the archive's own connection reads, holds back new readers) leaves its share to the
            // others.
            try {
                connection->Prepare("SELECT 1 FROM sqlite_schema LIMIT 1")->Step();
            } catch (const Error&) {
                return;
            }
            runs->DescribeOn(connection);
        });
        helpers_.push_back(std::move(helper));
    }
}

DescriptionHelpers::~DescriptionHelpers() {
    for (const auto& helper : helpers_)
        if (!helper->given) helper->work.set_value(nullptr);
}

void DescriptionHelpers::LetGo() {
    for (const auto& helper : helpers_) {
        if (!helper->given) helper->work.set_value(nullptr);
        helper->done.wait();
    }
    helpers_.clear();
}

void DescriptionHelpers::Give(TableRuns& runs) {
    const std::size_t worth = runs.Tables() / kTablesPerHelper;
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        helpers_[i]->given = true;
        helpers_[i]->work.set_value(i < worth ? &runs : nullptr);
    }
}

void DescriptionHelpers::Wait() {
    for (const auto& helper : helpers_) helper->done.get();
}

// Each connection describes in one read transaction: the engine takes its lock, and looks at the
// files beside the archive, once for all its runs instead of once for every look-up of the catalog.
// A helper begins its transaction once it is given the runs, while the given connection holds its
// read lock, which it keeps until every run is described: no program can change the file
// meanwhile, and every connection reads it as it is.
ArchiveDescription DescribeArchive(const std::shared_ptr<ado::Connection>& connection,
                                   DescriptionHelpers& helpers) {
    const ado::Connection::ReadTransaction reading(*connection);
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<std::string> names = catalog.Tables().Names();
    std::sort(names.begin(), names.end(), NameOrder);
    TableRuns runs(std::move(names));
    helpers.Give(runs);
    runs.DescribeOn(connection);
    helpers.Wait();
    return runs.Whole();
}

}  // namespace kp::tools
