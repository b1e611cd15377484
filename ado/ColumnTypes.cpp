/*
 * Translates between type names and ADO types, works out the affinity the engine gives a declared
 * type, and reads Jet's ALTER COLUMN statement. Sizes pass through a chain: ParseAlterColumn hands
 * the text in the parentheses to TextSizeOf, which has TypeNumbers split it and then checks the
 * range. ParseAlterColumn does not look the type name up, so a name no table entry knows shows
 * only when KnownType or AdoTypeOfName is asked. Input that cannot be read is raised as an Error,
 * while KnownType and ParseAlterColumn also have an empty answer for what is simply not theirs.
 */
#include "ado/ColumnTypes.h"

#include <array>
#include <charconv>
#include <optional>

#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "ado/TokenCursor.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

struct TypeName {
    const char* name;
    DataTypeEnum type;
};

// Several names may share a type, but each name stands here once, so the order of the search does
// not matter. Each name that StoredTypeName returns must be here with the same type, or a column
// the layer stored would not read back as what it was.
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

}  // namespace

// Expects the bare name: VARCHAR is found, VARCHAR(50) is not.
std::optional<DataTypeEnum> KnownType(std::string_view typeName) {
    for (const TypeName& known : kTypeNames) {
        if (SameName(known.name, typeName)) return known.type;
    }
    return std::nullopt;
}

DataTypeEnum AdoTypeOfName(std::string_view typeName) {
    if (std::optional<DataTypeEnum> known = KnownType(typeName)) return *known;
    throw Error(ErrorNumber::InvalidArgument, "Tipo di dato sconosciuto: " + Quoted(typeName) + ".");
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
            // The name decides the affinity: DECIMAL_TEXT contains "text" and gets Text, so the
            // digits stay as written. DECIMAL would get Numeric, under which the engine may turn
            // them into a floating-point number.
            return "DECIMAL_TEXT";
        case adGUID:
            return "GUID";
        case adVarBinary:
            return "VARBINARY";
        case adLongVarBinary:
            return "LONGBINARY";
    }
    // Reached by a type that has no stored name in the list above.
    throw Error(ErrorNumber::InvalidArgument,
                "Tipo di dato non gestito: " + std::to_string(static_cast<int>(type)) + ".");
}

bool IsTextType(DataTypeEnum type) {
    return type == adVarWChar || type == adLongVarWChar;
}

// The order of the tests is part of the engine's rules, since a name may contain several of the
// parts: FLOATING POINT is Integer, because "point" contains "int" and that is tested before
// "floa".
Affinity AffinityOfType(std::string_view declaredType) {
    std::string folded = FoldCase(declaredType);
    auto has = [&](const char* part) { return folded.find(part) != std::string::npos; };
    if (has("int")) return Affinity::Integer;
    if (has("char") || has("clob") || has("text")) return Affinity::Text;
    // A column declared without a type has Blob affinity; without this test the empty name would
    // fall through to Numeric.
    if (has("blob") || folded.empty()) return Affinity::Blob;
    if (has("real") || has("floa") || has("doub")) return Affinity::Real;
    return Affinity::Numeric;
}

namespace {

// A whole number as the engine writes one, decimal or hexadecimal ("5", "0x10"); none for a
// fraction, an exponent or a number beyond a long.
std::optional<long> WholeNumber(const SqlToken& token) {
    if (token.kind != SqlToken::Kind::Number) return std::nullopt;
    // The length test comes first, so that value[1] exists when it is read. The 0x is skipped
    // below because from_chars does not accept it: "0x10" is read as 10 in base 16, which is 16.
    const bool hexadecimal = token.value.size() > 2 && (token.value[1] == 'x' || token.value[1] == 'X');
    const char* begin = token.value.data() + (hexadecimal ? 2 : 0);
    const char* end = token.value.data() + token.value.size();
    long number = 0;
    auto [last, error] = std::from_chars(begin, end, number, hexadecimal ? 16 : 10);
    // from_chars stops without an error at the first character it cannot use, so 5.5 and 1e3 are
    // caught by last falling short of end; a number too large for a long comes back as an error.
    if (error != std::errc() || last != end) return std::nullopt;
    return number;
}

}  // namespace

// Walks the tokens as an optional sign, a number, then a comma or the end: "10, -2" gives 10 and
// -2. Empty text gives an empty list and no error, so a caller that needs a number must check for
// one.
std::vector<long> TypeNumbers(std::string_view typeArguments) {
    std::vector<long> numbers;
    std::vector<SqlToken> tokens = TokenizeSql(typeArguments);
    auto refuse = [&] {
        RaiseUnreadableDefinition("argomenti del tipo non validi: " + std::string(typeArguments));
    };
    std::size_t i = 0;
    while (i < tokens.size()) {
        // Each number may have a sign of its own: VARCHAR(+5), DECIMAL(10, -2).
        const bool negative = tokens[i].IsSymbol('-');
        if (negative || tokens[i].IsSymbol('+')) ++i;
        // A sign with nothing behind it has moved i to the end, hence the test before the token is
        // read.
        std::optional<long> number = i < tokens.size() ? WholeNumber(tokens[i]) : std::nullopt;
        // refuse raises and does not return, which is what makes reading *number on the next line
        // valid.
        if (!number) refuse();
        numbers.push_back(negative ? -*number : *number);
        if (++i == tokens.size()) break;
        // A comma must follow, and something after it: both "10 5" and "10," are refused.
        if (!tokens[i].IsSymbol(',') || ++i == tokens.size()) refuse();
    }
    return numbers;
}

long TextSizeOf(std::string_view typeArguments) {
    std::vector<long> numbers;
    try {
        numbers = TypeNumbers(typeArguments);
    } catch (const Error&) {
        // Text that is no number is no size either.
    }
    // After a failed read the list is empty, so text that is no number gets the same message as a
    // wrong count or range. "+50" and "0x32" both give 50; "0", "-5" and "50, 2" are refused.
    if (numbers.size() != 1 || numbers[0] < 1 || numbers[0] > kMaxTextSize)
        RaiseUnreadableDefinition("dimensione di testo non valida: " + std::string(typeArguments));
    return numbers[0];
}

// ALTER TABLE t ALTER COLUMN c VARCHAR(50); gives t, c, VARCHAR and 50. A statement that turns out
// to be another kind, such as ALTER TABLE t ADD, returns empty, but an error after the second
// ALTER raises.
std::optional<AlterColumnStatement> ParseAlterColumn(std::string_view sql) try {
    TokenCursor p(sql);
    if (!p.Accept("ALTER") || !p.Accept("TABLE")) return std::nullopt;
    AlterColumnStatement alter;
    alter.table = p.ExpectName();
    if (!p.Accept("ALTER")) return std::nullopt;
    // The result is not needed, because Jet's statement may leave the word COLUMN out.
    p.Accept("COLUMN");
    alter.column = p.ExpectName();
    alter.typeName = p.ExpectName();
    if (p.PeekSymbol('(')) {
        auto [begin, end] = p.Group();
        // Whatever the type, the parentheses must hold one text size, so DECIMAL(18, 4) raises
        // here.
        alter.typeSize = TextSizeOf(sql.substr(begin, end - begin));
    }
    p.AcceptSymbol(';');
    // Anything after the type, such as NOT NULL, raises, so that no part of the statement is
    // dropped in silence.
    if (!p.AtEnd()) RaiseUnreadableDefinition("testo in più dopo il tipo");
    return alter;
} catch (const Error& error) {
    // The handler covers the whole body, so each error from the cursor or the size check keeps its
    // number and gains the full statement in its text.
    throw Error(error.Number(),
                "Istruzione ALTER non valida: " + error.Description() + ": " + std::string(sql));
}

}  // namespace kp::ado
