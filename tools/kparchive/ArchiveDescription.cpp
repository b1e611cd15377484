#include "tools/kparchive/ArchiveDescription.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <sstream>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "tools/kparchive/ArchiveSchema.h"

namespace kp::tools {
namespace {

// The tables are described a run of them at a time, in name order, by whichever connection is free.
constexpr std::size_t kTablesAtATime = 256;
// A connection more first loads the whole schema, which takes about as long as describing a
// dozen thousand tables; two more pay from a few thousand tables on, and each costs the memory of
// a schema read for reading only.
constexpr std::size_t kTablesPerHelper = 4096;
constexpr std::size_t kMostHelpers = 2;

void DescribeTable(std::ostream& out, ado::Connection& connection, TableShape table) {
    auto count = connection.Prepare("SELECT count(*) FROM " + ado::QuoteName(table.name));
    count->Step();
    out << "tabella " << ado::QuoteName(table.name) << ": righe " << count->ColumnInteger(0) << "\n";
    for (const ColumnShape& column : table.columns)
        out << "  colonna " << ado::QuoteName(column.name) << ": " << ColumnText(column) << "\n";
    std::sort(table.keys.begin(), table.keys.end(),
              [](const KeyShape& a, const KeyShape& b) { return NameOrder(a.name, b.name); });
    for (const KeyShape& key : table.keys)
        out << "  chiave " << ado::QuoteName(key.name) << ": " << KeyText(key) << "\n";
}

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

}  // namespace

// Each connection describes in one read transaction: the engine takes its lock, and looks at the
// files beside the archive, once for all its runs instead of once for every look-up of the catalog.
// The given connection holds its read lock until every run is described, so that no program can
// change the file meanwhile and every connection reads it as it was; in write-ahead-log mode, where
// each would read the file as it was when it began, the given connection describes every table.
ArchiveDescription DescribeArchive(const std::shared_ptr<ado::Connection>& connection,
                                   const std::string& file) {
    const ado::Connection::ReadTransaction reading(*connection);
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<std::string> names = catalog.Tables().Names();
    std::sort(names.begin(), names.end(), NameOrder);
    TableRuns runs(std::move(names));

    const std::size_t helpers =
        connection->UsesWriteAheadLog() ? 0 : std::min(kMostHelpers, runs.Tables() / kTablesPerHelper);
    std::vector<std::future<void>> helping;
    for (std::size_t i = 0; i < helpers; ++i) {
        helping.push_back(std::async(std::launch::async, [&] {
            const auto helper = ado::Connection::Open(file, ado::Connection::OpenMode::ReadOnly);
            const ado::Connection::ReadTransaction helperReading(*helper);
            runs.DescribeOn(helper);
        }));
    }
    runs.DescribeOn(connection);
    for (std::future<void>& helper : helping) helper.get();
    return runs.Whole();
}

}  // namespace kp::tools
