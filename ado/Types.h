#pragma once

namespace kp::ado {

// Column types, as the catalog reports them.
enum DataTypeEnum : int {
    adInteger = 3,
    adDouble = 5,
    adDate = 7,
    adBoolean = 11,
    adVarWChar = 202,
    adLongVarWChar = 203,
};

enum KeyTypeEnum : int { adKeyPrimary = 1, adKeyForeign = 2, adKeyUnique = 3 };

enum RuleEnum : int { adRINone = 0, adRICascade = 1 };

enum ExecuteOptionEnum : long { adOptionUnspecified = -1, adExecuteNoRecords = 128 };

// The provider property that decides whether a text column accepts the zero-length text.
inline constexpr const char* kAllowZeroLength = "Jet OLEDB:Allow Zero Length";

// A text column declared without a size holds up to this many characters.
inline constexpr long kDefaultTextSize = 255;

}  // namespace kp::ado
