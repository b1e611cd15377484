/*
 * Reads the text of a CREATE TABLE statement into columns, keys and column checks, and makes
 * changed texts from it by cutting and inserting at remembered places. A cursor over the tokens is
 * passed from one reading function to the next; each takes the tokens of its own part and leaves
 * the cursor on the first token it doesn't understand, so the order of the calls is the grammar.
 * Places are half-open offsets into the stored text, so whatever replaces that text must move them
 * too. Methods giving a string leave the definition as it was, while those giving a new definition
 * shift the places of a copy instead of parsing the whole text again. Text that doesn't fit the
 * grammar raises an error. Around this stand the mappings between type names, ADO types and
 * affinities, and a reader for ALTER COLUMN.
 */
#include "ado/TableDefinition.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

struct TypeName {
    const char* name;
    DataTypeEnum type;
};

// Several names lead to one type, so the way back needs a choice, which StoredTypeName makes. Each
// name it gives must be listed here with the same type, or a column written by it would be read
// back as something else.
constexpr std::array kTypeNames{
    TypeName{"VARCHAR", adVarWChar},
    TypeName{"TEXT", adVarWChar},
    TypeName{"CHAR", adVarWChar},
    TypeName{"NVARCHAR", adVarWChar},
    TypeName{"LONGTEXT", adLongVarWChar},
    TypeName{"MEMO", adLongVarWChar},
    TypeName{"DATETIME", adDate},
    TypeName{"DATE", adDate},
    TypeName{"INTEGER", adInteger},
    TypeName{"LONG", adInteger},
    TypeName{"INT", adInteger},
    TypeName{"COUNTER", adInteger},
    TypeName{"AUTOINCREMENT", adInteger},
    TypeName{"SMALLINT", adSmallInt},
    TypeName{"SHORT", adSmallInt},
    TypeName{"BYTE", adUnsignedTinyInt},
    TypeName{"TINYINT", adUnsignedTinyInt},
    TypeName{"BIT", adBoolean},
    TypeName{"YESNO", adBoolean},
    TypeName{"LOGICAL", adBoolean},
    TypeName{"DOUBLE", adDouble},
    TypeName{"FLOAT", adDouble},
    TypeName{"NUMBER", adDouble},
    // Jet's REAL is the four-byte Single.
    TypeName{"REAL", adSingle},
    TypeName{"SINGLE", adSingle},
    TypeName{"CURRENCY", adCurrency},
    TypeName{"MONEY", adCurrency},
    TypeName{"DECIMAL", adNumeric},
    TypeName{"NUMERIC", adNumeric},
    TypeName{"DECIMAL_TEXT", adNumeric},
    TypeName{"GUID", adGUID},
    TypeName{"UNIQUEIDENTIFIER", adGUID},
    TypeName{"BINARY", adVarBinary},
    TypeName{"VARBINARY", adVarBinary},
    TypeName{"LONGBINARY", adLongVarBinary},
    TypeName{"OLEOBJECT", adLongVarBinary},
    TypeName{"IMAGE", adLongVarBinary},
};

// The text itself is not repeated: a stored one may be long, and whoever reports the error
// names the table or the statement.
[[noreturn]] void RaiseUnreadable(const std::string& why) {
    throw Error(ErrorNumber::InvalidArgument, "definizione di tabella non valida (" + why + ")");
}

// Walks the tokens of one CREATE TABLE text.
class Parser {
  public:
    // Keeps only a view of the text, which must therefore outlive the parser; the tokens are its
    // own.
    explicit Parser(std::string_view sql) : sql_(sql), tokens_(TokenizeSql(sql)) {}

    bool AtEnd() const { return pos_ >= tokens_.size(); }
    // Raises at the end of the text, which is what stops Next, NextBegin and the loops built on
    // them from running past the last token.
    const SqlToken& Peek() const {
        if (AtEnd()) RaiseUnreadable("fine inattesa");
        return tokens_[pos_];
    }
    // Unlike Peek, this and PeekSymbol answer false at the end of the text, so optional parts can
    // be tested for without checking AtEnd first.
    bool PeekIs(std::string_view keyword, std::size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() && tokens_[pos_ + ahead].Is(keyword);
    }
    bool PeekSymbol(char symbol) const { return !AtEnd() && tokens_[pos_].IsSymbol(symbol); }
    // The reference stays good after the cursor moves on, because the token list isn't changed
    // once the parser is built.
    const SqlToken& Next() {
        const SqlToken& token = Peek();
        ++pos_;
        return token;
    }
    bool Accept(std::string_view keyword) {
        if (!PeekIs(keyword)) return false;
        ++pos_;
        return true;
    }
    bool AcceptSymbol(char symbol) {
        if (!PeekSymbol(symbol)) return false;
        ++pos_;
        return true;
    }
    void Expect(std::string_view keyword) {
        if (!Accept(keyword)) RaiseUnreadable("attesa la parola " + std::string(keyword));
    }
    void ExpectSymbol(char symbol) {
        if (!AcceptSymbol(symbol)) RaiseUnreadable(std::string("atteso '") + symbol + "'");
    }
    // A text in string quotes also passes as a name, so a column written as 'a' is read like one
    // written as a.
    bool PeekName() const {
        return !AtEnd() && (tokens_[pos_].IsName() || tokens_[pos_].kind == SqlToken::Kind::String);
    }
    std::string ExpectName() {
        if (!PeekName()) RaiseUnreadable("atteso un nome");
        return Next().value;
    }
    // (name [COLLATE name] [ASC|DESC], ...)
    std::vector<std::string> NameList() {
        // Only the names are kept; collation and direction are read past. An empty list raises,
        // since a name is asked for before the first comma is looked for.
        std::vector<std::string> names;
        ExpectSymbol('(');
        do {
            names.push_back(ExpectName());
            if (Accept("COLLATE")) ExpectName();
            if (!Accept("ASC")) Accept("DESC");
        } while (AcceptSymbol(','));
        ExpectSymbol(')');
        return names;
    }
    // A balanced parenthesised group; gives where its inside begins and ends.
    std::pair<std::size_t, std::size_t> Group() {
        ExpectSymbol('(');
        // The opening parenthesis has just been taken, so its end is where the inside begins. For
        // "(10, 2)" standing at place 5 the result is 6 and 11, which cuts out "10, 2".
        std::size_t begin = LastEnd();
        int depth = 1;
        while (true) {
            // A group that is never closed ends here, with the error Next raises at the end of the
            // text.
            const SqlToken& token = Next();
            if (token.IsSymbol('(')) ++depth;
            if (token.IsSymbol(')') && --depth == 0) return {begin, token.begin};
        }
    }
    std::size_t LastEnd() const { return pos_ == 0 ? 0 : tokens_[pos_ - 1].end; }
    std::size_t NextBegin() const { return Peek().begin; }
    std::string_view Text(std::size_t begin, std::size_t end) const {
        return sql_.substr(begin, end - begin);
    }
    std::size_t Position() const { return pos_; }
    // Copies the tokens from the first index up to, not including, the second. These are token
    // indexes as Position gives them, not places in the text.
    std::vector<SqlToken> Tokens(std::size_t from, std::size_t to) const {
        return {tokens_.begin() + static_cast<std::ptrdiff_t>(from),
                tokens_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

  private:
    std::string_view sql_;
    std::vector<SqlToken> tokens_;
    std::size_t pos_ = 0;
};

// Asked before an item is read as a column, so an item starting with one of these words is taken
// as a constraint and not as a column of that name.
bool StartsTableConstraint(const Parser& p) {
    return p.PeekIs("CONSTRAINT") || p.PeekIs("PRIMARY") || p.PeekIs("UNIQUE") || p.PeekIs("CHECK") ||
           p.PeekIs("FOREIGN");
}

// Also marks where a type name stops: in "a VARCHAR NOT NULL" the word NOT would otherwise be
// taken as a second word of the type.
bool StartsColumnConstraint(const Parser& p) {
    for (const char* keyword : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT",
                                "COLLATE", "REFERENCES", "GENERATED", "AS"}) {
        if (p.PeekIs(keyword)) return true;
    }
    return false;
}

// False at the end of the text too, so a loop waiting for the end of an item goes on to read
// another token and gets the error for an unfinished text.
bool EndsItem(const Parser& p) {
    return p.PeekSymbol(',') || p.PeekSymbol(')');
}

// ON CONFLICT ROLLBACK|ABORT|FAIL|IGNORE|REPLACE, when present.
void SkipConflictClause(Parser& p) {
    if (!p.PeekIs("ON")) return;
    p.Next();
    p.Expect("CONFLICT");
    for (const char* resolution : {"ROLLBACK", "ABORT", "FAIL", "IGNORE", "REPLACE"}) {
        if (p.Accept(resolution)) return;
    }
    RaiseUnreadable("clausola ON CONFLICT sconosciuta");
}

// NO ACTION and RESTRICT both come out as adRINone, so the rule alone doesn't tell which of them
// was written.
RuleEnum ReadRule(Parser& p) {
    if (p.Accept("CASCADE")) return adRICascade;
    if (p.Accept("SET")) {
        if (p.Accept("NULL")) return adRISetNull;
        p.Expect("DEFAULT");
        return adRISetDefault;
    }
    if (p.Accept("NO")) {
        p.Expect("ACTION");
    } else {
        p.Expect("RESTRICT");
    }
    return adRINone;
}

// REFERENCES table [(columns)] followed by any of ON UPDATE|DELETE rule, MATCH name and
// [NOT] DEFERRABLE [INITIALLY DEFERRED|IMMEDIATE].
void ReadReference(Parser& p, KeyDefinition& key) {
    p.Expect("REFERENCES");
    key.type = adKeyForeign;
    key.relatedTable = p.ExpectName();
    // Without a column list relatedColumns stays empty, which tells a bare "REFERENCES t" from one
    // that names its columns.
    if (p.PeekSymbol('(')) key.relatedColumns = p.NameList();
    while (true) {
        // The clauses may come in any order and may repeat; of two rules for the same event the
        // later one stays.
        if (p.Accept("ON")) {
            bool update = p.Accept("UPDATE");
            if (!update) p.Expect("DELETE");
            (update ? key.updateRule : key.deleteRule) = ReadRule(p);
        } else if (p.Accept("MATCH")) {
            p.ExpectName();
        } else if (p.PeekIs("DEFERRABLE") || (p.PeekIs("NOT") && p.PeekIs("DEFERRABLE", 1))) {
            p.Accept("NOT");
            p.Expect("DEFERRABLE");
            if (p.Accept("INITIALLY") && !p.Accept("DEFERRED")) p.Expect("IMMEDIATE");
        } else {
            return;
        }
    }
}

CheckClause ReadCheck(Parser& p, TextSpan span, bool named) {
    p.Expect("CHECK");
    // The cursor stands on the opening parenthesis, so the expression begins one token later;
    // after Group it stands behind the closing one, hence the minus one below. In "CHECK (a > 0)",
    // counting tokens from 0, first is 2 and the cursor ends at 6, so tokens 2 to 4 are kept: a, >
    // and 0.
    std::size_t first = p.Position() + 1;
    auto [begin, end] = p.Group();
    span.end = p.LastEnd();
    return {span, begin, end, p.Tokens(first, p.Position() - 1), named};
}

// DEFAULT (expression) | DEFAULT [+|-] literal | DEFAULT name
void SkipDefault(Parser& p) {
    p.Expect("DEFAULT");
    if (p.PeekSymbol('(')) {
        p.Group();
        return;
    }
    if (p.AcceptSymbol('+') || p.AcceptSymbol('-')) {
        // The number is only looked at here; the Next at the end of the function takes it, as it
        // does for a literal without a sign.
        if (p.Peek().kind != SqlToken::Kind::Number) RaiseUnreadable("valore predefinito non valido");
    }
    // Without this test "DEFAULT ," would take the comma as the value, and the next column would
    // be read as part of this one.
    if (EndsItem(p)) RaiseUnreadable("valore predefinito mancante");
    p.Next();
}

// One constraint of a column, its CONSTRAINT name included.
void ReadColumnConstraint(Parser& p, ColumnDefinition& column, std::vector<KeyDefinition>& keys) {
    // The lead is the end of the token before the constraint, so cutting from lead to end takes
    // the blanks in front of it as well. The end isn't known yet and is filled in once the
    // constraint has been read.
    TextSpan span{p.LastEnd(), p.NextBegin(), 0};
    std::string name;
    bool named = p.Accept("CONSTRAINT");
    if (named) {
        name = p.ExpectName();
        // The engine lets a name stand alone, before another name or at the end.
        if (EndsItem(p) || p.PeekIs("CONSTRAINT")) return;
    }
    // Prepared before it is known whether the constraint makes a key; the branches that make none
    // return without storing it. An empty name is replaced at the end of TableDefinition::Parse.
    KeyDefinition key;
    key.name = name;
    key.columns = {column.name};
    key.columnLevel = true;
    if (p.Accept("PRIMARY")) {
        p.Expect("KEY");
        if (!p.Accept("ASC")) p.Accept("DESC");
        SkipConflictClause(p);
        if (p.Accept("AUTOINCREMENT")) column.autoIncrement = true;
        key.type = adKeyPrimary;
    } else if (p.Accept("UNIQUE")) {
        SkipConflictClause(p);
        key.type = adKeyUnique;
    } else if (p.PeekIs("REFERENCES")) {
        ReadReference(p, key);
    } else {
        // NOT NULL, NULL, DEFAULT and COLLATE are read to get past them and leave nothing in the
        // column's definition; only their text keeps them.
        if (p.Accept("NOT")) {
            p.Expect("NULL");
            SkipConflictClause(p);
        } else if (p.Accept("NULL")) {
            SkipConflictClause(p);
        } else if (p.PeekIs("CHECK")) {
            column.checks.push_back(ReadCheck(p, span, named));
        } else if (p.PeekIs("DEFAULT")) {
            SkipDefault(p);
        } else if (p.Accept("COLLATE")) {
            p.ExpectName();
        } else if (p.PeekIs("GENERATED") || p.PeekIs("AS")) {
            if (p.Accept("GENERATED")) p.Expect("ALWAYS");
            p.Expect("AS");
            p.Group();
            if (!p.Accept("STORED")) p.Accept("VIRTUAL");
            column.generated = true;
        } else {
            RaiseUnreadable("vincolo di colonna sconosciuto: " + p.Peek().value);
        }
        return;
    }
    key.span = {span.lead, span.begin, p.LastEnd()};
    keys.push_back(std::move(key));
}

ColumnDefinition ReadColumn(Parser& p, std::vector<KeyDefinition>& keys) {
    ColumnDefinition column;
    column.span.lead = p.LastEnd();
    column.span.begin = p.NextBegin();
    column.name = p.ExpectName();
    // Without a type both places stand right after the name. MoveColumnPlaces recognises a missing
    // type by their being equal.
    column.typeBegin = column.typeEnd = p.LastEnd();
    if (!EndsItem(p) && p.PeekName() && !StartsColumnConstraint(p)) {
        column.typeBegin = p.NextBegin();
        while (!EndsItem(p) && p.PeekName() && !StartsColumnConstraint(p)) {
            // The words of a type are joined by one blank whatever stood between them, so the name
            // may differ from the text from typeBegin to typeEnd.
            column.typeName += (column.typeName.empty() ? "" : " ") + p.Next().value;
        }
        if (p.PeekSymbol('(')) {
            auto [begin, end] = p.Group();
            // The text between the parentheses, without them: "10, 2" for DECIMAL(10, 2).
            // TypeNumbers and TextSizeOf take it in this form.
            column.typeArguments = std::string(p.Text(begin, end));
        }
        column.typeEnd = p.LastEnd();
    }
    while (!EndsItem(p)) ReadColumnConstraint(p, column, keys);
    column.span.end = p.LastEnd();
    return column;
}

// One constraint of the table, its CONSTRAINT name included; a CHECK is read and left as it is.
// Its lead is the end of the item before it, so that its comma goes with it.
void ReadTableConstraint(Parser& p, std::size_t lead, std::vector<KeyDefinition>& keys) {
    TextSpan span{lead, p.NextBegin(), 0};
    KeyDefinition key;
    bool named = p.Accept("CONSTRAINT");
    // A name must be followed by its constraint here, while a column's CONSTRAINT name may stand
    // alone.
    if (named) key.name = p.ExpectName();
    if (p.Accept("PRIMARY")) {
        p.Expect("KEY");
        key.type = adKeyPrimary;
        key.columns = p.NameList();
        SkipConflictClause(p);
    } else if (p.Accept("UNIQUE")) {
        key.type = adKeyUnique;
        key.columns = p.NameList();
        SkipConflictClause(p);
    } else if (p.Accept("FOREIGN")) {
        p.Expect("KEY");
        key.columns = p.NameList();
        ReadReference(p, key);
    } else if (p.PeekIs("CHECK")) {
        ReadCheck(p, span, named);
        return;
    } else {
        RaiseUnreadable("vincolo di tabella sconosciuto");
    }
    key.span = {span.lead, span.begin, p.LastEnd()};
    keys.push_back(std::move(key));
}

}  // namespace

// Gives nothing for a name outside the table, for callers that can go on without a type;
// AdoTypeOfName makes an error of the same case.
std::optional<DataTypeEnum> KnownType(std::string_view typeName) {
    for (const TypeName& known : kTypeNames) {
        if (SameName(known.name, typeName)) return known.type;
    }
    return std::nullopt;
}

DataTypeEnum AdoTypeOfName(std::string_view typeName) {
    if (std::optional<DataTypeEnum> known = KnownType(typeName)) return *known;
    throw Error(ErrorNumber::InvalidArgument, "Tipo di dato sconosciuto: \"" + std::string(typeName) + "\".");
}

// Picks one name for each type, from those in kTypeNames, so that KnownType gives the same type
// back.
std::string StoredTypeName(DataTypeEnum type) {
    switch (type) {
        case adVarWChar:
            return "VARCHAR";
        case adLongVarWChar:
            return "LONGTEXT";
        case adDate:
            return "DATETIME";
        case adInteger:
            return "INTEGER";
        case adBoolean:
            return "BIT";
        case adDouble:
            return "DOUBLE";
        case adSmallInt:
            return "SMALLINT";
        case adUnsignedTinyInt:
            return "BYTE";
        case adSingle:
            return "REAL";
        case adCurrency:
            return "CURRENCY";
        case adNumeric:
            return "DECIMAL_TEXT";
        case adGUID:
            return "GUID";
        case adVarBinary:
            return "VARBINARY";
        case adLongVarBinary:
            return "LONGBINARY";
    }
    throw Error(ErrorNumber::InvalidArgument,
                "Tipo di dato non gestito: " + std::to_string(static_cast<int>(type)) + ".");
}

bool IsTextType(DataTypeEnum type) {
    return type == adVarWChar || type == adLongVarWChar;
}

// Follows SQLite's rules, whose order decides when several parts match: POINT contains "int" and
// is Integer, and DECIMAL_TEXT is Text where DECIMAL falls through to Numeric. The parts are in
// lower case to match the folded name.
Affinity AffinityOfType(std::string_view declaredType) {
    std::string folded = FoldCase(declaredType);
    auto has = [&](const char* part) { return folded.find(part) != std::string::npos; };
    if (has("int")) return Affinity::Integer;
    if (has("char") || has("clob") || has("text")) return Affinity::Text;
    if (has("blob") || folded.empty()) return Affinity::Blob;
    if (has("real") || has("floa") || has("doub")) return Affinity::Real;
    return Affinity::Numeric;
}

TableDefinition TableDefinition::Parse(std::string_view sql) {
    Parser p(sql);
    TableDefinition table;
    table.sql_ = std::string(sql);
    p.Expect("CREATE");
    if (p.Accept("TEMP") || p.Accept("TEMPORARY")) table.hasQualifiers_ = true;
    p.Expect("TABLE");
    if (p.Accept("IF")) {
        p.Expect("NOT");
        p.Expect("EXISTS");
        table.hasQualifiers_ = true;
    }
    table.name_ = p.ExpectName();
    if (p.AcceptSymbol('.')) {
        // After a dot the first name was the schema's, so the second one replaces it.
        table.name_ = p.ExpectName();
        table.hasQualifiers_ = true;
    }
    if (p.PeekIs("AS")) RaiseUnreadable("una tabella definita da una query");
    p.ExpectSymbol('(');
    table.itemsBegin_ = p.LastEnd();
    bool constraints = false;
    // Handed to ReadTableConstraint as the constraint's lead, so removing the constraint also
    // removes what separates it from the item before.
    std::size_t lastItemEnd = p.LastEnd();
    do {
        // Table constraints follow the columns; a comma between two of them may be left out.
        do {
            // Once a constraint has been read the inner loop goes on until a comma or the closing
            // parenthesis; for columns it runs once, so they must be separated by commas.
            if (StartsTableConstraint(p)) {
                constraints = true;
                ReadTableConstraint(p, lastItemEnd, table.keys_);
            } else if (constraints) {
                RaiseUnreadable("colonna dopo i vincoli");
            } else {
                table.columns_.push_back(ReadColumn(p, table.keys_));
            }
            lastItemEnd = p.LastEnd();
        } while (constraints && !EndsItem(p));
    } while (p.AcceptSymbol(','));
    p.ExpectSymbol(')');
    // The place of the closing parenthesis itself, where WithKeyAppended inserts.
    table.itemsEnd_ = p.LastEnd() - 1;
    // Only the engine's table options may follow: a text that holds more than one statement is
    // not a definition.
    if (!p.AtEnd()) {
        do {
            // WITHOUT ROWID is accepted but not recorded, while STRICT is. A closing semicolon is
            // no option and is refused like any other text.
            if (p.Accept("WITHOUT")) {
                p.Expect("ROWID");
            } else if (p.Accept("STRICT")) {
                table.strict_ = true;
            } else {
                RaiseUnreadable("testo in più dopo la fine della definizione");
            }
        } while (p.AcceptSymbol(','));
        if (!p.AtEnd()) RaiseUnreadable("testo in più dopo la fine della definizione");
    }
    // WithColumnAppended and ReadWithColumnAppended use the last column without asking whether
    // there is one, and rely on this.
    if (table.columns_.empty()) RaiseUnreadable("nessuna colonna");
    for (KeyDefinition& key : table.keys_) {
        // Gives unnamed keys a name FindKey can find. Two unnamed UNIQUE constraints on the same
        // columns get the same name, and FindKey then gives the first.
        if (key.name.empty()) key.name = DefaultKeyName(key, table.name_);
    }
    return table;
}

// The pointer leads into this definition's own list, so it must not be kept beyond the definition
// or a change to it.
const ColumnDefinition* TableDefinition::FindColumn(std::string_view name) const {
    for (const ColumnDefinition& column : columns_) {
        if (SameName(column.name, name)) return &column;
    }
    return nullptr;
}

const KeyDefinition* TableDefinition::FindKey(std::string_view name) const {
    for (const KeyDefinition& key : keys_) {
        if (SameName(key.name, name)) return &key;
    }
    return nullptr;
}

std::string TableDefinition::WithColumnAppended(std::string_view columnSql) const {
    // Inserts behind the last column and not at the end of the list, because no column may follow
    // a table constraint: "(a INT, PRIMARY KEY (a))" with "b INT" becomes "(a INT, b INT, PRIMARY
    // KEY (a))".
    return WithEdits({{columns_.back().span.end, columns_.back().span.end, ", " + std::string(columnSql)}});
}

std::string TableDefinition::WithKeyAppended(std::string_view constraintSql) const {
    return WithEdits({{itemsEnd_, itemsEnd_, ", " + std::string(constraintSql)}});
}

std::string TableDefinition::WithKeyRemoved(const KeyDefinition& key) const {
    // The key must come from this very definition, since its places mean nothing in another text.
    return WithEdits({{key.span.lead, key.span.end, ""}});
}

namespace {

// The tokens before and after an edit at this place stay as they are.
bool KeepsTokensApart(std::string_view sql, std::size_t at) {
    // Anything else next to the edit could run together with its neighbour: cutting the check out
    // of "a INT CHECK(a>0)NOT NULL" would leave "a INTNOT NULL", whose tokens are no longer the
    // ones already read.
    return at == sql.size() || IsSqlBlank(sql[at]) || sql[at] == ',' || sql[at] == ')';
}

}  // namespace

// Each place is where a part begins or where it ends: an insertion right at the end of a part
// leaves the part's end where it is, and moves what begins there.
template <class Move>
void MoveColumnPlaces(ColumnDefinition& column, const Move& move) {
    column.span = {move(column.span.lead, false), move(column.span.begin, true),
                   move(column.span.end, false)};
    // An empty type stands right after the name: it begins nothing that follows it.
    column.typeBegin = move(column.typeBegin, column.typeBegin != column.typeEnd);
    column.typeEnd = move(column.typeEnd, false);
    for (CheckClause& check : column.checks) {
        check.span = {move(check.span.lead, false), move(check.span.begin, true),
                      move(check.span.end, false)};
        check.expressionBegin = move(check.expressionBegin, true);
        check.expressionEnd = move(check.expressionEnd, false);
        // The tokens are copies with places of their own, so they have to move along with the
        // clause.
        for (SqlToken& token : check.expression) {
            token.begin = move(token.begin, true);
            token.end = move(token.end, false);
        }
    }
}

template <class Move>
void TableDefinition::MovePlaces(const Move& move) {
    // Moves places only; the caller has to put in the matching text itself, or the two no longer
    // agree.
    for (ColumnDefinition& column : columns_) MoveColumnPlaces(column, move);
    for (KeyDefinition& key : keys_)
        key.span = {move(key.span.lead, false), move(key.span.begin, true), move(key.span.end, false)};
    // The start of the list is the end of the opening parenthesis and stays at an insertion there;
    // its end is where the closing parenthesis begins and is pushed along.
    itemsBegin_ = move(itemsBegin_, false);
    itemsEnd_ = move(itemsEnd_, true);
}

// Saves parsing the whole text again. An empty result doesn't mean the column is wrong, only that
// this short way can't answer for it.
std::optional<TableDefinition> TableDefinition::ReadWithColumnAppended(std::string_view columnSql) const {
    const std::size_t at = columns_.back().span.end;
    if (!KeepsTokensApart(sql_, at)) return std::nullopt;
    // The column read after another and a comma, as it stands in the new text.
    const std::string head = "CREATE TABLE t (x, ";
    std::optional<TableDefinition> read;
    try {
        read = Parse(head + std::string(columnSql) + ")");
    } catch (const Error&) {
        // What the new text says of itself is for a new parse of it to tell.
        return std::nullopt;
    }
    // Exactly the placeholder x and the new column are expected. A column that brings a key, such
    // as one with PRIMARY KEY, is left to a full parse, since its key is not carried over here.
    if (read->columns_.size() != 2 || !read->keys_.empty()) return std::nullopt;
    // The two more are the comma and blank WithColumnAppended puts in front.
    const std::size_t added = columnSql.size() + 2;
    TableDefinition table = *this;
    table.sql_ = WithColumnAppended(columnSql);
    // For "CREATE TABLE t (a INT)" and "b BIT", at is 21 and added is 7: the end of column a stays
    // at 21, while the closing parenthesis, which begins at 21, goes to 28.
    table.MovePlaces([&](std::size_t place, bool begins) {
        return place > at || (begins && place == at) ? place + added : place;
    });
    // The first table constraint now follows the new column.
    for (KeyDefinition& key : table.keys_) {
        // As an end, this lead was left in front of the new column. Unchanged, WithKeyRemoved
        // would cut out the new column together with the constraint.
        if (!key.columnLevel && key.span.lead == at) key.span.lead = at + added;
    }
    ColumnDefinition column = std::move(read->columns_.back());
    // In the helper text the column begins at head.size(), 19; in the new text it begins two
    // places after at. With at 21, place 19 becomes 23. It joins the list only after MovePlaces,
    // so it isn't shifted twice.
    MoveColumnPlaces(column, [&](std::size_t place, bool) { return place + at + 2 - head.size(); });
    table.columns_.push_back(std::move(column));
    return table;
}

std::optional<TableDefinition> TableDefinition::ReadWithoutCheck(const CheckClause& check) const {
    const std::size_t lead = check.span.lead, end = check.span.end;
    if (!KeepsTokensApart(sql_, end)) return std::nullopt;
    TableDefinition table = *this;
    table.sql_ = WithEdits({{lead, end, ""}});
    for (ColumnDefinition& column : table.columns_) {
        // Found by its places, as two checks may have the same text. This has to come before the
        // places move, after which the clause's end would no longer match.
        std::erase_if(column.checks, [&](const CheckClause& clause) {
            return clause.span.lead == lead && clause.span.end == end;
        });
    }
    // What began or ended behind the clause moves back by its length: with " CHECK (a > 0)" cut
    // from 21 to 35, place 35 becomes 21. Places inside the clause went with it.
    table.MovePlaces([&](std::size_t place, bool) { return place >= end ? place - (end - lead) : place; });
    return table;
}

std::string TableDefinition::WithEdits(std::vector<TextEdit> edits) const {
    // From the end of the text back, so that an edit leaves the places of those before it; of two
    // at one place, the one that removes text first, so that an insertion there is kept.
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
        return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
    });
    std::string sql = sql_;
    for (const TextEdit& edit : edits) sql.replace(edit.begin, edit.end - edit.begin, edit.text);
    return sql;
}

// A foreign key of Orders to Customers becomes CustomersOrders, and a unique key of Orders on a
// and b becomes Orders_UQ_a_b.
std::string DefaultKeyName(const KeyDefinition& key, std::string_view table) {
    switch (key.type) {
        case adKeyPrimary:
            return "PrimaryKey";
        case adKeyForeign:
            return key.relatedTable + std::string(table);
        case adKeyUnique:
            break;
    }
    std::string name = std::string(table) + "_UQ";
    for (const std::string& column : key.columns) name += "_" + column;
    return name;
}

std::vector<long> TypeNumbers(std::string_view typeArguments) {
    std::vector<long> numbers;
    std::vector<SqlToken> tokens = TokenizeSql(typeArguments);
    // Steps over number and comma together: "10, 2" is three tokens and gives 10 and 2. Empty text
    // gives an empty list.
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const std::string& digits = tokens[i].value;
        long number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        bool separated = i + 1 == tokens.size() || tokens[i + 1].IsSymbol(',');
        // The conversion must use up the whole token, so 1.5 is refused, as are a signed number
        // and one too large for a long.
        if (tokens[i].kind != SqlToken::Kind::Number || error != std::errc() ||
            end != digits.data() + digits.size() || !separated) {
            RaiseUnreadable("argomenti del tipo non validi: " + std::string(typeArguments));
        }
        numbers.push_back(number);
    }
    return numbers;
}

long TextSizeOf(std::string_view typeArguments) {
    std::vector<long> numbers;
    try {
        // On failure the list stays empty, so text that isn't a number gets the same message below
        // as a size out of range.
        numbers = TypeNumbers(typeArguments);
    } catch (const Error&) {
        // Text that is no number is no size either.
    }
    // The count is tested first, which keeps numbers[0] from being read on an empty list.
    if (numbers.size() != 1 || numbers[0] < 1 || numbers[0] > kMaxTextSize)
        RaiseUnreadable("dimensione di testo non valida: " + std::string(typeArguments));
    return numbers[0];
}

std::optional<AlterColumnStatement> ParseAlterColumn(std::string_view sql) try {
    Parser p(sql);
    // Text that isn't an ALTER TABLE with a second ALTER gives an empty result and no error, so
    // the caller can treat it as some other statement; past that word, anything unfitting raises.
    if (!p.Accept("ALTER") || !p.Accept("TABLE")) return std::nullopt;
    AlterColumnStatement alter;
    alter.table = p.ExpectName();
    if (!p.Accept("ALTER")) return std::nullopt;
    p.Accept("COLUMN");
    alter.column = p.ExpectName();
    // The type is a single word and isn't looked up here; a second word is refused below as extra
    // text.
    alter.typeName = p.ExpectName();
    if (p.PeekSymbol('(')) {
        auto [begin, end] = p.Group();
        // Takes one number from 1 to kMaxTextSize: VARCHAR(50) gives 50, two numbers raise. The
        // places from Group fit sql because the parser was built on the same text.
        alter.typeSize = TextSizeOf(sql.substr(begin, end - begin));
    }
    p.AcceptSymbol(';');
    if (!p.AtEnd()) RaiseUnreadable("testo in più dopo il tipo");
    return alter;
} catch (const Error& error) {
    // Keeps the error's number and adds the statement, which the messages raised while parsing
    // don't contain. Errors from building the parser come here too.
    throw Error(error.Number(),
                "Istruzione ALTER non valida: " + error.Description() + ": " + std::string(sql));
}

}  // namespace kp::ado
