#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/Files.h"

namespace kp::test {

// The public Access sample files the reader's and the import's tests read, kept in the tree.
inline constexpr std::array<const char*, 3> kJetSamples{"nwind.mdb", "DateTestDatabase.mdb",
                                                        "ASampleDatabase.accdb"};

inline std::string JetSample(const std::string& name) {
    return std::string(KP_JET_SAMPLES) + "/" + name;
}

// Remembers the samples' bytes the first time it runs; every later time, expects them unchanged.
inline void ExpectSamplesUnchanged() {
    static const std::map<std::string, std::string> original = [] {
        std::map<std::string, std::string> bytes;
        for (const char* name : kJetSamples) bytes[name] = ReadFile(JetSample(name));
        return bytes;
    }();
    for (const char* name : kJetSamples)
        EXPECT_TRUE(ReadFile(JetSample(name)) == original.at(name)) << name << " was changed";
}

// A test on the samples; after it, every sample must be byte for byte what it was before the first test.
class JetSampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kJetSamples)
            ASSERT_TRUE(std::filesystem::is_regular_file(JetSample(name)))
                << "sample missing: " << JetSample(name);
        ExpectSamplesUnchanged();
    }

    void TearDown() override { ExpectSamplesUnchanged(); }
};

}  // namespace kp::test
