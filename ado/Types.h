#pragma once

namespace kp::ado {

// Column types, as the catalog reports them.
enum DataTypeEnum : int {
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBoolean = 11,
    adUnsignedTinyInt = 17,
    adGUID = 72,
    adNumeric = 131,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

enum KeyTypeEnum : int { adKeyPrimary = 1, adKeyForeign = 2, adKeyUnique = 3 };

enum RuleEnum : int { adRINone = 0, adRICascade = 1, adRISetNull = 2, adRISetDefault = 3 };

enum ExecuteOptionEnum : long { adOptionUnspecified = -1, adExecuteNoRecords = 128 };

// The provider property that decides whether a text column accepts the zero-length text.
inline constexpr const char* kAllowZeroLength = "Jet OLEDB:Allow Zero Length";

// A text column declared without a size holds up to this many characters.
inline constexpr long kDefaultTextSize = 255;
// The largest size of a text column: the engine's own limit on a value.
inline constexpr long kMaxTextSize = 1'000'000'000;

// A binary column declared without a size holds up to this many bytes; a decimal column
// declared without a precision has this many digits.
inline constexpr long kDefaultBinarySize = 255;
inline constexpr long kDefaultDecimalPrecision = 18;

}  // namespace kp::ado
