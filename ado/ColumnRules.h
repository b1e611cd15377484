#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/TableDefinition.h"

namespace kp::ado {

// The rules of a text column live in the column's own definition, as unnamed CHECK clauses (a
// named clause of the same form, written by another program, is read as one too), so
// that every program that writes the file meets them and the engine's RENAME TABLE, RENAME
// COLUMN and DROP COLUMN carry them along:
//   CHECK (x'' > "c")                          only text: every text sorts before any blob
//   CHECK (length(CAST("c" AS BLOB)) <= 50 OR substr("c", 1, 50) = "c" COLLATE BINARY)
//                                              at most 50 characters: at most 50 bytes, or a
//                                              text that its first 50 characters make whole;
//                                              the engine counts no character past a NUL, so
//                                              a longer text that holds one is refused
//   CHECK (CAST("c" AS BLOB) <> x'')           not the zero-length text, whatever the collation
// On the common path none calls a function but the length of the bytes, so that a write costs
// little more than on a table without rules, and each is small in the engine's memory of the
// schema. The declared size is also the type's, VARCHAR(50).
enum class ColumnRule { TextOnly, MaxLength, NotZeroLength };

struct ColumnRules {
    bool textOnly = false;
    std::optional<long> maxLength;
    bool refusesZeroLength = false;
};

// The rules that the column's own CHECK clauses hold.
ColumnRules ReadColumnRules(const ColumnDefinition& column);

// What limits a column beyond its own rules: a CHECK of the table of a rule's form, or one of the
// column's or the table's in a form another program writes (length(c) <= n, length(c) < n). The
// layer reports what these allow and leaves them as they are. Any other CHECK that names the
// column is unknown: the layer cannot tell what it allows.
struct OtherRules {
    std::optional<long> maxLength;
    bool refusesZeroLength = false;
    bool unknown = false;
};
OtherRules ReadOtherRules(const TableDefinition& table, const ColumnDefinition& column);

// The rules of a text column that the layer defines: only text, at most size characters for a
// sized one, and the zero-length text refused unless allowed.
ColumnRules NewTextColumnRules(std::optional<long> size, bool allowZeroLength);

// The CHECK clauses of the rules, each after a blank, in the order above.
std::string RulesSql(std::string_view column, const ColumnRules& rules);

// The edits of the column's text after which it holds exactly the target rules; its other
// clauses stay as they are.
std::vector<TextEdit> RuleEdits(const ColumnDefinition& column, const ColumnRules& target);

// A rule of target that current does not imply, with the expression that each row must meet.
struct StricterRule {
    ColumnRule rule;
    std::string expression;
};
std::vector<StricterRule> StricterRules(std::string_view column, const ColumnRules& current,
                                        const ColumnRules& target);

// Why a rule cannot be made stricter: some rows break it.
std::string RuleViolationMessage(ColumnRule rule, std::string_view column, std::string_view table, long size);

// What a failed CHECK says when it is one of these rules: the engine reports an unnamed CHECK
// by its expression, in which RENAME COLUMN has kept the column's name up to date.
struct RuleFailure {
    ColumnRule rule;
    std::string column;
    long size = 0;
};
std::optional<RuleFailure> RecognizeRuleFailure(std::string_view expression);

// True when the column holds this very rule, size included.
bool HoldsRule(const ColumnDefinition& column, const RuleFailure& failure);

// The Italian message for a value refused by a rule; the table when it is known.
std::string RuleFailureMessage(const RuleFailure& failure, const std::optional<std::string>& table);

}  // namespace kp::ado
