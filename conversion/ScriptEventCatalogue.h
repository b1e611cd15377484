#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kp::conversion {

// The script events of schema 02.00.00 and their parameters, as they are stored.
struct ScriptFunctionRow {
    const char* codeitem;
    const char* firma;
    const char* returnValue;
    const char* descr;
};

struct ScriptParamRow {
    const char* codeitem;
    const char* param;
    std::int32_t numOrdine;
    const char* descr;
};

// In the order in which they are inserted.
extern const std::array<ScriptFunctionRow, 8> kScriptFunctions;
extern const std::array<ScriptParamRow, 25> kScriptParams;

// The statements that add one row, every text a string literal with its apostrophes doubled.
std::string ScriptFunctionInsert(const std::string& codeitem, const std::string& firma,
                                 const std::string& returnValue, const std::string& descr);
std::string ScriptParamInsert(const std::string& codeitem, const std::string& param, const std::string& descr,
                              std::int32_t numOrdine);

}  // namespace kp::conversion
