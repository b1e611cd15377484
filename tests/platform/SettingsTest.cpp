#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Error.h"
#include "platform/RegistrySettings.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

namespace fs = std::filesystem;

// The settings of this process live in a folder of its own. The folder is fixed when the
// settings are first read, so it is set once for every test of the process.
class RegistrySettingsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        configFolder = new test::TemporaryFolder();
        setenv("XDG_CONFIG_HOME", configFolder->Path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete configFolder;
        configFolder = nullptr;
    }
    void SetUp() override { fs::remove_all(configFolder->Path() / "Orvane"); }

    static fs::path SettingsFile() { return configFolder->Path() / "Orvane" / "KarteonPlus.conf"; }

    // A file as a person writes it. Each one gets a time stamp of its own, so that a file read
    // earlier in this process is never taken for it.
    static void WriteByHand(const std::string& content) {
        static int written = 0;
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile()) << content;
        fs::last_write_time(SettingsFile(), fs::file_time_type::clock::now() + std::chrono::hours(++written));
    }

    static test::TemporaryFolder* configFolder;
    RegistrySettings settings;
};

test::TemporaryFolder* RegistrySettingsTest::configFolder = nullptr;

TEST_F(RegistrySettingsTest, LivesInTheUsersConfigurationFolder) {
    EXPECT_EQ(settings.Location(), SettingsFile().string());
}

TEST_F(RegistrySettingsTest, ReadsAHandWrittenFile) {
    WriteByHand(
        "[General]\nDBPath=/srv/karteon/Archivio centrale.mdb\n\n[Maintenance]\nMaintenanceUser=manut1\n"
        "MaintenancePassword=segreto\n");
    EXPECT_EQ(settings.GetSetting("General", "DBPath", ""), "/srv/karteon/Archivio centrale.mdb");
    EXPECT_EQ(settings.GetSetting("Maintenance", "MaintenanceUser", ""), "manut1");
    EXPECT_EQ(settings.GetSetting("Maintenance", "MaintenancePassword", ""), "segreto");
    EXPECT_EQ(RequiredSetting(settings, "Maintenance", "MaintenanceUser"), "manut1");
}

TEST_F(RegistrySettingsTest, AMissingSettingGivesTheDefault) {
    WriteByHand("[Maintenance]\nMaintenanceUser=manut1\n");
    EXPECT_EQ(settings.GetSetting("General", "DBPath", "nessuno"), "nessuno");
    EXPECT_EQ(settings.GetSetting("Altro", "MaintenanceUser", "nessuno"), "nessuno");
}

TEST_F(RegistrySettingsTest, WithoutAFileEverySettingHasItsDefault) {
    EXPECT_EQ(settings.GetSetting("General", "DBPath", ""), "");
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(RegistrySettingsTest, AMissingRequiredSettingIsNamedWithTheFile) {
    WriteByHand("[Maintenance]\nMaintenanceUser=manut1\nMaintenancePassword=\n");
    for (const char* key : {"MaintenancePassword", "Assente"}) {
        try {
            RequiredSetting(settings, "Maintenance", key);
            FAIL() << key;
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), ErrorNumber::MissingSetting);
            EXPECT_NE(error.Description().find(key), std::string::npos) << error.Description();
            EXPECT_NE(error.Description().find("\"Maintenance\""), std::string::npos) << error.Description();
            EXPECT_NE(error.Description().find(SettingsFile().string()), std::string::npos)
                << error.Description();
        }
    }
}

TEST_F(RegistrySettingsTest, SavedSettingsAreReadBackAndOnlyTheOwnerMayReadThem) {
    settings.SaveSetting("General", "DBPath", "/srv/karteon/a, b.mdb");
    settings.SaveSetting("Maintenance", "MaintenancePassword", "x;y=z");
    EXPECT_EQ(fs::status(SettingsFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    RegistrySettings other;
    EXPECT_EQ(other.GetSetting("General", "DBPath", ""), "/srv/karteon/a, b.mdb");
    EXPECT_EQ(other.GetSetting("Maintenance", "MaintenancePassword", ""), "x;y=z");
    std::ifstream file(SettingsFile());
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.rfind("[General]\n", 0), 0u) << content;
}

TEST_F(RegistrySettingsTest, CompanyAndApplicationNameTheFile) {
    settings.SetCompanyName("Altra");
    settings.SetAppName("Prova");
    EXPECT_EQ(settings.Location(), (configFolder->Path() / "Altra" / "Prova.conf").string());
}

}  // namespace
}  // namespace kp
