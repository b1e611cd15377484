#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "archive/AccessArchive.h"
#include "archive/PasswordHash.h"
#include "platform/Error.h"

namespace kp {

// The product's archive-access component: checks and opens an archive file, logs in, and
// hands out the archive's one open database connection. An archive is a file of our SQLite
// format or an Access file (Jet 3, Jet 4, ACE) that holds the product's tables; the connection of
// an Access archive is that of the file of our format that it is read into (OpenReadInto).
class ArchiveAccess {
  public:
    virtual ~ArchiveAccess() = default;

    // Gives the object the archive file to work on.
    void SetPath(const std::string& path);
    const std::string& Path() const { return path_; }

    // Opens and verifies the archive. False for a missing, empty, foreign or damaged file, an
    // Access file without the product's tables among them. An Access file's catalog is read in a
    // child process (ReadAccessFileKind); an Access archive then has no connection until it is
    // read into a file of our format.
    // Changes no file and leaves none behind, except that it rolls back a change that a crashed
    // writer left in the archive's journal, as the engine does; the engine checkpoints an archive
    // in write-ahead-log mode when its last connection closes. Takes the same time whatever the
    // archive's size. Raises, naming the path and saying what went wrong, when the file cannot be
    // opened for a reason other than its content: another program holds it locked past the wait,
    // a permission is missing, a file beside it is refused (ErrorNumber::ForeignFileBeside).
    bool Open();
    // Opens and verifies the archive as Open does, for reading only: the file is never written,
    // and an archive left with an interrupted transaction raises when it is read.
    bool OpenForReading();

    // True once Open has found an Access archive; FoundAccessFile tells an Access file of any kind
    // from a file that is none (for the message of a refusal).
    bool IsAccessArchive() const { return access_ == AccessFileKind::Archive; }
    bool FoundAccessFile() const { return access_ != AccessFileKind::NotReadable; }

    // Makes the file of our format at workingPath, which the Access archive was read into, the
    // archive's connection; the archive keeps its path. Raises ErrorNumber::FileError when that
    // file is not an archive, and what Connection::Open raises.
    void OpenReadInto(const std::string& workingPath);

    // Verifies the account against the archive's own accounts. Raises
    // ErrorNumber::LoginRefused when the archive refuses it. The password is never kept.
    void Login(const std::string& user, const std::string& password);

    // What the archive says of an account, kept to be acted on later: nothing when it accepts
    // it, the ErrorNumber::LoginRefused error when it refuses it.
    struct LoginCheck {
        std::optional<Error> refusal;
    };
    // An Access archive has no accounts of ours: it accepts the account it is given (the
    // settings' one), which becomes the account of the archive it is read into.
    // Verifies the account as Login does, without acting on the outcome, so that the slow
    // password check can run while other work goes on. Reads the account's password hash, a
    // database error raising at once, and judges the password against it: when a check begun by
    // BeginLoginCheck was of the same password and the same hash, its outcome is waited for
    // rather than made again; when the archive's hash has changed since, the check is made anew.
    LoginCheck CheckLogin(const std::string& user, const std::string& password);
    // Reads the account's password hash, raising a database error at once, and begins the slow
    // password check in a child process of its own (BegunPasswordCheck), so that opening, validating
    // and the backup go on meanwhile, unslowed by the check's memory. The password is kept until
    // CheckLogin takes the outcome or EndLoginCheck drops it.
    void BeginLoginCheck(const std::string& user, const std::string& password);
    // Stops a begun check that no login has taken, and forgets its password.
    void EndLoginCheck() noexcept;
    // Logs in with an account already verified: raises its refusal, if any.
    void Login(const LoginCheck& check);

    // The same live connection on every read. Raises when the archive is not open.
    std::shared_ptr<ado::Connection> Connection() const;

    // A forward-only recordset over a query. The three numbers (cursor type, lock type and
    // options, as the product passes them) do not change what is read. Virtual, so that a test
    // can stand between the conversion and the component and see what it is asked.
    virtual std::shared_ptr<ado::Recordset> OpenRecordset(const std::string& query, int cursorType,
                                                          int lockType, int options);

  private:
    bool OpenAs(ado::Connection::OpenMode mode);
    // The account's password hash; none when the archive has no such account.
    std::optional<std::string> PasswordHashOf(const std::string& user);

    std::string path_;
    AccessFileKind access_ = AccessFileKind::NotReadable;
    std::shared_ptr<ado::Connection> connection_;
    // A password check begun ahead of the login.
    std::unique_ptr<BegunPasswordCheck> begunCheck_;
};

}  // namespace kp
