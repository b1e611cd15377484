// The definition parser against stored texts written by hand: each edit must touch only its own
// part of the text, whatever the text holds around it, and a text that is not exactly one
// CREATE TABLE statement is refused.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ado/ColumnRules.h"
#include "ado/DefinitionRereads.h"
#include "ado/TableDefinition.h"
#include "platform/Error.h"
#include "tests/ado/DefinitionDump.h"
#include "tests/support/CaseName.h"

namespace kp::ado {
namespace {

using test::PrintTo;

using Edit = std::function<std::string(const TableDefinition&)>;

// One row of the first table: Parse reads stored, edit runs on the result, and the text it returns
// must equal expected exactly. Where expected is none, Parse itself must raise, so edit is not
// called.
struct DefinitionCase {
    std::string name;
    // A string with its own length, so a text may hold a NUL: TextAfterANul passes 41 characters,
    // 26 of definition, the NUL, and 14 of a second statement that a reader stopping at the NUL
    // would miss.
    std::string stored;
    Edit edit;
    // The edited text; none when the stored text must be refused.
    std::optional<std::string> expected;
};

// Takes the name without its quotes: k) finds CONSTRAINT "k)". A key without a name is found under
// the table it refers to followed by its own table's name, so in table t a REFERENCES q is removed
// as qt and a REFERENCES fp as fpt.
Edit RemoveKey(std::string key) {
    // Captured by value, because the lambda is kept in a case table and runs long after this
    // function has returned. The stored text must have a key of that name.
    return [key](const TableDefinition& table) { return table.WithKeyRemoved(*table.FindKey(key)); };
}

// The column goes after the last column and before the first table constraint, as a column behind
// a constraint is refused. After c AS (a + 1) and ahead of PRIMARY KEY (a), for instance, and the
// separating comma comes from WithColumnAppended, not from the argument.
Edit AppendColumn(std::string column) {
    return [column](const TableDefinition& table) { return table.WithColumnAppended(column); };
}

// The key goes last inside the parentheses, ahead of the table options: in
// KeyAppendedAfterEverything it follows CHECK (a > 0) and stays before the parenthesis that closes
// the list, with WITHOUT ROWID, STRICT untouched behind it.
Edit AppendKey(std::string key) {
    return [key](const TableDefinition& table) { return table.WithKeyAppended(key); };
}

// The column's rules made the given ones, with its type replaced when one is given.
Edit SetRules(std::string column, ColumnRules rules, std::string type = "") {
    return [=](const TableDefinition& table) {
        const ColumnDefinition& definition = *table.FindColumn(column);
        // The values of ColumnRules stand, in order, for the x'' > column check, the length limit
        // and the refusal of empty text. With {true, 30, false} kRuled loses just its last clause,
        // and with {false, nullopt, false} a column keeps none of the three, even one that was
        // given a constraint name.
        std::vector<TextEdit> edits = RuleEdits(definition, rules);
        // The type stands ahead of the rules in the text, yet its edit is added last, so WithEdits
        // must not depend on the order of the list. Only the type's own stretch is replaced: TEXT
        // COLLATE NOCASE becomes VARCHAR(30) COLLATE NOCASE.
        if (!type.empty()) edits.push_back({definition.typeBegin, definition.typeEnd, type});
        return table.WithEdits(edits);
    };
}

Edit Unchanged() {
    return [](const TableDefinition& table) { return table.Sql(); };
}

// Three keys, so that the first, the middle and the last can be removed in turn. One comma must go
// with the key each time: without k3 the list closes right after q (y).
const std::string kThreeKeys =
    "CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT k1 FOREIGN KEY (a) REFERENCES p (x), CONSTRAINT k2 "
    "FOREIGN "
    "KEY (b) REFERENCES q (y), CONSTRAINT k3 FOREIGN KEY (a, b) REFERENCES r)";

// The clauses rest on how SQLite compares values. A blob sorts above text and numbers, so x'' >
// value refuses blobs, while NULL passes because a CHECK fails only on a false result. Thirty
// letters of two bytes each make 60 bytes and fail the first half of the length clause, but substr
// then returns the whole text and the value is accepted. COLLATE BINARY keeps the column's own
// collation out of that comparison.
const std::string kRuled =
    "CREATE TABLE \"DOC\" (\"Titolo\" VARCHAR(30) NOT NULL CHECK (x'' > \"Titolo\") CHECK "
    "(length(CAST(\"Titolo\" AS BLOB)) <= 30 OR substr(\"Titolo\", 1, 30) = \"Titolo\" COLLATE BINARY) "
    "CHECK "
    "(CAST(\"Titolo\" AS BLOB) <> x''), n INTEGER)";

// The strings above must stay ahead of this table: objects of one source file are built in order,
// and the rows copy them. Parentheses and commas inside quoted names, strings and comments must
// not count as structure. A comment between a removed reference and the column's next clause goes
// with the reference (RelationBeforeATypesComment), while one between a removed table key and the
// closing parenthesis stays (CommentsBetweenItems).
const DefinitionCase kCases[] = {
    {"FirstKeyRemoved", kThreeKeys, RemoveKey("k1"),
     "CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT k2 FOREIGN KEY (b) REFERENCES q (y), CONSTRAINT k3 "
     "FOREIGN KEY (a, b) REFERENCES r)"},
    {"MiddleKeyRemoved", kThreeKeys, RemoveKey("k2"),
     "CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT k1 FOREIGN KEY (a) REFERENCES p (x), CONSTRAINT k3 "
     "FOREIGN KEY (a, b) REFERENCES r)"},
    {"LastKeyRemoved", kThreeKeys, RemoveKey("k3"),
     "CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT k1 FOREIGN KEY (a) REFERENCES p (x), CONSTRAINT k2 "
     "FOREIGN KEY (b) REFERENCES q (y))"},
    {"CommentsBetweenItems",
     "CREATE TABLE t (a INTEGER /* la chiave, (prima) */, -- b viene dopo, )\n b INTEGER, CONSTRAINT k "
     "FOREIGN "
     "KEY (b) REFERENCES p /* fine */)",
     RemoveKey("k"),
     "CREATE TABLE t (a INTEGER /* la chiave, (prima) */, -- b viene dopo, )\n b INTEGER /* fine */)"},
    {"ParenthesisInQuotedNames",
     "CREATE TABLE \"t)\" (\"a)\" INTEGER, [b)] VARCHAR(10), `c,` TEXT, CONSTRAINT \"k)\" FOREIGN KEY "
     "(\"a)\") "
     "REFERENCES \"p)\" (\"x)\"))",
     RemoveKey("k)"), "CREATE TABLE \"t)\" (\"a)\" INTEGER, [b)] VARCHAR(10), `c,` TEXT)"},
    {"NestedParentheses",
     "CREATE TABLE t (a INTEGER DEFAULT ((1 + 2) * 3) CHECK (a IN (1, (2), 3)), b INTEGER, CONSTRAINT k "
     "FOREIGN "
     "KEY (b) REFERENCES p)",
     AppendColumn("\"TS\" DATETIME"),
     "CREATE TABLE t (a INTEGER DEFAULT ((1 + 2) * 3) CHECK (a IN (1, (2), 3)), b INTEGER, \"TS\" DATETIME, "
     "CONSTRAINT k FOREIGN KEY (b) REFERENCES p)"},
    {"ChecksAroundTheKey",
     "CREATE TABLE t (a INTEGER, CHECK (a > 0), CONSTRAINT k FOREIGN KEY (a) REFERENCES p, CONSTRAINT c "
     "CHECK "
     "(a < 9))",
     RemoveKey("k"), "CREATE TABLE t (a INTEGER, CHECK (a > 0), CONSTRAINT c CHECK (a < 9))"},
    {"KeyBeforeTheChecks",
     "CREATE TABLE t (a INTEGER, CONSTRAINT k FOREIGN KEY (a) REFERENCES p, CHECK (a > 0))", RemoveKey("k"),
     "CREATE TABLE t (a INTEGER, CHECK (a > 0))"},
    {"ConstraintsWithoutCommas",
     "CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a) CONSTRAINT k FOREIGN KEY (b) REFERENCES p UNIQUE "
     "(b))",
     RemoveKey("k"), "CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a) UNIQUE (b))"},
    {"KeyThatTheNextConstraintFollowsWithoutAComma",
     "CREATE TABLE t (id INTEGER, r INTEGER, FOREIGN KEY (r) REFERENCES fp PRIMARY KEY (id))",
     RemoveKey("fpt"), "CREATE TABLE t (id INTEGER, r INTEGER, PRIMARY KEY (id))"},
    {"ReferenceOfAColumn",
     "CREATE TABLE t (a INTEGER CONSTRAINT k REFERENCES p (x) ON DELETE SET NULL NOT NULL, b INTEGER "
     "REFERENCES "
     "q)",
     RemoveKey("k"), "CREATE TABLE t (a INTEGER NOT NULL, b INTEGER REFERENCES q)"},
    {"UnnamedReferenceOfTheLastColumn",
     "CREATE TABLE t (a INTEGER REFERENCES p (x) DEFERRABLE INITIALLY DEFERRED, b INTEGER CHECK (b <> 0) "
     "REFERENCES q MATCH FULL)",
     RemoveKey("qt"),
     "CREATE TABLE t (a INTEGER REFERENCES p (x) DEFERRABLE INITIALLY DEFERRED, b INTEGER CHECK (b <> 0))"},
    {"NamesStandingAlone",
     "CREATE TABLE t (a INTEGER CONSTRAINT x CONSTRAINT k REFERENCES p CONSTRAINT y, b INTEGER)",
     RemoveKey("k"), "CREATE TABLE t (a INTEGER CONSTRAINT x CONSTRAINT y, b INTEGER)"},
    {"ReferencesInsideACheck",
     "CREATE TABLE t (a TEXT CHECK (a <> 'REFERENCES p'), CONSTRAINT k FOREIGN KEY (a) REFERENCES p)",
     RemoveKey("k"), "CREATE TABLE t (a TEXT CHECK (a <> 'REFERENCES p'))"},
    {"KeyAppendedAfterEverything", "CREATE TABLE t (a INTEGER, CHECK (a > 0)) WITHOUT ROWID, STRICT",
     AppendKey("CONSTRAINT k FOREIGN KEY (a) REFERENCES p"),
     "CREATE TABLE t (a INTEGER, CHECK (a > 0), CONSTRAINT k FOREIGN KEY (a) REFERENCES p) WITHOUT ROWID, "
     "STRICT"},
    {"ColumnAppendedAfterGeneratedOnes",
     "CREATE TABLE t (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED, c AS (a + 1), PRIMARY KEY "
     "(a))",
     AppendColumn("\"TS\" DATETIME"),
     "CREATE TABLE t (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED, c AS (a + 1), \"TS\" "
     "DATETIME, "
     "PRIMARY KEY (a))"},
    {"RulesOfTheLastColumnAndTheKeyAfterIt", "CREATE TABLE t (n INTEGER, a VARCHAR(5), PRIMARY KEY (n))",
     [](const TableDefinition& table) {
         // Only the refusal of empty text is asked for, so one CHECK is inserted after VARCHAR(5),
         // the very spot where the key's deleted stretch begins. Both edits meet at that position
         // and both must take effect.
         std::vector<TextEdit> edits = RuleEdits(*table.FindColumn("a"), {false, std::nullopt, true});
         // Keys() lists the primary key too, here the only one. Its stretch starts at lead, which
         // takes in the comma before it; deleting just the key's words would leave that comma
         // ahead of the closing parenthesis.
         edits.push_back({table.Keys()[0].span.lead, table.Keys()[0].span.end, ""});
         return table.WithEdits(edits);
     },
     "CREATE TABLE t (n INTEGER, a VARCHAR(5) CHECK (CAST(\"a\" AS BLOB) <> x''))"},
    {"ZeroLengthAllowed", kRuled, SetRules("Titolo", {true, 30, false}),
     "CREATE TABLE \"DOC\" (\"Titolo\" VARCHAR(30) NOT NULL CHECK (x'' > \"Titolo\") CHECK "
     "(length(CAST(\"Titolo\" AS BLOB)) <= 30 OR substr(\"Titolo\", 1, 30) = \"Titolo\" COLLATE BINARY), n "
     "INTEGER)"},
    {"Widened", kRuled, SetRules("titolo", {true, 100, true}, "VARCHAR(100)"),
     "CREATE TABLE \"DOC\" (\"Titolo\" VARCHAR(100) NOT NULL CHECK (x'' > \"Titolo\") CHECK "
     "(length(CAST(\"Titolo\" AS BLOB)) <= 100 OR substr(\"Titolo\", 1, 100) = \"Titolo\" COLLATE BINARY) "
     "CHECK (CAST(\"Titolo\" AS BLOB) <> x''), n INTEGER)"},
    {"RulesGivenToAColumnMadeElsewhere",
     "CREATE TABLE t (nome TEXT COLLATE NOCASE /* nessuna regola */, CONSTRAINT r CHECK (x'' > nome))",
     SetRules("nome", {true, 30, true}, "VARCHAR(30)"),
     "CREATE TABLE t (nome VARCHAR(30) COLLATE NOCASE CHECK (x'' > \"nome\") CHECK (length(CAST(\"nome\" AS "
     "BLOB)) "
     "<= 30 OR substr(\"nome\", 1, 30) = \"nome\" COLLATE BINARY) CHECK (CAST(\"nome\" AS BLOB) <> x'') "
     "/* "
     "nessuna regola */, CONSTRAINT r CHECK (x'' > nome))"},
    {"RuleAfterARename",
     "CREATE TABLE t (\"Nuovo\" VARCHAR(5) CHECK (x'' > \"Vecchio\") CHECK (CAST(\"Nuovo\" AS BLOB) <> x''))",
     SetRules("Nuovo", {true, 5, false}),
     "CREATE TABLE t (\"Nuovo\" VARCHAR(5) CHECK (x'' > \"Vecchio\") CHECK (x'' > \"Nuovo\") CHECK "
     "(length(CAST(\"Nuovo\" AS BLOB)) <= 5 OR substr(\"Nuovo\", 1, 5) = \"Nuovo\" COLLATE BINARY))"},
    {"NamedRuleIsARule", "CREATE TABLE t (a VARCHAR(5) CONSTRAINT mia CHECK (CAST(a AS BLOB) <> x''), b INT)",
     SetRules("a", {false, std::nullopt, false}), "CREATE TABLE t (a VARCHAR(5), b INT)"},
    {"RuleBeforeANameStandingAlone", "CREATE TABLE t (a INT, b VARCHAR(5) CONSTRAINT c1 CONSTRAINT c2)",
     SetRules("b", {true, 5, true}),
     "CREATE TABLE t (a INT, b VARCHAR(5) CHECK (x'' > \"b\") CHECK (length(CAST(\"b\" AS BLOB)) <= 5 OR "
     "substr(\"b\", 1, 5) = \"b\" COLLATE BINARY) CHECK (CAST(\"b\" AS BLOB) <> x'') CONSTRAINT c1 "
     "CONSTRAINT c2)"},
    {"StatementsAfterTheDefinition", "CREATE TABLE t (a INTEGER); DROP TABLE p", Unchanged(), std::nullopt},
    {"CommentThenStatement", "CREATE TABLE t (a INTEGER) /* fine */ ATTACH 'x' AS y", Unchanged(),
     std::nullopt},
    {"TextAfterANul", std::string("CREATE TABLE t (a INTEGER)\0; DROP TABLE p", 41), Unchanged(),
     std::nullopt},
    {"TableFromAQuery", "CREATE TABLE t AS SELECT 1 AS a", Unchanged(), std::nullopt},
    {"ColumnAfterTheConstraints", "CREATE TABLE t (a INTEGER, PRIMARY KEY (a), b INTEGER)", Unchanged(),
     std::nullopt},
    {"UnknownColumnClause", "CREATE TABLE t (a TEXT(50) WITH COMPRESSION)", Unchanged(), std::nullopt},
    {"ClausesTheEngineReadsAndIgnores",
     "CREATE TABLE t (a INTEGER REFERENCES p ON INSERT CASCADE NOT DEFERRABLE, b INT DEFERRABLE, CHECK (a > "
     "0) ON "
     "CONFLICT FAIL CONSTRAINT alone, PRIMARY KEY (a AUTOINCREMENT))",
     RemoveKey("pt"),
     "CREATE TABLE t (a INTEGER, b INT DEFERRABLE, CHECK (a > 0) ON CONFLICT FAIL CONSTRAINT alone, PRIMARY "
     "KEY (a "
     "AUTOINCREMENT))"},
    {"RelationBeforeATypesComment", "CREATE TABLE t (a INT REFERENCES p /* int */ NOT NULL)", RemoveKey("pt"),
     "CREATE TABLE t (a INT NOT NULL)"},
    {"NumberTheEngineDoesNotRecognize", "CREATE TABLE t (a REAL DEFAULT 1e)", Unchanged(), std::nullopt},
    {"SignedName", "CREATE TABLE t (a REAL DEFAULT -TRUE)", Unchanged(), std::nullopt},
    {"SignedLiterals", "CREATE TABLE t (a DEFAULT -x'00', b DEFAULT +'x', c DEFAULT -NULL, d TEXT(+5))",
     AppendColumn("e DEFAULT .5e+3"),
     "CREATE TABLE t (a DEFAULT -x'00', b DEFAULT +'x', c DEFAULT -NULL, d TEXT(+5), e DEFAULT .5e+3)"},
};

class TableDefinitionTest : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(TableDefinitionTest, EditsOnlyItsOwnPartOrRefusesTheText) {
    const DefinitionCase& definition = GetParam();
    if (!definition.expected) {
        EXPECT_THROW(TableDefinition::Parse(definition.stored), Error);
        return;
    }
    EXPECT_EQ(definition.edit(TableDefinition::Parse(definition.stored)), *definition.expected);
}

INSTANTIATE_TEST_SUITE_P(Definitions, TableDefinitionTest, ::testing::ValuesIn(kCases), test::CaseName());

using ReadEdit = std::function<std::optional<TableDefinition>(const TableDefinition&)>;

// The new column goes right behind the last column's own text: in ColumnAfterBlanks it lands
// before the blank and line break that precede the comma. A comment at that spot, or a REFERENCES
// clause in the new column, gives none.
ReadEdit ReadAppended(std::string column) {
    return [column](const TableDefinition& table) {
        return DefinitionRereads::WithColumnAppended(table, column);
    };
}

// The column's zero-length rule, its last CHECK clause, removed.
ReadEdit ReadWithoutLastCheck(std::string column) {
    // The check is taken by its place, whatever it tests: for KEY of kTwoRuled it is x'' > "KEY",
    // for Titolo the refusal of empty text. The column must have at least one CHECK, as back()
    // needs an element.
    return [column](const TableDefinition& table) {
        return DefinitionRereads::WithoutCheck(table, table.FindColumn(column)->checks.back());
    };
}

// Unlike in DefinitionCase, the edit gives a table already read, and none is a valid answer rather
// than an error. RuleRightBeforeAWord expects none: cutting the clause out of TEXT CHECK (...)NOT
// NULL would run TEXT and NOT together.
struct ReadEditCase {
    std::string name;
    std::string stored;
    ReadEdit edit;
    // The new text; none when only a new parse of it may read it.
    std::optional<std::string> expected;
};

// Each column ends in a CHECK and has something behind it, so removing one shifts the rest of the
// text: when Titolo loses its last rule, Note and k stand at earlier positions than in the stored
// text.
const std::string kTwoRuled =
    "CREATE TABLE \"DOC\" (\"KEY\" VARCHAR(20) NOT NULL PRIMARY KEY CHECK (x'' > \"KEY\"), \"Titolo\" "
    "VARCHAR(30) CHECK (x'' > \"Titolo\") CHECK (CAST(\"Titolo\" AS BLOB) <> x''), \"Note\" VARCHAR(9) CHECK "
    "(CAST(\"Note\" AS BLOB) <> x''), CONSTRAINT k FOREIGN KEY (\"Note\") REFERENCES p (x))";

const ReadEditCase kReadEditCases[] = {
    {"RuleOfAMiddleColumn", kTwoRuled, ReadWithoutLastCheck("Titolo"),
     "CREATE TABLE \"DOC\" (\"KEY\" VARCHAR(20) NOT NULL PRIMARY KEY CHECK (x'' > \"KEY\"), \"Titolo\" "
     "VARCHAR(30) CHECK (x'' > \"Titolo\"), \"Note\" VARCHAR(9) CHECK (CAST(\"Note\" AS BLOB) <> x''), "
     "CONSTRAINT k FOREIGN KEY (\"Note\") REFERENCES p (x))"},
    {"RuleBeforeATableConstraint", kTwoRuled, ReadWithoutLastCheck("Note"),
     "CREATE TABLE \"DOC\" (\"KEY\" VARCHAR(20) NOT NULL PRIMARY KEY CHECK (x'' > \"KEY\"), \"Titolo\" "
     "VARCHAR(30) CHECK (x'' > \"Titolo\") CHECK (CAST(\"Titolo\" AS BLOB) <> x''), \"Note\" VARCHAR(9), "
     "CONSTRAINT k FOREIGN KEY (\"Note\") REFERENCES p (x))"},
    {"RuleAfterAColumnKey", kTwoRuled, ReadWithoutLastCheck("KEY"),
     "CREATE TABLE \"DOC\" (\"KEY\" VARCHAR(20) NOT NULL PRIMARY KEY, \"Titolo\" VARCHAR(30) CHECK (x'' > "
     "\"Titolo\") CHECK (CAST(\"Titolo\" AS BLOB) <> x''), \"Note\" VARCHAR(9) CHECK (CAST(\"Note\" AS BLOB) "
     "<> x''), CONSTRAINT k FOREIGN KEY (\"Note\") REFERENCES p (x))"},
    {"RuleRightBeforeTheEnd", "CREATE TABLE t (a TEXT CHECK (CAST(\"a\" AS BLOB) <> x''))",
     ReadWithoutLastCheck("a"), "CREATE TABLE t (a TEXT)"},
    {"RuleBeforeAnotherClause", "CREATE TABLE t (a TEXT CHECK (CAST(\"a\" AS BLOB) <> x'') NOT NULL, b INT)",
     ReadWithoutLastCheck("a"), "CREATE TABLE t (a TEXT NOT NULL, b INT)"},
    {"RuleRightBeforeAWord", "CREATE TABLE t (a TEXT CHECK (CAST(\"a\" AS BLOB) <> x'')NOT NULL)",
     ReadWithoutLastCheck("a"), std::nullopt},
    {"ColumnBeforeATableConstraint", kTwoRuled, ReadAppended("\"TS\" DATETIME"),
     "CREATE TABLE \"DOC\" (\"KEY\" VARCHAR(20) NOT NULL PRIMARY KEY CHECK (x'' > \"KEY\"), \"Titolo\" "
     "VARCHAR(30) CHECK (x'' > \"Titolo\") CHECK (CAST(\"Titolo\" AS BLOB) <> x''), \"Note\" VARCHAR(9) "
     "CHECK "
     "(CAST(\"Note\" AS BLOB) <> x''), \"TS\" DATETIME, CONSTRAINT k FOREIGN KEY (\"Note\") REFERENCES p "
     "(x))"},
    {"ColumnRightBeforeTheEnd", "CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID",
     ReadAppended("\"n\" VARCHAR(5) CHECK (x'' > \"n\")"),
     "CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT, \"n\" VARCHAR(5) CHECK (x'' > \"n\")) WITHOUT ROWID"},
    {"ColumnAfterBlanks", "CREATE TABLE t (a INTEGER \n, PRIMARY KEY (a))", ReadAppended("b INTEGER"),
     "CREATE TABLE t (a INTEGER, b INTEGER \n, PRIMARY KEY (a))"},
    {"ColumnAfterOneWithoutAType", "CREATE TABLE o.T (a)", ReadAppended("b INTEGER"),
     "CREATE TABLE o.T (a, b INTEGER)"},
    {"ColumnBeforeAComment", "CREATE TABLE t (a INTEGER/* fine */)", ReadAppended("b INTEGER"), std::nullopt},
    {"ColumnThatIsAKey", "CREATE TABLE t (a INTEGER)", ReadAppended("b INTEGER REFERENCES p (x)"),
     std::nullopt},
};

class ReadEditTest : public ::testing::TestWithParam<ReadEditCase> {};

TEST_P(ReadEditTest, ReadsTheNewTextAsAParseOfItOrLeavesItToOne) {
    const ReadEditCase& edit = GetParam();
    // The parsed table is a temporary that ends with this statement, so the definition handed back
    // must not refer to it.
    const std::optional<TableDefinition> read = edit.edit(TableDefinition::Parse(edit.stored));
    // An ASSERT, since the lines below dereference both values. Once the two agree, testing read
    // alone covers expected as well.
    ASSERT_EQ(read.has_value(), edit.expected.has_value());
    if (!read) return;
    EXPECT_EQ(read->Sql(), *edit.expected);
    // The text can be right while what was recorded about its parts is not, so the reread table
    // must also give the same dump as a fresh parse of the expected text.
    EXPECT_EQ(test::DumpDefinition(*read), test::DumpDefinition(TableDefinition::Parse(*edit.expected)));
}

INSTANTIATE_TEST_SUITE_P(Definitions, ReadEditTest, ::testing::ValuesIn(kReadEditCases), test::CaseName());

}  // namespace
}  // namespace kp::ado
