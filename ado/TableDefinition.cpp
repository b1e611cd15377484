#include "ado/TableDefinition.h"

#include <array>
#include <utility>

#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

struct TypeName {
    const char* name;
    DataTypeEnum type;
};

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
    explicit Parser(std::vector<SqlToken> tokens) : tokens_(std::move(tokens)) {}

    bool AtEnd() const { return pos_ >= tokens_.size(); }
    const SqlToken& Peek() const {
        if (AtEnd()) RaiseUnreadable("fine inattesa");
        return tokens_[pos_];
    }
    bool PeekIs(std::string_view keyword) const { return !AtEnd() && tokens_[pos_].Is(keyword); }
    bool PeekSymbol(char symbol) const { return !AtEnd() && tokens_[pos_].IsSymbol(symbol); }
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
    std::string ExpectName() {
        const SqlToken& token = Next();
        if (!token.IsName() && token.kind != SqlToken::Kind::String) RaiseUnreadable("atteso un nome");
        return token.value;
    }
    std::vector<std::string> NameList() {
        std::vector<std::string> names;
        ExpectSymbol('(');
        do {
            names.push_back(ExpectName());
            // A column of an index may carry a collation or an order; they do not change the key.
            while (!PeekSymbol(',') && !PeekSymbol(')')) Next();
        } while (AcceptSymbol(','));
        ExpectSymbol(')');
        return names;
    }
    // Skips a balanced parenthesised group, the opening one included.
    void SkipGroup() {
        ExpectSymbol('(');
        int depth = 1;
        while (depth > 0) {
            const SqlToken& token = Next();
            if (token.IsSymbol('(')) ++depth;
            if (token.IsSymbol(')')) --depth;
        }
    }
    std::size_t LastEnd() const { return tokens_[pos_ - 1].end; }

  private:
    std::vector<SqlToken> tokens_;
    std::size_t pos_ = 0;
};

bool StartsConstraint(const Parser& p) {
    return p.PeekIs("CONSTRAINT") || p.PeekIs("PRIMARY") || p.PeekIs("UNIQUE") || p.PeekIs("CHECK") ||
           p.PeekIs("FOREIGN");
}

bool EndsItem(const Parser& p) {
    return p.PeekSymbol(',') || p.PeekSymbol(')');
}

RuleEnum ReadRule(Parser& p) {
    if (p.Accept("CASCADE")) return adRICascade;
    if (p.Accept("NO")) {
        p.Expect("ACTION");
    } else if (p.Accept("SET")) {
        p.Next();
    } else {
        p.Expect("RESTRICT");
    }
    return adRINone;
}

// REFERENCES table [(columns)] [ON UPDATE|DELETE rule]... [MATCH name] [DEFERRABLE ...]
void ReadReference(Parser& p, KeyDefinition& key) {
    p.Expect("REFERENCES");
    key.type = adKeyForeign;
    key.relatedTable = p.ExpectName();
    if (p.PeekSymbol('(')) key.relatedColumns = p.NameList();
    while (!EndsItem(p) && !StartsConstraint(p)) {
        if (p.Accept("ON")) {
            bool update = p.Accept("UPDATE");
            if (!update) p.Expect("DELETE");
            (update ? key.updateRule : key.deleteRule) = ReadRule(p);
        } else {
            p.Next();
        }
    }
}

KeyDefinition ReadTableConstraint(Parser& p) {
    KeyDefinition key;
    key.begin = p.Peek().begin;
    if (p.Accept("CONSTRAINT")) key.name = p.ExpectName();
    if (p.Accept("PRIMARY")) {
        p.Expect("KEY");
        key.type = adKeyPrimary;
        key.columns = p.NameList();
    } else if (p.Accept("UNIQUE")) {
        key.type = adKeyUnique;
        key.columns = p.NameList();
    } else if (p.Accept("FOREIGN")) {
        p.Expect("KEY");
        key.columns = p.NameList();
        ReadReference(p, key);
    } else if (p.Accept("CHECK")) {
        p.SkipGroup();
        key.type = KeyTypeEnum{};
    } else {
        RaiseUnreadable("vincolo sconosciuto");
    }
    while (!EndsItem(p)) p.Next();
    key.end = p.LastEnd();
    return key;
}

// DEFAULT and what follows it: a literal, a signed number, a word or a parenthesised expression.
void ReadDefault(Parser& p, ColumnDefinition& column) {
    column.defaultBegin = p.Peek().begin;
    if (p.PeekSymbol('(')) {
        p.SkipGroup();
    } else {
        if (p.PeekSymbol('-') || p.PeekSymbol('+')) p.Next();
        p.Next();
    }
    column.defaultEnd = p.LastEnd();
}

// A column's own clauses: NOT NULL, PRIMARY KEY, UNIQUE, REFERENCES, DEFAULT, COLLATE, CHECK.
void ReadColumnClauses(Parser& p, ColumnDefinition& column, std::vector<KeyDefinition>& keys) {
    while (!EndsItem(p)) {
        std::string constraintName;
        if (p.Accept("CONSTRAINT")) constraintName = p.ExpectName();
        if (p.Accept("NOT")) {
            p.Expect("NULL");
            column.notNull = true;
        } else if (p.Accept("NULL")) {
        } else if (p.Accept("PRIMARY")) {
            p.Expect("KEY");
            column.primaryKey = true;
            while (p.PeekIs("ASC") || p.PeekIs("DESC")) p.Next();
            if (p.Accept("AUTOINCREMENT")) column.autoIncrement = true;
            keys.push_back(
                {constraintName, adKeyPrimary, {column.name}, "", {}, adRINone, adRINone, false, 0, 0});
        } else if (p.Accept("UNIQUE")) {
            keys.push_back(
                {constraintName, adKeyUnique, {column.name}, "", {}, adRINone, adRINone, false, 0, 0});
        } else if (p.PeekIs("REFERENCES")) {
            KeyDefinition key;
            key.name = constraintName;
            key.columns = {column.name};
            key.written = false;
            ReadReference(p, key);
            keys.push_back(std::move(key));
        } else if (p.Accept("DEFAULT")) {
            ReadDefault(p, column);
        } else if (p.PeekSymbol('(')) {
            p.SkipGroup();
        } else {
            p.Next();
        }
    }
}

ColumnDefinition ReadColumn(Parser& p, std::vector<KeyDefinition>& keys) {
    ColumnDefinition column;
    column.begin = p.Peek().begin;
    column.name = p.ExpectName();
    column.typeBegin = column.typeEnd = p.LastEnd();
    if (!EndsItem(p) && p.Peek().kind == SqlToken::Kind::Word && !StartsConstraint(p) && !p.PeekIs("NOT") &&
        !p.PeekIs("NULL") && !p.PeekIs("REFERENCES") && !p.PeekIs("DEFAULT") && !p.PeekIs("COLLATE")) {
        const SqlToken& type = p.Next();
        column.typeBegin = type.begin;
        column.typeName = type.value;
        if (p.AcceptSymbol('(')) {
            const SqlToken& size = p.Next();
            if (size.kind != SqlToken::Kind::Number) RaiseUnreadable("dimensione non numerica");
            column.typeSize = std::stol(size.value);
            if (p.AcceptSymbol(',')) {
                const SqlToken& scale = p.Next();
                if (scale.kind != SqlToken::Kind::Number) RaiseUnreadable("scala non numerica");
                column.typeScale = std::stol(scale.value);
            }
            while (!p.AcceptSymbol(')')) p.Next();
        }
        column.typeEnd = p.LastEnd();
    }
    if (SameName(column.typeName, "COUNTER") || SameName(column.typeName, "AUTOINCREMENT")) {
        column.autoIncrement = true;
    }
    ReadColumnClauses(p, column, keys);
    column.end = p.LastEnd();
    return column;
}

}  // namespace

DataTypeEnum AdoTypeOfName(std::string_view typeName) {
    for (const TypeName& known : kTypeNames) {
        if (SameName(known.name, typeName)) return known.type;
    }
    throw Error(ErrorNumber::InvalidArgument, "Tipo di dato sconosciuto: \"" + std::string(typeName) + "\".");
}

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

TableDefinition TableDefinition::Parse(std::string_view sql) {
    Parser p(TokenizeSql(sql));
    TableDefinition table;
    table.sql_ = std::string(sql);
    p.Expect("CREATE");
    p.Accept("TEMP");
    p.Accept("TEMPORARY");
    p.Expect("TABLE");
    if (p.Accept("IF")) {
        p.Expect("NOT");
        p.Expect("EXISTS");
    }
    table.name_ = p.ExpectName();
    if (p.AcceptSymbol('.')) table.name_ = p.ExpectName();
    p.ExpectSymbol('(');
    do {
        if (StartsConstraint(p)) {
            KeyDefinition key = ReadTableConstraint(p);
            if (key.type != KeyTypeEnum{}) table.keys_.push_back(std::move(key));
        } else {
            if (!table.keys_.empty() && table.keys_.back().written) RaiseUnreadable("colonna dopo i vincoli");
            table.columns_.push_back(ReadColumn(p, table.keys_));
            ColumnDefinition& column = table.columns_.back();
            if (column.defaultEnd > column.defaultBegin)
                column.defaultSql =
                    table.sql_.substr(column.defaultBegin, column.defaultEnd - column.defaultBegin);
        }
    } while (p.AcceptSymbol(','));
    p.ExpectSymbol(')');
    table.itemsEnd_ = p.LastEnd() - 1;
    // Only the engine's table options may follow: a text that holds more than one statement is
    // not a definition.
    if (!p.AtEnd()) {
        do {
            if (p.Accept("WITHOUT")) {
                p.Expect("ROWID");
            } else if (!p.Accept("STRICT")) {
                RaiseUnreadable("testo in più dopo la fine della definizione");
            }
        } while (p.AcceptSymbol(','));
        if (!p.AtEnd()) RaiseUnreadable("testo in più dopo la fine della definizione");
    }
    if (table.columns_.empty()) RaiseUnreadable("nessuna colonna");
    for (KeyDefinition& key : table.keys_) {
        if (key.name.empty()) key.name = DefaultKeyName(key, table.name_);
    }
    return table;
}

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
    std::string sql = sql_;
    sql.insert(columns_.back().end, ", " + std::string(columnSql));
    return sql;
}

std::string TableDefinition::WithKeyAppended(std::string_view constraintSql) const {
    std::string sql = sql_;
    sql.insert(itemsEnd_, ", " + std::string(constraintSql));
    return sql;
}

std::string TableDefinition::WithKeyRemoved(const KeyDefinition& key) const {
    // The key goes with the comma that separates it from the item before it.
    std::size_t previousEnd = columns_.back().end;
    for (const KeyDefinition& other : keys_) {
        if (other.written && other.end <= key.begin && other.end > previousEnd) previousEnd = other.end;
    }
    std::string sql = sql_;
    sql.erase(previousEnd, key.end - previousEnd);
    return sql;
}

std::string TableDefinition::WithColumnTypeReplaced(const ColumnDefinition& column,
                                                    std::string_view typeSql) const {
    std::string sql = sql_;
    if (column.typeBegin == column.typeEnd) {
        sql.insert(column.typeEnd, " " + std::string(typeSql));
    } else {
        sql.replace(column.typeBegin, column.typeEnd - column.typeBegin, typeSql);
    }
    return sql;
}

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

std::optional<AlterColumnStatement> ParseAlterColumn(std::string_view sql) try {
    Parser p(TokenizeSql(sql));
    if (!p.Accept("ALTER") || !p.Accept("TABLE")) return std::nullopt;
    AlterColumnStatement alter;
    alter.table = p.ExpectName();
    if (!p.Accept("ALTER")) return std::nullopt;
    p.Accept("COLUMN");
    alter.column = p.ExpectName();
    alter.typeName = p.ExpectName();
    if (p.AcceptSymbol('(')) {
        const SqlToken& size = p.Next();
        if (size.kind != SqlToken::Kind::Number) RaiseUnreadable("dimensione non numerica");
        alter.typeSize = std::stol(size.value);
        p.ExpectSymbol(')');
    }
    p.AcceptSymbol(';');
    if (!p.AtEnd()) RaiseUnreadable("testo in più dopo il tipo");
    return alter;
} catch (const Error& error) {
    throw Error(error.Number(),
                "Istruzione ALTER non valida: " + error.Description() + ": " + std::string(sql));
}

}  // namespace kp::ado
