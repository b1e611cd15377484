/*
 * Exercises RegistrySettings on real files: where its file lies, how lines written by hand are
 * read, what it writes, and what it raises. The fixture points XDG_CONFIG_HOME at a temporary
 * folder before a suite's first test and clears the settings folder before each test. A test then
 * usually puts a file in place, calls GetSetting, RequiredSetting or SaveSetting, and compares the
 * value, the error's number and text, or the file's bytes. Two tables feed the parameterized
 * tests: lines that must be understood, and files that must be refused with an exact message. The
 * environment has to be set before the first read, since later changes may go unseen.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Error.h"
#include "platform/RegistrySettings.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// The settings of this process live in a folder of its own. The folder is fixed when the
// settings are first read, so it is set once for every test of the process.
class RegistrySettingsTest : public ::testing::Test {
  protected:
    // GoogleTest calls this before it constructs a fixture object of the suite, so the variable is
    // in place before the member settings exists.
    static void SetUpTestSuite() {
        configFolder = new test::TemporaryFolder();
        // The last argument replaces a value inherited from the environment; with 0 such a value
        // would stay, and the tests would read and write the user's own configuration.
        setenv("XDG_CONFIG_HOME", configFolder->Path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete configFolder;
        configFolder = nullptr;
    }
    // The tests of a suite share one folder, so a file left by the test before would otherwise be
    // read here. remove_all does not fail when there is nothing to remove, as before the first
    // test.
    void SetUp() override { fs::remove_all(configFolder->Path() / "Orvane"); }

    // Company name as the folder, application name as the file. The path is put together here
    // without asking RegistrySettings, so comparing it with Location() is a real check.
    static fs::path SettingsFile() { return configFolder->Path() / "Orvane" / "KarteonPlus.conf"; }

    // A file as a person writes it. Each one gets a time stamp of its own, so that a file read
    // earlier in this process is never taken for it.
    static void WriteByHand(const std::string& content) {
        // Lives as long as the process, so the stamps keep rising from one test to the next: the
        // first file is dated one hour ahead, the second two. Steps of an hour are far coarser
        // than the resolution of a file's time stamp.
        static int written = 0;
        // SetUp removed the folder, and an ofstream does not create one: it would fail without a
        // word and leave no file.
        fs::create_directories(SettingsFile().parent_path());
        // The unnamed stream is closed at the end of this statement. The time stamp must be set
        // after that, because a later flush would put it back to the present.
        std::ofstream(SettingsFile()) << content;
        fs::last_write_time(SettingsFile(), fs::file_time_type::clock::now() + std::chrono::hours(++written));
    }

    // Static because SetUpTestSuite and SettingsFile have no fixture object to work on.
    static test::TemporaryFolder* configFolder;
    // New for each test, as GoogleTest builds a fixture object per test; names set with
    // SetCompanyName on one object are therefore not carried over by this member.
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
    // The key does exist, but under [Maintenance]: a search by key alone would wrongly give
    // "manut1".
    EXPECT_EQ(settings.GetSetting("Altro", "MaintenanceUser", "nessuno"), "nessuno");
}

TEST_F(RegistrySettingsTest, WithoutAFileEverySettingHasItsDefault) {
    EXPECT_EQ(settings.GetSetting("General", "DBPath", ""), "");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(RegistrySettingsTest, AMissingRequiredSettingIsNamedWithTheFile) {
    WriteByHand("[Maintenance]\nMaintenanceUser=manut1\nMaintenancePassword=\n");
    // A required setting that is present but empty counts as missing, just like one that is
    // absent: "MaintenancePassword=" and "Assente" must raise the same error number.
    for (const char* key : {"MaintenancePassword", "Assente"}) {
        const Error error = test::RaisedError([&] { RequiredSetting(settings, "Maintenance", key); }, key);
        EXPECT_EQ(error.Number(), ErrorNumber::MissingSetting);
        EXPECT_NE(error.Description().find(key), std::string::npos) << error.Description();
        EXPECT_NE(error.Description().find("\"Maintenance\""), std::string::npos) << error.Description();
        EXPECT_NE(error.Description().find(SettingsFile().string()), std::string::npos)
            << error.Description();
    }
}

TEST_F(RegistrySettingsTest, SavedSettingsAreReadBackAndOnlyTheOwnerMayReadThem) {
    settings.SaveSetting("General", "DBPath", "/srv/karteon/a, b.mdb");
    settings.SaveSetting("Maintenance", "MaintenancePassword", "x;y=z");
    // The mask keeps the nine read, write and execute bits. Equality, rather than a test for the
    // owner's bits, also proves that group and others have none, which matters because the file
    // holds a password.
    EXPECT_EQ(fs::status(SettingsFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A second object, so that the values cannot simply have been kept in the one that saved them.
    RegistrySettings other;
    EXPECT_EQ(other.GetSetting("General", "DBPath", ""), "/srv/karteon/a, b.mdb");
    EXPECT_EQ(other.GetSetting("Maintenance", "MaintenancePassword", ""), "x;y=z");
    std::ifstream file(SettingsFile());
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // rfind from position 0 can match at the very start alone, so this is a prefix test: nothing
    // may stand before the section's header.
    EXPECT_EQ(content.rfind("[General]\n", 0), 0u) << content;
}

// A line as an administrator writes it, and what it holds: its text after the first "=", without
// the blanks around it and without the quotes around the whole, and nothing else changed.
struct HandWrittenLine {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    // What GetSetting gives with the default "<nessuno>".
    std::string value;
};

// Commas, semicolons, "#", backslashes and further "=" are plain text inside a value; ";" and "#"
// open a comment when they are the first non-blank character of a line. Quotes go when they
// enclose the whole value: blanks outside them are dropped and blanks inside kept, while a single
// quote character is no pair and stays. Lines before any header belong to General, the last of two
// equal keys wins, and the case of a key counts.
const HandWrittenLine kHandWrittenLines[] = {
    {"Plain", "[General]\nDBPath=/srv/karteon/archivio.mdb\n", "General", "DBPath",
     "/srv/karteon/archivio.mdb"},
    {"CommaInPath", "[General]\nDBPath=/srv/Archivi, 2024/dati.mdb\n", "General", "DBPath",
     "/srv/Archivi, 2024/dati.mdb"},
    {"CommaInPassword", "[Maintenance]\nMaintenancePassword=pa,ss\n", "Maintenance", "MaintenancePassword",
     "pa,ss"},
    {"Semicolon", "[Maintenance]\nMaintenancePassword=uno;due\n", "Maintenance", "MaintenancePassword",
     "uno;due"},
    {"Hash", "[Maintenance]\nMaintenancePassword=uno#due\n", "Maintenance", "MaintenancePassword", "uno#due"},
    {"Backslashes", "[General]\nDBPath=\\\\server\\dati\\a.mdb\n", "General", "DBPath",
     "\\\\server\\dati\\a.mdb"},
    {"EscapeKeptAsWritten", "[Maintenance]\nMaintenancePassword=a\\tb\\x41\n", "Maintenance",
     "MaintenancePassword", "a\\tb\\x41"},
    {"EqualsInValue", "[Maintenance]\nMaintenancePassword=a=b==\n", "Maintenance", "MaintenancePassword",
     "a=b=="},
    {"BlanksAround", "[Maintenance]\n  MaintenanceUser \t=  \t manut1 \t \n", "Maintenance",
     "MaintenanceUser", "manut1"},
    {"QuotedWhole", "[Maintenance]\nMaintenancePassword=  \"  due spazi  \"  \n", "Maintenance",
     "MaintenancePassword", "  due spazi  "},
    {"QuotedWithCommas", "[General]\nDBPath=\"/srv/a, b;c.mdb\"\n", "General", "DBPath", "/srv/a, b;c.mdb"},
    {"InnerQuotesKept", "[Maintenance]\nMaintenancePassword=a \"b\" c\n", "Maintenance",
     "MaintenancePassword", "a \"b\" c"},
    {"OneQuoteKept", "[Maintenance]\nMaintenancePassword=\"abc\n", "Maintenance", "MaintenancePassword",
     "\"abc"},
    {"LoneQuoteKept", "[Maintenance]\nMaintenancePassword=\"\n", "Maintenance", "MaintenancePassword", "\""},
    {"EmptyQuotes", "[Maintenance]\nMaintenancePassword=\"\"\n", "Maintenance", "MaintenancePassword", ""},
    {"AtSign", "[Maintenance]\nMaintenancePassword=@Variant(x)\n", "Maintenance", "MaintenancePassword",
     "@Variant(x)"},
    {"Empty", "[Maintenance]\nMaintenancePassword=\n", "Maintenance", "MaintenancePassword", ""},
    {"Accents", "[General]\nDBPath=/srv/Società/archivio è più.mdb\n", "General", "DBPath",
     "/srv/Società/archivio è più.mdb"},
    {"WindowsLineEnds", "[General]\r\nDBPath=/srv/a.mdb\r\n\r\n[Maintenance]\r\nMaintenanceUser=m\r\n",
     "General", "DBPath", "/srv/a.mdb"},
    {"ByteOrderMark", "\xEF\xBB\xBF[General]\nDBPath=/srv/a.mdb\n", "General", "DBPath", "/srv/a.mdb"},
    {"BeforeAnySection", "DBPath=/srv/a.mdb\n[Maintenance]\nMaintenanceUser=m\n", "General", "DBPath",
     "/srv/a.mdb"},
    {"BlanksInSectionName", "[ Maintenance ]\nMaintenanceUser=m\n", "Maintenance", "MaintenanceUser", "m"},
    {"LastOfTwo", "[General]\nDBPath=/srv/a.mdb\nDBPath=/srv/b.mdb\n", "General", "DBPath", "/srv/b.mdb"},
    {"SemicolonComment", "[General]\n; DBPath=/srv/a.mdb\n", "General", "DBPath", "<nessuno>"},
    {"HashComment", "[General]\n  # DBPath=/srv/a.mdb\n", "General", "DBPath", "<nessuno>"},
    {"OtherSection", "[Altro]\nDBPath=/srv/a.mdb\n", "General", "DBPath", "<nessuno>"},
    {"KeyInOtherCase", "[General]\ndbpath=/srv/a.mdb\n", "General", "DBPath", "<nessuno>"},
    {"NoLineEndAtEnd", "[General]\nDBPath=/srv/a.mdb", "General", "DBPath", "/srv/a.mdb"},
};

class HandWrittenLineTest : public RegistrySettingsTest,
                            public ::testing::WithParamInterface<HandWrittenLine> {};

TEST_P(HandWrittenLineTest, ReadsTheValueAsWritten) {
    WriteByHand(GetParam().file);
    // The default is a text that no line holds, so an empty value can be told from one not found:
    // "MaintenancePassword=" must give "", a commented line "<nessuno>".
    EXPECT_EQ(settings.GetSetting(GetParam().section, GetParam().key, "<nessuno>"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Lines, HandWrittenLineTest, ::testing::ValuesIn(kHandWrittenLines),
                         test::CaseName());

// A settings file that exists but cannot be read or understood: every setting, required or not,
// raises a message that names the file and the reason.
struct UnreadableFile {
    const char* name;
    // Puts the file at the path.
    void (*make)(const fs::path& path);
    // What follows the file's name in the message.
    const char* reason;
};

// Creates the folder first, since SetUp has removed it. The length comes from the string, so NUL
// bytes are written too.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const UnreadableFile kUnreadableFiles[] = {
    {"Folder", [](const fs::path& path) { fs::create_directories(path); },
     "è una cartella, non un file (Is a directory)."},
    {"RandomBytes",
     [](const fs::path& path) {
         std::string bytes(4096, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
         WriteBytes(path, bytes);
     },
     "la riga 1 non è testo UTF-8."},
    {"Latin1", [](const fs::path& path) { WriteBytes(path, "[General]\nDBPath=/srv/Societ\xE0.mdb\n"); },
     "la riga 2 non è testo UTF-8."},
    {"NulByte",
     [](const fs::path& path) {
         // The NUL is added as a character of its own: a string built from a literal ends at the
         // first NUL, and "b" would be lost.
         WriteBytes(path, std::string("[Maintenance]\nMaintenanceUser=a") + '\0' + "b\n");
     },
     "la riga 2 non è testo UTF-8."},
    {"LineWithoutEquals", [](const fs::path& path) { WriteBytes(path, "[General]\n\nDBPath /srv/a.mdb\n"); },
     "la riga 3 non è né una sezione [nome] né un'impostazione nome=valore."},
    {"UnclosedSection", [](const fs::path& path) { WriteBytes(path, "[Maintenance\nMaintenanceUser=m\n"); },
     "la riga 1 non è né una sezione [nome] né un'impostazione nome=valore."},
    {"NoKey", [](const fs::path& path) { WriteBytes(path, "[Maintenance]\n = segreto\n"); },
     "la riga 2 non ha il nome dell'impostazione prima di \"=\"."},
    {"NoSectionName", [](const fs::path& path) { WriteBytes(path, "[ ]\nMaintenanceUser=m\n"); },
     "la riga 1 non dà il nome della sezione tra [ e ]."},
};

class UnreadableFileTest : public RegistrySettingsTest,
                           public ::testing::WithParamInterface<UnreadableFile> {};

TEST_P(UnreadableFileTest, NamesTheFileAndTheReason) {
    GetParam().make(SettingsFile());
    const std::string expected = "Impossibile leggere le impostazioni del prodotto dal file \"" +
                                 SettingsFile().string() + "\": " + GetParam().reason;
    // One name is an ordinary setting, the other exists nowhere. Both must give FileError and not
    // MissingSetting, because a file that cannot be understood does not tell what is missing.
    for (const char* key : {"MaintenanceUser", "Assente"}) {
        const Error error = test::RaisedError([&] { RequiredSetting(settings, "Maintenance", key); }, key);
        EXPECT_EQ(error.Number(), ErrorNumber::FileError);
        EXPECT_EQ(error.Description(), expected);
    }
    // An optional setting must not fall back to its default here, as that would hide the broken
    // file.
    EXPECT_THROW(settings.GetSetting("General", "DBPath", ""), Error);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest, ::testing::ValuesIn(kUnreadableFiles), test::CaseName());

// What reading DBPath says, read by a process of another user than root, who reads every file.
std::string ReadAsAnotherUser(const RegistrySettings& settings) {
    int pipe[2];
    // The local array hides the function's name, hence the "::".
    if (::pipe(pipe) != 0) return "pipe";
    const pid_t child = fork();
    if (child == 0) {
        std::string said = "no error";
        // A user other than root is already bound by the file's permissions. Root must first
        // change its ids; if that fails nothing is read, and "no error" is sent.
        if (geteuid() != 0 || setresuid(65534, 65534, 65534) == 0) {
            try {
                settings.GetSetting("General", "DBPath", "");
            } catch (const Error& error) {
                said = error.Description();
            }
        }
        [[maybe_unused]] const ssize_t written = write(pipe[1], said.data(), said.size());
        // Ends the child at once: returning would run the remaining tests a second time, and exit
        // would run the exit handlers and flush the buffers copied from the parent.
        _exit(0);
    }
    // read reports the end when no write end is open any more; with this copy left open the loop
    // below would wait for ever.
    close(pipe[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    close(pipe[0]);
    // Comes after the pipe has been drained, so a child still writing cannot be stuck on a full
    // pipe while its parent waits for it.
    waitpid(child, nullptr, 0);
    return said;
}

TEST_F(RegistrySettingsTest, AFileItsReaderMayNotOpenNamesTheFile) {
    WriteByHand("[General]\nDBPath=/srv/a.mdb\n");
    // Takes the right to read from the owner as well. Removing a file depends on the rights to its
    // folder, so SetUp can still clear it afterwards.
    fs::permissions(SettingsFile(), fs::perms::none);
    EXPECT_EQ(ReadAsAnotherUser(settings),
              "Impossibile leggere le impostazioni del prodotto dal file \"" + SettingsFile().string() +
                  "\": accesso negato: mancano i permessi necessari (Permission denied).");
}

// Values the program writes read back as written, and every other setting of the file as before.
TEST_F(RegistrySettingsTest, WrittenValuesReadBackTheSame) {
    WriteByHand(
        "[General]\nDBPath=/srv/Archivi, 2024/dati.mdb\n; una nota\n[Maintenance]\nMaintenanceUser=manut1\n"
        "MaintenancePassword=uno;due\n");
    // Each value replaces the one before under the same key. Among them are texts that would be a
    // comment or a section header at the start of a line, blanks that must survive at both ends,
    // and the empty text, which must not read back as the default.
    for (const std::string value : {"/srv/a, b.mdb", "x;y=z", "  due spazi  ", "#non è una nota", ";nemmeno",
                                    "[sezione]", "Società è più", "", "a,b,c"}) {
        settings.SaveSetting("Altro", "Valore", value);
        EXPECT_EQ(RegistrySettings().GetSetting("Altro", "Valore", "<nessuno>"), value);
    }
    // Nine saves have gone over the file by now; the comma and the semicolon in the older values
    // must have come through unchanged.
    EXPECT_EQ(settings.GetSetting("General", "DBPath", ""), "/srv/Archivi, 2024/dati.mdb");
    EXPECT_EQ(settings.GetSetting("Maintenance", "MaintenanceUser", ""), "manut1");
    EXPECT_EQ(settings.GetSetting("Maintenance", "MaintenancePassword", ""), "uno;due");
}

// A value that would not read back the same is refused and the file stays as it was.
TEST_F(RegistrySettingsTest, AValueThatWouldNotReadBackIsRefused) {
    WriteByHand("[Maintenance]\nMaintenanceUser=manut1\n");
    const std::string before = test::ReadFile(SettingsFile().string());
    // A backslash and a leading "@" are read literally from a line written by hand, yet refused
    // when saving.
    for (const std::string value : {"a\"b", "C:\\dati", "@Variant(x)", "riga\nriga", "tab\tulato"}) {
        const Error error = test::RaisedError(
            [&] { settings.SaveSetting("Maintenance", "MaintenancePassword", value); }, value);
        EXPECT_EQ(error.Number(), ErrorNumber::FileError);
        EXPECT_NE(error.Description().find("\"MaintenancePassword\""), std::string::npos)
            << error.Description();
        EXPECT_NE(error.Description().find(SettingsFile().string()), std::string::npos)
            << error.Description();
        // Checked after each value, so a refused save may not even leave a partly written file.
        EXPECT_EQ(test::ReadFile(SettingsFile().string()), before) << value;
    }
}

TEST_F(RegistrySettingsTest, AHandWrittenValueThatWouldChangeRefusesTheSave) {
    WriteByHand("[General]\nDBPath=\\\\server\\dati.mdb\n");
    const std::string before = test::ReadFile(SettingsFile().string());
    // "manut1" could be saved by itself. The refusal comes from the backslashes already in DBPath,
    // an entry this call does not mention.
    EXPECT_THROW(settings.SaveSetting("Maintenance", "MaintenanceUser", "manut1"), Error);
    EXPECT_EQ(test::ReadFile(SettingsFile().string()), before);
}

TEST_F(RegistrySettingsTest, CompanyAndApplicationNameTheFile) {
    settings.SetCompanyName("Altra");
    settings.SetAppName("Prova");
    // No file is written: the path follows from the two names alone.
    EXPECT_EQ(settings.Location(), (configFolder->Path() / "Altra" / "Prova.conf").string());
}

}  // namespace
}  // namespace kp
