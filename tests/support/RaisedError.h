#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <utility>

#include "platform/Error.h"

namespace kp::test {

// The Error that the call raises. When it raises none, the test fails at the caller's line,
// saying what was expected if given, and the result is an Error numbered 0 with no description.
template <class Call>
Error RaisedError(Call&& call, const std::string& what = "",
                  std::source_location where = std::source_location::current()) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "no error was raised" << (what.empty() ? "" : ": " + what);
    return Error(0, "");
}

}  // namespace kp::test
