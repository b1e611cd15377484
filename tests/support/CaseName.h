#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kp::test {

// A case of a parameterised test: a struct whose "name" field names it.
template <class Case>
concept NamedCase = requires(const Case& testCase, std::ostream& out) {
    out << testCase.name;
};

// Prints a case as its name where GoogleTest shows a parameter: in failure messages and in the list
// of tests. GoogleTest finds a printer only by argument-dependent lookup, which looks in the
// namespace of the case's struct alone, not in the namespaces around it; so each test file brings
// this one in beside its cases with `using test::PrintTo;`.
template <NamedCase Case>
void PrintTo(const Case& testCase, std::ostream* out) {
    *out << testCase.name;
}

namespace printing {

// Hides test::PrintTo, so that the call below finds a printer the way GoogleTest does.
void PrintTo() = delete;

template <class Case>
concept PrintedByGoogleTest = requires(const Case& testCase, std::ostream* out) {
    PrintTo(testCase, out);
};

}  // namespace printing

// Names each case of a parameterised test after its "name" field.
struct CaseName {
    template <NamedCase Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& testCase) const {
        static_assert(printing::PrintedByGoogleTest<Case>,
                      "GoogleTest would print this case as bytes: add `using test::PrintTo;` beside it");
        return testCase.param.name;
    }
};

}  // namespace kp::test
