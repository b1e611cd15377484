#include "tools/kparchive/RowComparison.h"

#include <sodium.h>

#include <algorithm>
#include <memory>

#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "ado/Statement.h"

namespace kp::tools {
namespace {

// How much of a value a difference shows.
constexpr std::size_t kShownBytes = 60;

// One side's rows, read one at a time; an error names the file.
class RowReader {
  public:
    RowReader(const ComparedFile& file, const std::string& query)
        : path_(file.path), statement_(ReadingFile(path_, [&] { return file.connection.Prepare(query); })) {}
    bool Next() {
        more_ = ReadingFile(path_, [&] { return statement_->Step(); });
        return more_;
    }
    bool More() const { return more_; }
    const ado::Statement& Row() const { return *statement_; }

  private:
    std::string path_;
    std::unique_ptr<ado::Statement> statement_;
    bool more_ = false;
};

std::size_t CharacterStart(const std::string& text, std::size_t position) {
    while (position > 0 && position < text.size() &&
           (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
        --position;
    return position;
}

// A long literal cut short at a character's boundary, from where the part shown begins.
std::string Cut(const std::string& literal, std::size_t from) {
    from = CharacterStart(literal, from);
    std::string shown = from > 0 ? "..." : "";
    if (literal.size() - from <= kShownBytes) return shown + literal.substr(from);
    const std::size_t end = CharacterStart(literal, from + kShownBytes - 3);
    return shown + literal.substr(from, end - from) + "...";
}

std::string Shown(const ado::Statement& row, int index) {
    return Cut(row.ColumnLiteral(index), 0);
}

// The kind of value the engine keeps, said where two values of different kinds read alike.
std::string KindOf(const ado::Statement& row, int index) {
    switch (row.ColumnValue(index).GetKind()) {
        case Variant::Kind::Integer:
        case Variant::Kind::Boolean:
            return "intero";
        case Variant::Kind::Double:
            return "reale";
        case Variant::Kind::Text:
        case Variant::Kind::Date:
            return "testo";
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
            break;
    }
    return "binario";
}

// Two values that differ, each shown from a little before the first byte in which they differ, so
// that two long texts that begin alike do not look the same; with their kinds where they still
// read alike, as the integer 1 and the real 1.0 do.
std::pair<std::string, std::string> ShownDifference(const ado::Statement& before, const ado::Statement& after,
                                                    int index) {
    const std::string one = before.ColumnLiteral(index), two = after.ColumnLiteral(index);
    const std::size_t common =
        std::mismatch(one.begin(), one.end(), two.begin(), two.end()).first - one.begin();
    const std::size_t from = common > kShownBytes / 2 ? common - kShownBytes / 4 : 0;
    std::pair<std::string, std::string> shown{Cut(one, from), Cut(two, from)};
    if (shown.first == shown.second) {
        shown.first += " (" + KindOf(before, index) + ")";
        shown.second += " (" + KindOf(after, index) + ")";
    }
    return shown;
}

// The columns read from both sides: the backup's, in its order, that the archive has too. Rows
// are read in the order of the key and then of every other column, so that rows of one key, which
// a primary key that holds NULL can have, come in one order on both sides.
struct ReadPlan {
    std::vector<std::string> columns;
    std::vector<int> key;    // positions in columns
    std::vector<int> order;  // the key's positions, then every other one

    std::string Query(const std::string& table) const {
        std::string by;
        for (int position : order)
            by += (by.empty() ? "" : ", ") + ado::QuoteName(columns[position]) + " COLLATE BINARY";
        return ScanQuery(table) + " ORDER BY " + by;
    }

    // The same columns in the order in which the engine keeps the rows.
    std::string ScanQuery(const std::string& table) const {
        std::string select;
        for (const std::string& column : columns)
            select += (select.empty() ? "" : ", ") + ado::QuoteName(column);
        return "SELECT " + select + " FROM " + ado::QuoteName(table);
    }
};

int PositionOf(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (ado::SameName(columns[i], name)) return static_cast<int>(i);
    }
    return -1;
}

// Ordered by the primary key when both sides can be; by every column read otherwise.
ReadPlan PlanFor(const TableShape& backup, const TableShape& archive) {
    ReadPlan plan;
    for (const ColumnShape& column : backup.columns) {
        if (archive.FindColumn(column.name)) plan.columns.push_back(column.name);
    }
    if (const KeyShape* primary = backup.PrimaryKey()) {
        for (const std::string& column : primary->columns)
            plan.key.push_back(PositionOf(plan.columns, column));
    }
    if (plan.key.empty() || std::find(plan.key.begin(), plan.key.end(), -1) != plan.key.end()) {
        plan.key.clear();
        for (std::size_t i = 0; i < plan.columns.size(); ++i) plan.key.push_back(static_cast<int>(i));
    }
    plan.order = plan.key;
    for (int i = 0; i < static_cast<int>(plan.columns.size()); ++i) {
        if (std::find(plan.key.begin(), plan.key.end(), i) == plan.key.end()) plan.order.push_back(i);
    }
    return plan;
}

// The rows the conversion adds to one table, as the rows of the comparison see them; an archive
// row that is one of them is the conversion's own.
class ExpectedAdditions {
  public:
    ExpectedAdditions(const std::vector<AddedRow>& rows, const TableShape& table, const ReadPlan& plan) {
        for (const AddedRow& row : rows) {
            if (!ado::SameName(row.table, table.name)) continue;
            Pending pending{&row, {}, false};
            for (const auto& value : row.values)
                pending.positions.push_back(PositionOf(plan.columns, value.first));
            // An insert naming a column that the table lacks fails.
            if (std::find(pending.positions.begin(), pending.positions.end(), -1) == pending.positions.end())
                pending_.push_back(std::move(pending));
        }
    }

    // True when the archive's row is one of the added rows not yet met.
    bool TakeAdded(const ado::Statement& row) {
        for (Pending& pending : pending_) {
            if (pending.met || !Holds(row, pending)) continue;
            pending.met = true;
            return true;
        }
        return false;
    }

  private:
    struct Pending {
        const AddedRow* row;
        std::vector<int> positions;  // of its values, in the rows read
        bool met;
    };

    static bool Holds(const ado::Statement& row, const Pending& pending) {
        for (std::size_t i = 0; i < pending.positions.size(); ++i) {
            if (!(row.ColumnValue(pending.positions[i]) == pending.row->values[i].second)) return false;
        }
        return true;
    }

    std::vector<Pending> pending_;
};

std::string KeyOfRow(const ado::Statement& row, const ReadPlan& plan) {
    std::string key;
    for (int position : plan.key) key += (key.empty() ? "" : ", ") + Shown(row, position);
    return "(" + key + ")";
}

// A key that holds NULL tells no row from another: such rows are told apart by all their values.
int CompareKeys(const ado::Statement& backup, const ado::Statement& archive, const ReadPlan& plan) {
    bool holdsNull = false;
    for (int position : plan.key) {
        if (const int order = backup.CompareColumn(position, archive, position); order != 0) return order;
        holdsNull = holdsNull || backup.ColumnIsNull(position);
    }
    if (!holdsNull) return 0;
    for (std::size_t i = plan.key.size(); i < plan.order.size(); ++i) {
        const int position = plan.order[i];
        if (const int order = backup.CompareColumn(position, archive, position); order != 0) return order;
    }
    return 0;
}

}  // namespace

RowsDigest DigestTableRows(const ComparedFile& file, ComparedSide side, const TableShape& backupTable,
                           const TableShape& archiveTable) {
    const ReadPlan plan = PlanFor(backupTable, archiveTable);
    RowsDigest digest;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.digest.size());
    if (!plan.columns.empty()) {
        RowReader reader(file,
                         plan.ScanQuery(side == ComparedSide::Backup ? backupTable.name : archiveTable.name));
        std::string values;
        while (reader.Next()) {
            ++digest.rows;
            values.clear();
            for (int i = 0; i < static_cast<int>(plan.columns.size()); ++i)
                reader.Row().AppendStoredValue(i, values);
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(values.data()),
                                      values.size());
        }
    }
    crypto_generichash_final(&state, digest.digest.data(), digest.digest.size());
    return digest;
}

std::uint64_t CompareTableRows(const ComparedFile& backup, const ComparedFile& archive,
                               const TableShape& backupTable, const TableShape& archiveTable,
                               const std::vector<AddedRow>& addedRows, DifferenceList& differences) {
    const ReadPlan plan = PlanFor(backupTable, archiveTable);
    const std::string table = ado::QuoteName(backupTable.name);
    if (plan.columns.empty()) return 0;
    ExpectedAdditions additions(addedRows, backupTable, plan);
    RowReader before(backup, plan.Query(backupTable.name));
    RowReader after(archive, plan.Query(archiveTable.name));
    std::uint64_t rows = 0;
    before.Next();
    after.Next();
    while (before.More() || after.More()) {
        const int order = !after.More()    ? -1
                          : !before.More() ? 1
                                           : CompareKeys(before.Row(), after.Row(), plan);
        if (order <= 0) ++rows;
        if (order < 0) {
            differences.Add("tabella " + table + ": riga " + KeyOfRow(before.Row(), plan) +
                            " mancante nell'archivio");
        } else if (order > 0) {
            if (!additions.TakeAdded(after.Row()))
                differences.Add("tabella " + table + ": riga " + KeyOfRow(after.Row(), plan) +
                                " in più nell'archivio");
        } else {
            for (int i = 0; i < static_cast<int>(plan.columns.size()); ++i) {
                if (before.Row().SameColumnValue(i, after.Row(), i)) continue;
                const auto [had, has] = ShownDifference(before.Row(), after.Row(), i);
                differences.Add("tabella " + table + ", riga " + KeyOfRow(before.Row(), plan) + ", colonna " +
                                ado::QuoteName(plan.columns[i]) + ": nella copia " + had +
                                ", nell'archivio " + has);
            }
        }
        if (order <= 0) before.Next();
        if (order >= 0) after.Next();
    }
    return rows;
}

}  // namespace kp::tools
