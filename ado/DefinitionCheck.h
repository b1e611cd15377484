#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ado/TableDefinition.h"

struct sqlite3;

namespace kp::ado {

// Whatever text the layer stores must read back as a table definition, since a stored text the
// engine cannot read would make the whole archive unreadable. Each new text is tried first on a
// scratch database of its own, as exactly one statement that is prepared and never run.
class DefinitionCheck {
  public:
    DefinitionCheck() = default;
    ~DefinitionCheck();
    DefinitionCheck(const DefinitionCheck&) = delete;
    DefinitionCheck& operator=(const DefinitionCheck&) = delete;

    // Raises ErrorNumber::InvalidArgument with the engine's reason when the engine cannot read it.
    void Check(const std::string& sql);
    // The same for sql, the definition of a table the engine reads with a column appended that
    // defines no key. Nothing of the table refuses the column when it is not STRICT, has no column
    // of that name, and the engine's limits leave room for one more column and the longer text:
    // the column alone is then tried, in a table of its own, and otherwise the whole text.
    void CheckAppendedColumn(const TableDefinition& table, std::string_view column,
                             std::string_view columnSql, const std::string& sql);

  private:
    // The engine's reason for not reading the statement; none when it reads it.
    std::optional<std::string> Refusal(const std::string& sql);
    // Whether the engine reads the column in a table of its own; a conversion appends the same
    // column to every table, and the last one tried is remembered.
    bool ColumnReadAlone(std::string_view columnSql);

    sqlite3* scratch_ = nullptr;
    struct ColumnVerdict {
        std::string columnSql;
        bool read;
    };
    std::optional<ColumnVerdict> lastColumn_;
};

}  // namespace kp::ado
