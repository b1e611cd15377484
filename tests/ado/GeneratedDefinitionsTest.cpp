// CREATE TABLE texts written by SQLite's own grammar of them, compared with SQLite itself: for
// every text the engine accepts, the parser reads the columns, the primary key and the relations
// the engine reads of its stored text, and every edit the layer makes of it leaves a text that
// the engine accepts and reads with just that change. KP_DEFINITION_TEXTS sets how many texts
// run (a few hundred by default), KP_DEFINITION_SEED the seed of the first; a failure names the
// seed of its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ado/ColumnRules.h"
#include "ado/DefinitionRereads.h"
#include "ado/SqlNames.h"
#include "ado/TableDefinition.h"
#include "platform/Error.h"
#include "tests/ado/DefinitionDump.h"
#include "tests/support/PlainSqlite.h"

namespace kp::ado {
namespace {

// Writes CREATE TABLE texts by the rules of create_table in the engine's parse.y: names in every
// quoting, literals and signed and hexadecimal numbers, types of one to three words with zero to
// two signed numbers, every column and table constraint in any order, named or not, table
// constraints with and without commas between them, comments and odd blanks between tokens,
// WITHOUT ROWID and STRICT. It keeps to what the engine checks when it makes a table (one primary
// key, AUTOINCREMENT on an INTEGER one, STRICT types, no generated key) so that most texts are
// ones the engine accepts. The same seed writes the same text.
class DefinitionGenerator {
  public:
    explicit DefinitionGenerator(std::uint64_t seed) : random_(seed) {}

    // Order matters here: both flags are drawn first because PutType and the AUTOINCREMENT choices
    // read them, and the columns come before the table constraints because Reference and
    // SomeColumns pick from the columns already written. Nothing is reset between calls, so one
    // generator writes one table; a second call would append to the first text.
    std::string Table() {
        strict_ = Chance(15);
        withoutRowid_ = Chance(15);
        Put("CREATE");
        Put("TABLE");
        if (Chance(10)) {
            Put("IF");
            Put("NOT");
            Put("EXISTS");
        }
        if (Chance(10)) {
            Put("main");
            Put(".");
        }
        Put(Name("t"));
        Put("(");
        const int columns = 1 + Below(5);
        for (int i = 0; i < columns; ++i) {
            if (i > 0) Put(",");
            PutColumn(i);
        }
        const int constraints = Below(4);
        for (int i = 0; i < constraints; ++i) {
            // The comma after the last column is required by the grammar, so the first constraint
            // gets one without a draw. Between later constraints it is optional, and about three
            // in ten go without it.
            if (i == 0 || Chance(70)) Put(",");
            PutTableConstraint();
        }
        // The engine refuses a WITHOUT ROWID table that has no primary key. When no column or
        // table constraint happened to write one, the first column becomes the key, and this
        // constraint takes its own comma.
        if (withoutRowid_ && !primaryKey_) {
            Put(",");
            Put("PRIMARY");
            Put("KEY");
            Put("(");
            Put(Reference(0));
            Put(")");
        }
        Put(")");
        // Each option is a single token, so the blank inside WITHOUT ROWID is not varied.
        // Reversing the list changes something only when both options are present.
        std::vector<const char*> options;
        if (withoutRowid_) options.push_back("WITHOUT ROWID");
        if (strict_) options.push_back("STRICT");
        if (Chance(50)) std::reverse(options.begin(), options.end());
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (i > 0) Put(",");
            Put(options[i]);
        }
        return text_;
    }

  private:
    // Below(100) gives 0 to 99, so Chance(15) holds for 0 to 14, which is 15 values in 100.
    bool Chance(int percent) { return Below(100) < percent; }
    // Both bounds of the distribution are inclusive, hence n - 1; n must be at least 1, as an
    // empty range is undefined. How the distribution maps the random bits is left to the standard
    // library, so one seed may give different texts on platforms whose libraries differ.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Works for arrays and vectors alike through std::size. The element is returned by value, so
    // callers may pass a temporary vector of literals: the pointer copied out of it points at a
    // string literal and outlives the vector.
    template <class Choices>
    auto Pick(const Choices& choices) {
        return choices[static_cast<std::size_t>(Below(static_cast<int>(std::size(choices))))];
    }

    // Appends a token after blanks or a comment; beside a parenthesis or a comma, sometimes after
    // nothing.
    void Put(const std::string& token) {
        // The comments hold commas and parentheses so that a parser counting them without skipping
        // comments goes astray. The line comment carries its own newline, or it would swallow the
        // next token, and a leading blank, or after a minus sign the three dashes would make the
        // sign part of the comment.
        static const char* const kSeparators[] = {" ",    " ",  " ",    "  ",           "\t",       "\n",
                                                  "\r\n", "\f", "/**/", " /* a, ( */ ", " -- ) ,\n"};
        if (!text_.empty()) {
            // Looks at the last character written and the first of the new token. If either is a
            // parenthesis or a comma the tokens cannot run together, so the separator is left out
            // four times in ten. Between two words it is required: NOT and NULL would otherwise
            // become the single name NOTNULL.
            const bool apart = std::string_view("(),").find(text_.back()) != std::string_view::npos ||
                               std::string_view("(),").find(token.front()) != std::string_view::npos;
            if (!apart || Chance(60)) text_ += Pick(kSeparators);
        }
        text_ += token;
    }

    // ASCII letters in a random case: the engine finds names without regard to it.
    std::string RandomCase(std::string name) {
        // Only the bytes a to z change, so the UTF-8 bytes of the à in città_ stay whole. This
        // matches the engine, which folds only ASCII letters when it compares names.
        for (char& c : name) {
            if (c >= 'a' && c <= 'z' && Chance(30)) c = static_cast<char>(c - 'a' + 'A');
        }
        return name;
    }

    // A new name made of base, in one of the engine's quotings, each name of a table apart from
    // the others without regard to case.
    std::string Name(const std::string& base) {
        static const char* const kPrefixes[] = {"", "", "città_", "_", "Nome$"};
        // Two draws in six add a suffix that forces quoting: one holds a blank, a comma, both
        // parentheses and a double quote, the other an apostrophe. The plain value goes into
        // names_, where PutColumn picks it up, while the caller gets the quoted spelling.
        std::string value = RandomCase(Pick(kPrefixes) + base);
        switch (Below(6)) {
            case 0:
                value += " (a, \"b)";
                break;
            case 1:
                value += "'s";
                break;
            default:
                break;
        }
        names_.push_back(value);
        return Quote(value, true);
    }

    // A name written so that the engine reads value; a string only where one may stand for a name.
    std::string Quote(const std::string& value, bool stringAllowed) {
        // Puts value between two quotes and doubles each quote of that kind inside it, so c0's in
        // apostrophes becomes 'c0''s'.
        auto doubled = [&](char quote) {
            std::string text(1, quote);
            for (char c : value) text += c == quote ? std::string(2, c) : std::string(1, c);
            return text + (quote == '[' ? ']' : quote);
        };
        // A value may stand bare when it has no blank, parenthesis, comma or quote and does not
        // begin with a digit. Letters outside ASCII and a dollar sign after the first character
        // are name characters to the engine, so città_c0 and Nome$c0 qualify.
        const bool plain =
            value.find_first_of(" (,\"'") == std::string::npos && !(value[0] >= '0' && value[0] <= '9');
        // A form that cannot carry the value breaks out of the switch and ends in double quotes,
        // which can carry any of these names: brackets, for instance, have no way to write a
        // closing bracket. With stringAllowed false the draw stops at 3, which leaves the
        // apostrophe form out of reach.
        switch (Below(stringAllowed ? 5 : 4)) {
            case 0:
                if (plain) return value;
                break;
            case 1:
                if (value.find(']') == std::string::npos) return "[" + value + "]";
                break;
            case 2:
                return doubled('`');
            case 4:
                return doubled('\'');
            default:
                break;
        }
        return doubled('"');
    }

    // The column of this index, named anew in any case and quoting.
    std::string Reference(int column) {
        // Apostrophes are ruled out because inside an expression 'c0' is a string, not the column,
        // and a CHECK built on it would no longer refer to the table.
        return Quote(RandomCase(columnNames_[static_cast<std::size_t>(column)]), false);
    }

    std::string Number() {
        // Covers a point with no digits on one side, exponents with and without a sign, both
        // spellings of the hexadecimal prefix, and an integer too large for 64 bits.
        static const char* const kNumbers[] = {"0",      "5",    "123", "1.5",
                                               ".5",     "1.",   "1e5", "1E+5",
                                               "2.5e-3", "0x1F", "0X0", "99999999999999999999"};
        return Pick(kNumbers);
    }

    void PutSignedNumber() {
        // The sign is a token of its own, so blanks or a comment may fall between it and the
        // digits.
        if (Chance(40)) Put(Chance(50) ? "+" : "-");
        Put(Number());
    }

    void PutLiteral() {
        static const char* const kLiterals[] = {
            "'abc'", "'it''s'", "'a, (b'", "''",           "x'00ff'",      "X''",
            "NULL",  "TRUE",    "FALSE",   "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"};
        if (Chance(40)) {
            Put(Number());
        } else {
            Put(Pick(kLiterals));
        }
    }

    // An expression of the columns below limit, or of none when limit is 0.
    void PutExpression(int depth, int limit) {
        // From depth 3 on only a literal or a column can be drawn, which ends the recursion. The
        // widest forms, BETWEEN and CASE, call it three times, so one expression has at most 3 * 3
        // * 3 = 27 parts at that depth. Above it, draws 10 and 11 fall through to the layer's own
        // rules after the switch.
        const int kind = depth > 2 ? Below(2) : Below(12);
        switch (kind) {
            case 0:
                PutLiteral();
                return;
            case 1:
                // Below(limit) picks an index from 0 to limit - 1, so a caller controls which
                // columns may appear by the limit it passes. With none allowed a literal takes the
                // column's place.
                if (limit > 0) {
                    Put(Reference(Below(limit)));
                } else {
                    PutLiteral();
                }
                return;
            case 2:
                Put("(");
                PutExpression(depth + 1, limit);
                Put(")");
                return;
            case 3:
            case 4: {
                static const char* const kOperators[] = {
                    "+", "-",  "*",  "||", "<",   "<=", ">",      ">=",
                    "=", "==", "<>", "!=", "AND", "OR", "IS NOT", "LIKE"};
                // The operands get no parentheses, so the engine's precedence may group them
                // differently from this recursion. That does no harm, because any grouping is
                // still one expression.
                PutExpression(depth + 1, limit);
                Put(Pick(kOperators));
                PutExpression(depth + 1, limit);
                return;
            }
            case 5:
                Put(Pick(std::vector<const char*>{"length", "abs", "lower", "upper"}));
                Put("(");
                PutExpression(depth + 1, limit);
                Put(")");
                return;
            case 6:
                Put("CAST");
                Put("(");
                PutExpression(depth + 1, limit);
                Put("AS");
                Put(Pick(std::vector<const char*>{"TEXT", "BLOB", "INTEGER", "VARCHAR(5)"}));
                Put(")");
                return;
            case 7:
                PutExpression(depth + 1, limit);
                Put(Chance(50) ? "NOT IN" : "IN");
                Put("(");
                PutLiteral();
                Put(",");
                PutLiteral();
                Put(")");
                return;
            case 8:
                PutExpression(depth + 1, limit);
                Put("BETWEEN");
                PutExpression(depth + 1, limit);
                Put("AND");
                PutExpression(depth + 1, limit);
                return;
            case 9:
                Put("CASE");
                Put("WHEN");
                PutExpression(depth + 1, limit);
                Put("THEN");
                PutExpression(depth + 1, limit);
                Put("ELSE");
                PutExpression(depth + 1, limit);
                Put("END");
                return;
            default:
                break;
        }
        // One of the layer's own rules, as another program might write it.
        if (limit == 0) {
            PutLiteral();
            return;
        }
        const std::string column = Reference(Below(limit));
        switch (Below(3)) {
            case 0:
                // These rules go straight into text_ rather than through Put, so the leading blank
                // is what keeps them off the word before. In the engine's ordering a blob sorts
                // after any text and the empty blob is the least blob, so this comparison holds
                // for text and fails for every blob.
                text_ += " x'' > " + column;
                return;
            case 1:
                // As a blob, a zero-length text equals x'' and is refused, whatever collation the
                // column has.
                text_ += " CAST(" + column + " AS BLOB) <> x''";
                return;
            default:
                // Allows at most five characters, trying the byte length first. In UTF-8 città has
                // six bytes but five characters: the first test fails, then its first five
                // characters equal the whole and it passes. A sixth character would fail both
                // tests. COLLATE BINARY keeps the column's own collation out of the comparison.
                text_ += " length(CAST(" + column + " AS BLOB)) <= 5 OR substr(" + column +
                         ", 1, 5) = " + column + " COLLATE BINARY";
                return;
        }
    }

    void PutType() {
        if (strict_) {
            // columnType_ keeps the type as listed while the text gets a random case. The primary
            // key code later compares it with INTEGER to decide whether AUTOINCREMENT may follow.
            columnType_ = Pick(std::vector<const char*>{"INT", "INTEGER", "REAL", "TEXT", "BLOB", "ANY"});
            Put(RandomCase(columnType_));
            return;
        }
        static const char* const kWords[] = {"INTEGER",  "INT",     "TEXT",      "VARCHAR",    "CHARACTER",
                                             "NVARCHAR", "REAL",    "DOUBLE",    "PRECISION",  "FLOAT",
                                             "NUMERIC",  "DECIMAL", "BOOLEAN",   "DATE",       "DATETIME",
                                             "BLOB",     "CLOB",    "LONGTEXT",  "MEMO",       "BIT",
                                             "unsigned", "big",     "'my type'", "\"varying\""};
        const int words = 1 + Below(3);
        columnType_.clear();
        for (int i = 0; i < words; ++i) {
            std::string word = Pick(kWords);
            // The words are joined by one blank here, though the text may have comments or line
            // breaks between them. A type such as INTEGER big therefore does not count as INTEGER
            // for AUTOINCREMENT.
            columnType_ += (i > 0 ? " " : "") + word;
            Put(RandomCase(word));
        }
        const int numbers = Below(3);
        if (numbers > 0) {
            Put("(");
            PutSignedNumber();
            if (numbers > 1) {
                Put(",");
                PutSignedNumber();
            }
            Put(")");
        }
    }

    void PutConflictClause() {
        if (!Chance(30)) return;
        Put("ON");
        Put("CONFLICT");
        Put(Pick(std::vector<const char*>{"ROLLBACK", "ABORT", "FAIL", "IGNORE", "REPLACE"}));
    }

    // Also written with no REFERENCES before it, as a column constraint by itself, which the
    // engine's grammar allows.
    void PutDeferrable() {
        if (Chance(30)) Put("NOT");
        Put("DEFERRABLE");
        if (Chance(60)) {
            Put("INITIALLY");
            Put(Chance(50) ? "DEFERRED" : "IMMEDIATE");
        }
    }

    // ON DELETE|UPDATE|INSERT action and MATCH name, any of them in any order, then DEFERRABLE.
    void PutReferenceClauses() {
        // The clauses are drawn independently, so one event may come twice with different actions,
        // as in ON DELETE CASCADE ON DELETE SET NULL. The parser must then settle on the same
        // action as the engine. ON INSERT is read by the grammar but has no place in the relations
        // compared.
        const int clauses = Below(4);
        for (int i = 0; i < clauses; ++i) {
            if (Chance(20)) {
                Put("MATCH");
                Put(Pick(std::vector<const char*>{"SIMPLE", "FULL", "PARTIAL"}));
                continue;
            }
            Put("ON");
            Put(Pick(std::vector<const char*>{"DELETE", "UPDATE", "INSERT"}));
            Put(Pick(
                std::vector<const char*>{"SET NULL", "SET DEFAULT", "CASCADE", "RESTRICT", "NO ACTION"}));
        }
        if (Chance(20)) PutDeferrable();
    }

    void PutColumn(int column) {
        // The index in the base keeps column names apart whatever prefix, suffix or case is drawn:
        // c0 and c1 differ in their digit.
        columnNames_.push_back("c" + std::to_string(column));
        std::string name = Name(columnNames_.back());
        // Replaces the base by the value just made, with its prefix and suffix, so that Reference
        // names the real column. This has to come before the constraints, whose own Name calls add
        // further entries to names_.
        columnNames_.back() = names_.back();
        Put(name);
        // Without this a column written with no type would keep the type of the column before it,
        // and could be given AUTOINCREMENT for it. STRICT tables skip the draw because the engine
        // demands a type for each of their columns.
        columnType_.clear();
        if (strict_ || Chance(85)) PutType();
        columnTypes_.push_back(columnType_);
        const int constraints = Below(5);
        // A column cannot have both a default and a generation expression, so whichever is drawn
        // first blocks the other. A blocked draw writes nothing but still uses up one turn of the
        // loop.
        bool generated = false, defaulted = false;
        for (int i = 0; i < constraints; ++i) {
            if (Chance(20)) {
                Put("CONSTRAINT");
                Put(Name("k"));
                // The grammar accepts a CONSTRAINT name with no constraint after it, so the name
                // is sometimes left alone and the next turn goes on from there.
                if (Chance(30)) continue;
            }
            switch (Below(12)) {
                case 0:
                    Put("NOT");
                    Put("NULL");
                    PutConflictClause();
                    break;
                case 1:
                    Put("NULL");
                    PutConflictClause();
                    break;
                case 2:
                    if (primaryKey_ || generated) break;
                    primaryKey_ = true;
                    primaryKeyColumn_ = column;
                    Put("PRIMARY");
                    Put("KEY");
                    if (Chance(30)) Put(Chance(50) ? "ASC" : "DESC");
                    PutConflictClause();
                    // The engine takes AUTOINCREMENT only on an INTEGER primary key of a table
                    // that has a rowid.
                    if (SameName(columnType_, "INTEGER") && !withoutRowid_ && Chance(50))
                        Put("AUTOINCREMENT");
                    break;
                case 3:
                    Put("UNIQUE");
                    PutConflictClause();
                    break;
                case 4:
                case 5:
                    Put("CHECK");
                    Put("(");
                    // The limit column + 1 lets a check use this column and those before it, whose
                    // names are known by now.
                    PutExpression(0, column + 1);
                    Put(")");
                    break;
                case 6:
                    if (generated || defaulted) break;
                    defaulted = true;
                    Put("DEFAULT");
                    switch (Below(4)) {
                        case 0:
                            Put("(");
                            // A limit of 0 keeps columns out, since the engine requires a default
                            // to be constant.
                            PutExpression(0, 0);
                            Put(")");
                            break;
                        case 1:
                            Put(Chance(50) ? "+" : "-");
                            Put(Pick(
                                std::vector<const char*>{"5", "1e+5", ".5", "0x10", "'x'", "x'00'", "NULL"}));
                            break;
                        case 2:
                            // After DEFAULT a name is taken as a string value, not as a column, in
                            // each of these quotings.
                            Put(Pick(std::vector<const char*>{"TRUE", "abc", "\"abc\"", "[abc]"}));
                            break;
                        default:
                            PutLiteral();
                            break;
                    }
                    break;
                case 7:
                    Put("COLLATE");
                    Put(Pick(std::vector<const char*>{"BINARY", "NOCASE", "RTRIM", "'NOCASE'"}));
                    break;
                case 8:
                case 9:
                    Put("REFERENCES");
                    Put(Name("p"));
                    // Half of the references name no related columns. The engine then reports
                    // none, and relatedColumns must come out empty on both sides.
                    if (Chance(50)) {
                        Put("(");
                        Put(Name("x"));
                        Put(")");
                    }
                    PutReferenceClauses();
                    break;
                case 10:
                    PutDeferrable();
                    break;
                default:
                    // The first column is left out because the expression may use only earlier
                    // columns and there are none; it also leaves the table one ordinary column,
                    // which the engine demands. A column that is already the primary key cannot be
                    // generated.
                    if (generated || defaulted || column == 0 || primaryKeyColumn_ == column) break;
                    generated = true;
                    if (Chance(50)) {
                        Put("GENERATED");
                        Put("ALWAYS");
                    }
                    Put("AS");
                    Put("(");
                    // The limit column, without the + 1 of the check above, keeps the expression
                    // from using the column it defines, and so rules out loops between generated
                    // columns.
                    PutExpression(0, column);
                    Put(")");
                    if (Chance(60)) Put(Chance(50) ? "STORED" : "VIRTUAL");
                    break;
            }
        }
    }

    // Some of the columns, each once, in any order.
    std::vector<int> SomeColumns(int most) {
        std::vector<int> columns;
        for (int i = 0; i < static_cast<int>(columnNames_.size()); ++i) columns.push_back(i);
        // Shuffling the indexes and keeping the front gives distinct columns in a random order: 3,
        // 0, 4, 1, 2 cut to two leaves 3, 0. At least one column must exist, which holds because
        // Table writes one or more before any constraint.
        std::shuffle(columns.begin(), columns.end(), random_);
        columns.resize(static_cast<std::size_t>(1 + Below(std::min(most, static_cast<int>(columns.size())))));
        return columns;
    }

    // sortOrder is for the lists of PRIMARY KEY and UNIQUE, whose entries may carry a collation
    // and a direction; a foreign key takes plain names. In a table constraint AUTOINCREMENT stands
    // inside the parentheses, after the last column.
    void PutColumnList(const std::vector<int>& columns, bool sortOrder, bool autoIncrement = false) {
        Put("(");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) Put(",");
            Put(Reference(columns[i]));
            if (sortOrder && Chance(20)) {
                Put("COLLATE");
                Put("NOCASE");
            }
            if (sortOrder && Chance(20)) Put(Chance(50) ? "ASC" : "DESC");
        }
        if (autoIncrement) Put("AUTOINCREMENT");
        Put(")");
    }

    void PutTableConstraint() {
        if (Chance(20)) {
            Put("CONSTRAINT");
            Put(Name("k"));
            if (Chance(30)) return;
        }
        switch (Below(4)) {
            case 0: {
                // When the table already has its primary key the draw falls through to the CHECK
                // below the switch, so a constraint is still written after the comma.
                if (primaryKey_) break;
                primaryKey_ = true;
                std::vector<int> columns = SomeColumns(3);
                Put("PRIMARY");
                Put("KEY");
                const bool integer = columns.size() == 1 &&
                                     SameName(columnTypes_[static_cast<std::size_t>(columns[0])], "INTEGER");
                PutColumnList(columns, true, integer && !withoutRowid_ && Chance(50));
                PutConflictClause();
                return;
            }
            case 1:
                Put("UNIQUE");
                PutColumnList(SomeColumns(3), true);
                PutConflictClause();
                return;
            case 2: {
                std::vector<int> columns = SomeColumns(3);
                Put("FOREIGN");
                Put("KEY");
                PutColumnList(columns, false);
                Put("REFERENCES");
                Put(Name("p"));
                if (Chance(50)) {
                    // As many related names as columns, because the engine refuses a foreign key
                    // whose two lists differ in length.
                    Put("(");
                    for (std::size_t i = 0; i < columns.size(); ++i) {
                        if (i > 0) Put(",");
                        Put(Name("x"));
                    }
                    Put(")");
                }
                PutReferenceClauses();
                return;
            }
            default:
                break;
        }
        Put("CHECK");
        Put("(");
        PutExpression(0, static_cast<int>(columnNames_.size()));
        Put(")");
        // The grammar allows a conflict clause after a table's CHECK but not after a column's,
        // which is why PutColumn writes none there.
        PutConflictClause();
    }

    std::mt19937_64 random_;
    std::string text_;
    bool strict_ = false;
    bool withoutRowid_ = false;
    bool primaryKey_ = false;
    // Set by a column's own PRIMARY KEY only. A key written as a table constraint needs no entry,
    // since by then no more columns are written.
    int primaryKeyColumn_ = -1;
    std::string columnType_;
    // Each name made so far, without its quotes, constraint and related names included; only the
    // newest is read back.
    std::vector<std::string> names_;
    std::vector<std::string> columnNames_;
    std::vector<std::string> columnTypes_;
};

// A relation as the engine's pragma_foreign_key_list reads it, names folded.
struct Relation {
    std::string relatedTable;
    std::vector<std::string> columns;
    std::vector<std::string> relatedColumns;
    RuleEnum updateRule;
    RuleEnum deleteRule;

    // Gives std::sort an order and, with the equality that comes with it, lets whole lists of
    // relations be compared.
    auto operator<=>(const Relation&) const = default;
};

// What the engine reads of a table's stored text.
struct EngineTable {
    // The text as the engine stores it, not as it was given: the engine rewrites the opening,
    // dropping IF NOT EXISTS and the main qualifier. This is the text the parser is tested on.
    std::string sql;
    // Exact names in column order, in step with generated and declaredTypes. The primary key and
    // the relations hold folded names instead, as the text may refer to a column in another case.
    std::vector<std::string> columns;
    std::vector<bool> generated;
    std::vector<std::string> primaryKey;
    std::vector<Relation> relations;
    std::vector<std::string> declaredTypes;
};

RuleEnum EngineRule(const std::string& action) {
    if (action == "CASCADE") return adRICascade;
    if (action == "SET NULL") return adRISetNull;
    if (action == "SET DEFAULT") return adRISetDefault;
    // NO ACTION and RESTRICT both end here, so a difference between those two does not show in the
    // comparison.
    return adRINone;
}

std::vector<std::string> Folded(std::vector<std::string> names) {
    for (std::string& name : names) name = FoldCase(name);
    return names;
}

// The table the engine makes of the text on an empty database; none when it refuses the text.
std::optional<EngineTable> EngineReads(const std::string& sql) {
    // A new database in memory for each text, so no table is left over from the text before.
    // Referenced tables need not exist, as the engine does not look for them when it makes a
    // table.
    test::PlainSql engine(":memory:");
    if (!engine.Accepts(sql)) return std::nullopt;
    EngineTable table;
    // An AUTOINCREMENT column makes the engine add its own sqlite_sequence table, which the second
    // condition keeps out.
    const std::string name =
        engine.Scalar("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
    table.sql =
        engine.Scalar("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
    const std::string of = "('" + [&] {
        std::string quoted;
        for (char c : name) quoted += c == '\'' ? "''" : std::string(1, c);
        return quoted;
    }() + "')";
    std::vector<std::pair<int, std::string>> primaryKey;
    for (const auto& row :
         engine.Rows("SELECT name, hidden, pk, type FROM pragma_table_xinfo" + of + " ORDER BY cid")) {
        table.columns.push_back(row[0]);
        table.generated.push_back(row[1] == "2" || row[1] == "3");
        table.declaredTypes.push_back(row[3]);
        if (row[2] != "0") primaryKey.emplace_back(std::stoi(row[2]), FoldCase(row[0]));
    }
    // The pk value is the position within the key, not within the table. For PRIMARY KEY (c2, c0)
    // the rows give c0 with 2 and c2 with 1, and sorting by that number restores c2, c0.
    std::sort(primaryKey.begin(), primaryKey.end());
    for (const auto& [order, column] : primaryKey) table.primaryKey.push_back(column);
    std::string id;
    for (const auto& row : engine.Rows("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM "
                                       "pragma_foreign_key_list" +
                                       of + " ORDER BY id, seq")) {
        if (row[0] != id) {
            table.relations.push_back({FoldCase(row[1]), {}, {}, EngineRule(row[4]), EngineRule(row[5])});
            id = row[0];
        }
        table.relations.back().columns.push_back(FoldCase(row[2]));
        if (row[3] != "<null>") table.relations.back().relatedColumns.push_back(FoldCase(row[3]));
    }
    // The engine's numbering need not follow the order of the text, so both sides are sorted
    // before they are compared; LayerRelations does the same.
    std::sort(table.relations.begin(), table.relations.end());
    return table;
}

Relation RelationOf(const KeyDefinition& key) {
    return {FoldCase(key.relatedTable), Folded(key.columns), Folded(key.relatedColumns), key.updateRule,
            key.deleteRule};
}

std::vector<Relation> LayerRelations(const TableDefinition& table) {
    std::vector<Relation> relations;
    for (const KeyDefinition& key : table.Keys()) {
        if (key.type == adKeyForeign) relations.push_back(RelationOf(key));
    }
    std::sort(relations.begin(), relations.end());
    return relations;
}

// What the parser must read as the engine does, said as a difference; empty when they agree.
std::string Disagreement(const TableDefinition& table, const EngineTable& engine) {
    std::vector<std::string> columns, types;
    std::vector<bool> generated;
    for (const ColumnDefinition& column : table.Columns()) {
        columns.push_back(column.name);
        types.push_back(column.declaredType);
        generated.push_back(column.generated);
    }
    // Must come first: once the names are equal the lists have the same length, so the loop below
    // can index both sets of types. The function returns at the first difference, so later ones
    // stay unreported until that is settled.
    if (columns != engine.columns) return "columns differ";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != engine.declaredTypes[i])
            return "the type of " + columns[i] + " is [" + types[i] + "], the engine's [" +
                   engine.declaredTypes[i] + "]";
    }
    if (generated != engine.generated) return "generated columns differ";
    // Stays empty when no key is primary, which is also what the engine's side holds then.
    std::vector<std::string> primaryKey;
    for (const KeyDefinition& key : table.Keys()) {
        if (key.type == adKeyPrimary) primaryKey = Folded(key.columns);
    }
    if (primaryKey != engine.primaryKey) return "primary keys differ";
    if (LayerRelations(table) != engine.relations) return "relations differ";
    return "";
}

// Checks one text and gathers its findings as lines instead of stopping at the first. Call Run
// once, then Findings. Every edit starts from the parsed stored text, apart from the later steps
// of ChangeRules, so one edit's result does not carry into the next.
class Comparison {
  public:
    explicit Comparison(std::string text) : text_(std::move(text)) {}

    // Every finding of one text, each a line.
    std::string Findings() const { return findings_; }

    // False when the engine refuses the text, which is then no case of the comparison.
    bool Run() {
        std::optional<EngineTable> engine = EngineReads(text_);
        if (!engine) return false;
        std::optional<TableDefinition> table = Parsed(engine->sql, "the stored text");
        // The engine accepted this text, so a parser that refuses it is a finding already recorded
        // by Parsed, and the text still counts as a case.
        if (!table) return true;
        Expect(Disagreement(*table, *engine), "the stored text");
        AppendColumn(*table, *engine);
        for (const KeyDefinition& key : table->Keys()) {
            if (key.type == adKeyForeign) RemoveKey(*table, *engine, key);
        }
        AppendKey(*table, *engine);
        // The layer changes the rules and the type only of a text column that is not generated.
        for (const ColumnDefinition& column : table->Columns()) {
            if (AffinityOfType(column.declaredType) == Affinity::Text && !column.generated)
                ChangeRules(*table, *engine, column);
        }
        return true;
    }

  private:
    void Expect(const std::string& difference, const std::string& what) {
        if (!difference.empty()) findings_ += what + ": " + difference + "\n";
    }

    std::optional<TableDefinition> Parsed(const std::string& sql, const std::string& what) {
        try {
            return TableDefinition::Parse(sql);
        } catch (const Error& error) {
            findings_ += what + " is refused: " + error.Description() + "\n  " + sql + "\n";
            return std::nullopt;
        }
    }

    // The engine reads the edited text as the expected table, and so does the parser.
    std::optional<TableDefinition> ExpectRead(const std::string& sql, const EngineTable& expected,
                                              const std::string& what) {
        std::optional<EngineTable> engine = EngineReads(sql);
        if (!engine) {
            findings_ += what + ": the engine refuses the edited text\n  " + sql + "\n";
            return std::nullopt;
        }
        // Types and generated flags are left out here because an edit may change a type, as
        // ChangeRules does, and callers need not update them in expected. They are still checked
        // below, where the parser's reading is compared with the engine's of the same edited text.
        if (engine->columns != expected.columns || engine->primaryKey != expected.primaryKey ||
            engine->relations != expected.relations) {
            findings_ += what + ": the engine reads the edited text otherwise\n  " + sql + "\n";
        }
        std::optional<TableDefinition> table = Parsed(engine->sql, what);
        if (table) Expect(Disagreement(*table, *engine), what);
        return table;
    }

    void ExpectReread(const std::optional<TableDefinition>& reread, const std::string& sql,
                      const std::string& what) {
        // Having no re-read is not a finding. One that is given must carry the edited text exactly
        // and dump the same as a full parse of it.
        if (!reread) return;
        if (reread->Sql() != sql ||
            test::DumpDefinition(*reread) != test::DumpDefinition(TableDefinition::Parse(sql)))
            findings_ += what + ": the re-read differs from a parse of the new text\n  " + sql + "\n";
    }

    void AppendColumn(const TableDefinition& table, const EngineTable& engine) {
        // STRICT tables accept only a short list of type names, and VARCHAR(5) is not among them.
        const std::string column = table.Strict() ? "\"kp_n\" TEXT CHECK (x'' > \"kp_n\")"
                                                  : "\"kp_n\" VARCHAR(5) CHECK (x'' > \"kp_n\")";
        const std::string sql = table.WithColumnAppended(column);
        EngineTable expected = engine;
        expected.columns.push_back("kp_n");
        ExpectRead(sql, expected, "column appended");
        ExpectReread(DefinitionRereads::WithColumnAppended(table, column), sql, "column appended");
    }

    void RemoveKey(const TableDefinition& table, const EngineTable& engine, const KeyDefinition& key) {
        EngineTable expected = engine;
        // Removes one equal entry, not all of them: two foreign keys may read as the same
        // relation, and dropping one must leave the other.
        auto found = std::find(expected.relations.begin(), expected.relations.end(), RelationOf(key));
        if (found != expected.relations.end()) expected.relations.erase(found);
        std::string sql;
        try {
            sql = table.WithKeyRemoved(key);
        } catch (const Error& error) {
            // The layer may refuse an edit, never make a wrong one.
            if (error.Number() == ErrorNumber::OperationNotAllowed) return;
            throw;
        }
        ExpectRead(sql, expected, "relation " + key.name + " removed");
    }

    void AppendKey(const TableDefinition& table, const EngineTable& engine) {
        EngineTable expected = engine;
        // The related columns are empty because the clause names none, and the missing ON UPDATE
        // reads as adRINone. The list is sorted again so that the new relation stands where
        // EngineReads would put it.
        expected.relations.push_back({"kp_p", {FoldCase(engine.columns[0])}, {}, adRINone, adRICascade});
        std::sort(expected.relations.begin(), expected.relations.end());
        ExpectRead(table.WithKeyAppended("CONSTRAINT \"kp_z\" FOREIGN KEY (" + QuoteName(engine.columns[0]) +
                                         ") REFERENCES \"kp_p\" ON DELETE CASCADE"),
                   expected, "relation appended");
    }

    // The rules of a new text column, then every rule removed but the zero-length one, with the
    // type replaced as a widening replaces it; each read back as set.
    void ChangeRules(const TableDefinition& table, const EngineTable& engine,
                     const ColumnDefinition& column) {
        const std::string what = "rules of " + column.name;
        std::string sql = table.WithEdits(RuleEdits(column, NewTextColumnRules(7, false)));
        // Expected is the unedited table: new rules must leave columns, primary key and relations
        // as they were.
        std::optional<TableDefinition> ruled = ExpectRead(sql, engine, what + " set");
        if (!ruled) return;
        // Taken from the re-parsed table because its spans and type positions refer to the edited
        // text. The edits below must therefore be applied to ruled; against table's text they
        // would cut in the wrong places.
        const ColumnDefinition& changed = *ruled->FindColumn(column.name);
        if (!SameRules(ReadColumnRules(changed), NewTextColumnRules(7, false)))
            findings_ += what + " set: the rules read back differ\n  " + sql + "\n";
        for (const CheckClause& check : changed.checks) {
            // Each check is cut out of the same ruled text by itself, so the removals do not add
            // up.
            const std::string without = ruled->WithEdits({{check.span.lead, check.span.end, ""}});
            ExpectReread(DefinitionRereads::WithoutCheck(*ruled, check), without, what + ", one removed");
        }
        const ColumnRules relaxed{false, std::nullopt, true};
        std::vector<TextEdit> edits = RuleEdits(changed, relaxed);
        // The type goes into the same WithEdits call as the rules, since its positions too are
        // those of ruled's text. A STRICT table keeps its type because the engine would refuse
        // VARCHAR(9) there.
        if (!table.Strict()) edits.push_back({changed.typeBegin, changed.typeEnd, "VARCHAR(9)"});
        sql = ruled->WithEdits(edits);
        std::optional<TableDefinition> relaxedTable = ExpectRead(sql, engine, what + " relaxed");
        if (relaxedTable && !SameRules(ReadColumnRules(*relaxedTable->FindColumn(column.name)), relaxed))
            findings_ += what + " relaxed: the rules read back differ\n  " + sql + "\n";
    }

    static bool SameRules(const ColumnRules& a, const ColumnRules& b) {
        return a.textOnly == b.textOnly && a.maxLength == b.maxLength &&
               a.refusesZeroLength == b.refusesZeroLength;
    }

    std::string text_;
    std::string findings_;
};

std::uint64_t Setting(const char* name, std::uint64_t byDefault) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives the default. A value that does not start with a number
    // makes std::stoull throw, which fails the test.
    return value && *value ? std::stoull(value) : byDefault;
}

// Runs consecutive seeds, so a failing text can be run alone by setting KP_DEFINITION_SEED to its
// seed and KP_DEFINITION_TEXTS to 1. Refused texts are passed over but lower the accepted count,
// which must exceed half: at least 151 of 300.
TEST(GeneratedDefinitionsTest, ReadAndEditAsTheEngineReadsThem) {
    const std::uint64_t first = Setting("KP_DEFINITION_SEED", 1);
    const std::uint64_t texts = Setting("KP_DEFINITION_TEXTS", 300);
    std::uint64_t accepted = 0, failed = 0;
    // Stops after ten failing texts, so that one fault common to many of them does not flood the
    // output.
    for (std::uint64_t seed = first; seed < first + texts && failed < 10; ++seed) {
        const std::string text = DefinitionGenerator(seed).Table();
        Comparison comparison(text);
        if (comparison.Run()) ++accepted;
        if (!comparison.Findings().empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ": " << text << "\n" << comparison.Findings();
        }
    }
    // A generator whose texts the engine mostly refuses would prove little.
    EXPECT_GT(accepted, texts / 2) << accepted << " of " << texts << " texts accepted by the engine";
    std::cout << accepted << " of " << texts << " generated texts accepted by the engine\n";
}

}  // namespace
}  // namespace kp::ado
