#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kp::test {

// Names each case of a parameterised test after its "name" field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& testCase) const {
        return testCase.param.name;
    }
};

}  // namespace kp::test
