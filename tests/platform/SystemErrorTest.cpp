// Runs under LANG=C, where the system's texts are English: every message must be Italian outside
// the brackets that keep the system's own text.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "tests/support/CaseName.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SystemTexts.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

using test::PrintTo;

// Shared by the suites below, so that the English texts they expect in brackets do not depend on
// the language of the machine.
class SystemErrorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // An unset LANG gives a null pointer, which ASSERT_STREQ reports as a difference and not
        // as a crash.
        ASSERT_STREQ(std::getenv("LANG"), "C") << "these tests run under LANG=C";
        // A program starts in the "C" locale whatever its environment says; this call adopts the
        // environment's, from which strerror takes its language.
        std::setlocale(LC_ALL, "");
    }
};

struct Meaning {
    const char* name;
    int number;
    // The whole result: the Italian meaning, then the system's own text in brackets, with no full
    // stop.
    const char* text;
};

class SystemErrorMeaningTest : public SystemErrorTest, public ::testing::WithParamInterface<Meaning> {};

TEST_P(SystemErrorMeaningTest, IsItalianWithTheSystemsTextInBrackets) {
    EXPECT_EQ(SystemErrorText(GetParam().number), GetParam().text);
}

// EWOULDBLOCK and EAGAIN are one number on Linux, so its text has to cover both a locked file and
// a busy resource. 9999 belongs to no error: the Italian part then falls back to the number
// itself.
INSTANTIATE_TEST_SUITE_P(
    ErrorsAUserMeets, SystemErrorMeaningTest,
    ::testing::Values(
        Meaning{"Missing", ENOENT, "il file o la cartella non esiste (No such file or directory)"},
        Meaning{"NotAFolder", ENOTDIR, "una parte del percorso non è una cartella (Not a directory)"},
        Meaning{"Permission", EACCES, "accesso negato: mancano i permessi necessari (Permission denied)"},
        Meaning{"NotPermitted", EPERM, "operazione non consentita (Operation not permitted)"},
        Meaning{"ReadOnly", EROFS, "il file system è in sola lettura (Read-only file system)"},
        Meaning{"DiskFull", ENOSPC, "il disco è pieno (No space left on device)"},
        Meaning{"Quota", EDQUOT, "lo spazio su disco concesso all'utente è esaurito (Disk quota exceeded)"},
        Meaning{"TooLarge", EFBIG, "il file supera la dimensione massima consentita (File too large)"},
        Meaning{"NameTooLong", ENAMETOOLONG,
                "il nome del file o il percorso è troppo lungo (File name too long)"},
        Meaning{"Folder", EISDIR, "è una cartella, non un file (Is a directory)"},
        Meaning{"Busy", EBUSY,
                "il file o il dispositivo è occupato da un altro programma (Device or resource busy)"},
        Meaning{"InUse", ETXTBSY, "il file è in uso da un altro programma (Text file busy)"},
        Meaning{"Locked", EWOULDBLOCK,
                "il file è bloccato da un altro programma o la risorsa è momentaneamente occupata (Resource "
                "temporarily unavailable)"},
        Meaning{"NoLocks", ENOLCK, "non è possibile bloccare il file (No locks available)"},
        Meaning{"InputOutput", EIO, "errore di lettura o scrittura sul disco (Input/output error)"},
        Meaning{"Exists", EEXIST, "il file esiste già (File exists)"},
        Meaning{"Unknown", 9999, "errore di sistema n. 9999 (Unknown error 9999)"}),
    test::CaseName());

TEST_F(SystemErrorTest, NoSystemErrorIsShownInEnglish) {
    // Linux numbers its errors up to 133. The range also takes in 0, which is no error, and the
    // unused numbers 41 and 58, so the fallback text is checked for English too.
    for (int number = 0; number < 134; ++number) {
        const std::string text = SystemErrorText(number);
        EXPECT_EQ(test::EnglishSystemText(text), "") << number << ": " << text;
        // The system's text must still be there in full, so that the first check cannot be met by
        // leaving it out.
        EXPECT_NE(text.find(std::strerror(number)), std::string::npos) << number << ": " << text;
    }
}

TEST_F(SystemErrorTest, AnErrorCodeOfTheSystemReadsAsItsNumber) {
    // This code is of the generic category and the next one of the system category; both must read
    // like the bare errno number.
    EXPECT_EQ(SystemErrorText(std::make_error_code(std::errc::no_space_on_device)),
              "il disco è pieno (No space left on device)");
    EXPECT_EQ(SystemErrorText(std::error_code(EROFS, std::system_category())),
              "il file system è in sola lettura (Read-only file system)");
}

// The message is the caller's sentence, a colon, the text for the number and a full stop. The
// number is passed in, so errno plays no part in the test.
TEST_F(SystemErrorTest, RaisedErrorSaysWhatFailedAndWhy) {
    const Error error = test::RaisedError(
        [&] { RaiseSystemError("Impossibile creare il file \"/srv/a.mdb.bak.tmp\"", ENOSPC); });
    EXPECT_EQ(error.Number(), ErrorNumber::FileError);
    EXPECT_EQ(
        error.Description(),
        "Impossibile creare il file \"/srv/a.mdb.bak.tmp\": il disco è pieno (No space left on device).");
}

// Real operations of the platform that fail on files made by hand.
struct FailedDeletion {
    const char* name;
    // Makes what stands at the path, in the folder.
    std::string (*make)(const test::TemporaryFolder& folder);
    // Without the final full stop, which the test adds when it builds the expected message.
    const char* reason;
};

// The causes are real, not simulated. Linux answers EISDIR when a folder is unlinked, ENOTDIR when
// a regular file stands where the path needs a folder, and ENAMETOOLONG for 300 letters, as its
// usual file systems allow 255 bytes in a name. A missing file and a missing folder on the way
// share ENOENT, hence the same reason.
const FailedDeletion kFailedDeletions[] = {
    {"MissingFile", [](const test::TemporaryFolder& folder) { return folder.File("assente.mdb.bak"); },
     "il file o la cartella non esiste (No such file or directory)"},
    {"MissingFolder", [](const test::TemporaryFolder& folder) { return folder.File("assente/a.mdb.bak"); },
     "il file o la cartella non esiste (No such file or directory)"},
    {"Folder",
     [](const test::TemporaryFolder& folder) {
         std::filesystem::create_directory(folder.File("a.mdb.bak"));
         return folder.File("a.mdb.bak");
     },
     "è una cartella, non un file (Is a directory)"},
    {"FileAsFolder",
     [](const test::TemporaryFolder& folder) {
         std::ofstream(folder.File("file")) << "x";
         return folder.File("file/a.mdb.bak");
     },
     "una parte del percorso non è una cartella (Not a directory)"},
    {"NameTooLong", [](const test::TemporaryFolder& folder) { return folder.File(std::string(300, 'a')); },
     "il nome del file o il percorso è troppo lungo (File name too long)"},
};

class FailedDeletionTest : public SystemErrorTest, public ::testing::WithParamInterface<FailedDeletion> {};

TEST_P(FailedDeletionTest, SaysWhyInItalian) {
    test::TemporaryFolder folder;
    // Must come before the deletion: it creates the obstacle and gives the path that the message
    // has to quote.
    const std::string path = GetParam().make(folder);
    const Error error = test::RaisedError([&] { DeleteFile(path); }, path);
    EXPECT_EQ(error.Description(),
              "Impossibile eliminare il file \"" + path + "\": " + GetParam().reason + ".");
    // Looks at the finished message, so English that slipped in around the reason would be found
    // as well.
    EXPECT_EQ(test::EnglishSystemText(error.Description()), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, FailedDeletionTest, ::testing::ValuesIn(kFailedDeletions), test::CaseName());

}  // namespace
}  // namespace kp
