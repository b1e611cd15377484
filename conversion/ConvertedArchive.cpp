/*
 * Tests an open archive for what the conversion to schema 02.00.00 leaves in it, collecting one
 * text for each thing lacking. Both public functions open a read transaction, build a checker
 * inside it and call Missing, which runs the checks in a fixed order. The checks report through
 * Lacks, which either lets them go on or, when one finding is enough, throws FirstFound past
 * everything still to do. An engine error during a check becomes an entry in the same list.
 */
#include "conversion/ConvertedArchive.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "conversion/ArchiveTexts.h"
#include "conversion/ConversionTarget.h"
#include "conversion/ScriptEventCatalogue.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::conversion {
namespace {

// Whether the check names everything the archive lacks or stops at the first thing.
enum class Extent { Everything, FirstOnly };

// Serves a single call of Missing, which moves the list out to its caller. The constructor already
// reads the catalog, so it too belongs inside the read transaction.
class ConversionCheck {
  public:
    ConversionCheck(const std::shared_ptr<ado::Connection>& connection, Extent extent,
                    KnownColumns known = {})
        : connection_(connection), extent_(extent), known_(std::move(known)) {
        for (const std::string& name : Catalog().Tables().Names()) tableNames_.insert(ado::FoldCase(name));
    }

    std::vector<std::string> Missing() {
        try {
            Checked("la tabella ARCHIVE_INFO non si legge", [&] { CheckArchiveTables(); });
            // The script code's widening goes with its key; the run skips a query table it lacks.
            Checked("la tabella SYS_SCRIPT_CODE non si legge", [&] { CheckScriptCode(); });
            for (const Widening& widening : Widenings()) {
                if (widening.statement != kWidenScriptCode && Has(widening.table)) CheckSize(widening);
            }
            Checked("il catalogo degli eventi di script non si legge", [&] { CheckScriptEvents(); });
        } catch (const FirstFound&) {
        }
        return std::move(missing_);
    }

  private:
    ado::Catalog Catalog() const {
        ado::Catalog catalog;
        catalog.SetActiveConnection(connection_);
        return catalog;
    }

    bool Has(const std::string& table) const { return tableNames_.count(ado::FoldCase(table)) != 0; }

    // Thrown past every check once the first thing lacking is noted, when that is all that is asked.
    struct FirstFound {};

    void Lacks(std::string what) {
        missing_.push_back(std::move(what));
        // With Extent::Everything this returns normally, so a caller must itself skip work that
        // depends on what was just found lacking.
        if (extent_ == Extent::FirstOnly) throw FirstFound{};
    }

    // Runs a check; what it cannot read is itself missing, with the engine's reason.
    void Checked(const std::string& what, const std::function<void()>& check) {
        // FirstFound is not an Error and passes through this handler. Calls nest: a size that
        // cannot be read within CheckScriptCode is noted by the inner call, and the key is still
        // checked when everything is wanted.
        try {
            check();
        } catch (const Error& error) {
            Lacks(what + ": " + error.Description());
        }
    }

    using Row = std::vector<std::string>;

    // A row becomes the texts of its fields in query order, so lookups compare exact text, case
    // included, and repeated rows count once. Iteration follows the sorted texts, not the order of
    // the query.
    std::set<Row> Rows(const std::string& query) const {
        std::set<Row> rows;
        for (auto list = connection_->OpenRecordset(query); !list->Eof(); list->MoveNext()) {
            Row row;
            for (int i = 0; i < list->FieldCount(); ++i) row.push_back(list->Fields(i).Value().ToText());
            rows.insert(std::move(row));
        }
        return rows;
    }

    std::vector<ado::ColumnInfo> ColumnsOf(const std::string& table) const {
        // An empty function, or no answer for this table, falls through to the catalog. Known
        // columns must describe the state that the read transaction sees, or the result would mix
        // two states.
        if (known_) {
            if (std::optional<std::vector<ado::ColumnInfo>> columns = known_(table))
                return std::move(*columns);
        }
        std::vector<ado::ColumnInfo> columns;
        for (auto& column : Catalog().Tables().Item(table).Columns().Items()) {
            columns.push_back({column.Name(), column.Type(), column.DefinedSize(),
                               column.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean()});
        }
        return columns;
    }

    void CheckArchiveTables() {
        for (const Row& row : Rows(kArchiveListQuery)) {
            const std::string& table = row.front();
            if (!Has(table)) {
                Lacks("la tabella d'archivio " + Quoted(table) + " elencata in ARCHIVE_INFO non esiste");
                // The columns of an absent table are not asked for, so it yields one entry and
                // none for TS or its text columns.
                continue;
            }
            bool timestamp = false;
            for (const ado::ColumnInfo& column : ColumnsOf(table)) {
                // A TS column of another type leaves this false and is reported just like an
                // absent one.
                if (ado::SameName(column.name, kTimestampColumn)) timestamp = column.type == ado::adDate;
                if (AcceptsZeroLengthWhenConverted(column.type, column.name) && !column.allowZeroLength) {
                    Lacks("la colonna " + Quoted(column.name) + " della tabella d'archivio " + Quoted(table) +
                          " non accetta il testo di lunghezza zero");
                }
            }
            if (!timestamp)
                Lacks("la tabella d'archivio " + Quoted(table) + " non ha la colonna TS di tipo data");
        }
    }

    void CheckScriptCode() {
        CheckSize(WideningBy(kWidenScriptCode));
        const std::vector<ado::Key> keys = Catalog().Tables().Item(kScriptCodeTable).Keys().Items();
        // The name alone does not prove the key: its type, related table, single column pair and
        // both rules must match too. The column count is tested before front(), which needs a
        // non-empty list.
        const bool cascades = std::any_of(keys.begin(), keys.end(), [](const ado::Key& key) {
            const auto& columns = key.Columns().Items();
            return key.Name() == kScriptKey && key.Type() == ado::adKeyForeign &&
                   ado::SameName(key.RelatedTable(), kScriptFunctionTable) && columns.size() == 1 &&
                   ado::SameName(columns.front().Name(), kScriptKeyColumn) &&
                   ado::SameName(columns.front().RelatedColumn(), kScriptKeyColumn) &&
                   key.UpdateRule() == kScriptKeyUpdateRule && key.DeleteRule() == kScriptKeyDeleteRule;
        });
        if (!cascades) {
            Lacks(std::string("la tabella ") + kScriptCodeTable + " non ha la chiave " + kScriptKey +
                  " verso " + kScriptFunctionTable + " con aggiornamento ed eliminazione a cascata");
        }
    }

    void CheckSize(const Widening& widening) {
        Checked("la tabella " + widening.table + " non si legge", [&] {
            const ado::Column column =
                Catalog().Tables().Item(widening.table).Columns().Item(widening.column);
            // A wider column is accepted: for a widening to, say, 100, columns of 100 or 255 pass
            // and one of 99 is noted.
            if (column.DefinedSize() < widening.size) {
                Lacks("la colonna " + widening.column + " della tabella " + widening.table +
                      " non contiene " + std::to_string(widening.size) + " caratteri");
            }
        });
    }

    void CheckScriptEvents() {
        // An event is matched by its code item alone; extra rows and differing descriptions or
        // return values do not count as lacking.
        const std::set<Row> functions = Rows("select codeitem from SYS_SCRIPT_FUNC");
        for (const ScriptFunctionRow& row : kScriptFunctions) {
            if (!functions.count({row.codeitem}))
                Lacks(std::string("manca l'evento di script ") + Quoted(row.codeitem) +
                      " in SYS_SCRIPT_FUNC");
        }
        const std::set<Row> params = Rows("select codeitem, param from SYS_SCRIPT_PARAM");
        for (const ScriptParamRow& row : kScriptParams) {
            // Both fields form the key, so a parameter of the same name under another event does
            // not satisfy this one.
            if (!params.count({row.codeitem, row.param})) {
                Lacks(std::string("manca il parametro ") + Quoted(row.param) + " dell'evento di script " +
                      Quoted(row.codeitem) + " in SYS_SCRIPT_PARAM");
            }
        }
    }

    std::shared_ptr<ado::Connection> connection_;
    Extent extent_;
    KnownColumns known_;
    std::set<std::string> tableNames_;  // folded
    std::vector<std::string> missing_;
};

}  // namespace

std::vector<std::string> MissingConversionChanges(const std::shared_ptr<ado::Connection>& connection,
                                                  const KnownColumns& known) {
    // Declared before the checker so that it spans the reading of table names as well as the
    // checks.
    const ado::Connection::ReadTransaction reading(*connection);
    return ConversionCheck(connection, Extent::Everything, known).Missing();
}

bool IsConvertedArchive(const std::shared_ptr<ado::Connection>& connection) {
    const ado::Connection::ReadTransaction reading(*connection);
    return ConversionCheck(connection, Extent::FirstOnly).Missing().empty();
}

}  // namespace kp::conversion
