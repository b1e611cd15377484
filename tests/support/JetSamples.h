/*
 * Names Access sample files and guards the shared ones against change: the bytes of the files in
 * kJetSamples are read once per process into a static map, and each later check reads them again
 * from disk and compares. JetSampleTest makes that check before and after each of its tests, so
 * the test that writes to a sample is the one that first fails. Tests of other fixtures can call
 * ExpectSamplesUnchanged directly. Files that stand only in the list of sound ones are not
 * compared.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/Files.h"

namespace kp::test {

// The public Access sample files the reader's and the import's tests read, kept in the tree.
inline constexpr std::array<const char*, 3> kJetSamples{"nwind.mdb", "DateTestDatabase.mdb",
                                                        "ASampleDatabase.accdb"};

// Every Access file of the tree that reads as sound: all but the encrypted one and the one whose
// definition counts fewer rows than its table holds.
inline constexpr std::array<const char*, 39> kSoundAccessFiles{"ASampleDatabase.accdb",
                                                               "DateTestDatabase.mdb",
                                                               "bigIndexTestV2003.mdb",
                                                               "binIdxTestV2010.accdb",
                                                               "compIndexTestV1997.mdb",
                                                               "compIndexTestV2010.accdb",
                                                               "complexDataTestV2007.accdb",
                                                               "defaults_V2003.mdb",
                                                               "delColTestV1997.mdb",
                                                               "delColTestV2000.mdb",
                                                               "delTestV2003.mdb",
                                                               "fixedNumericTestV2000.mdb",
                                                               "fixedNumericTestV2010.accdb",
                                                               "fixedTextTestV2003.mdb",
                                                               "indexCursorTestV2003.mdb",
                                                               "indexTestV1997.mdb",
                                                               "indexTestV2000.mdb",
                                                               "linkeeTest.accdb",
                                                               "linkerTestV2007.accdb",
                                                               "mr_V2016_bigint.accdb",
                                                               "mr_V2016_longtext.accdb",
                                                               "mr_V2016_withdeletedcol.accdb",
                                                               "mr_data_V2003_with-password.mdb",
                                                               "nwind.mdb",
                                                               "odbcLinkerTestV2007.accdb",
                                                               "oldDatesV2007.accdb",
                                                               "overflowTestV1997.mdb",
                                                               "overflowTestV2000.mdb",
                                                               "queryTestV2000.mdb",
                                                               "synth_V2003_2000.mdb",
                                                               "test2V1997.mdb",
                                                               "test2V2000.mdb",
                                                               "test2V2007.accdb",
                                                               "testEmoticonsV2010.accdb",
                                                               "testIndexPropertiesV2000.mdb",
                                                               "testPromotionV2000.mdb",
                                                               "testUnicodeCompV2003.mdb",
                                                               "testV1997.mdb",
                                                               "unsupportedFieldsTestV2007.accdb"};

// Names a case of a parameterised test over the files after the file, without its extension.
struct SampleCaseName {
    // GoogleTest takes only letters, digits and underscores in the name of a case, and refuses two
    // equal names in one suite. The name is cut at the first dot and other characters become
    // underscores: "mr_data_V2003_with-password.mdb" gives "mr_data_V2003_with_password". Files
    // that differ only after the first dot would therefore collide.
    std::string operator()(const ::testing::TestParamInfo<const char*>& sample) const {
        std::string name = sample.param;
        name = name.substr(0, name.find('.'));
        for (char& c : name) {
            // isalnum is defined only for the values of unsigned char and EOF, so a char that may
            // be negative, as in a name outside ASCII, is cast first.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }
};

// KP_JET_SAMPLES must be defined outside this header as the folder's path. The path is only joined
// here, not checked; JetSampleTest's SetUp checks that the file is there.
inline std::string JetSample(const std::string& name) {
    return std::string(KP_JET_SAMPLES) + "/" + name;
}

// Remembers the samples' bytes the first time it runs; every later time, expects them unchanged.
inline void ExpectSamplesUnchanged() {
    // The lambda runs on the first call only, and as the function is inline the whole program
    // shares this one map. The baseline is the state at that first call: a change made earlier in
    // the process would pass as the original.
    static const std::map<std::string, std::string> original = [] {
        std::map<std::string, std::string> bytes;
        for (const char* name : kJetSamples) bytes[name] = ReadFile(JetSample(name));
        return bytes;
    }();
    // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print the whole binary contents
    // when it fails. at() finds each name because both loops run over kJetSamples.
    for (const char* name : kJetSamples)
        EXPECT_TRUE(ReadFile(JetSample(name)) == original.at(name)) << name << " was changed";
}

// A test on the samples; after it, every sample must be byte for byte what it was before the first test.
class JetSampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing file ends SetUp here with a fatal failure: GoogleTest then skips the test
        // body, and the comparison below is not reached.
        for (const char* name : kJetSamples)
            ASSERT_TRUE(std::filesystem::is_regular_file(JetSample(name)))
                << "sample missing: " << JetSample(name);
        ExpectSamplesUnchanged();
    }

    void TearDown() override { ExpectSamplesUnchanged(); }
};

}  // namespace kp::test
