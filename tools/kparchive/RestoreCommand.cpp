/*
 * Puts a backup copy back in place of an archive. The copy is opened read only, compared with the
 * archive's path and checked whole before RestoreArchive gets the same connection to work from, so
 * a refusal comes before that call is reached. RestoreLines writes the steps to standard error
 * when asked for; the outcome goes to standard output.
 */
#include "tools/kparchive/RestoreCommand.h"

#include <filesystem>
#include <iostream>

#include "conversion/ArchiveRestore.h"
#include "conversion/BackupNames.h"
#include "platform/Quoted.h"
#include "tools/kparchive/ArchiveFile.h"

namespace kp::tools {
namespace {

// One line on standard error for each step, when asked for, in one write: a signal that cuts a
// write short leaves no piece of a line.
class RestoreLines {
  public:
    explicit RestoreLines(bool shown) : shown_(shown) {}

    void Line(const std::string& text) const {
        if (shown_) std::cerr << text + "\n" << std::flush;
    }

    // A line each time the copy's share done grows by a whole percent.
    conversion::CopyProgress Copied() {
        // The callback holds this object's address, so the object must outlive the restore. The
        // division rounds down: 1999 bytes of 2000 give 99, and 100 appears only once all is
        // copied.
        return [this](std::uint64_t copied, std::uint64_t total) {
            const std::uint64_t percent = total == 0 ? 100 : copied * 100 / total;
            if (percent == shownPercent_) return;
            shownPercent_ = percent;
            Line("Copia: " + std::to_string(percent) + "%");
        };
    }

  private:
    bool shown_;
    // Starts at a value no percent takes, so that a first 0% is printed too.
    std::uint64_t shownPercent_ = 101;
};

}  // namespace

ExitStatus RunRestore(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {{"--progress", false}});
    const std::vector<std::string>& paths = line.Paths(1, 2);
    const std::string& archive = paths[0];
    const std::string backup = paths.size() > 1 ? paths[1] : conversion::BackupPath(archive);
    RestoreLines lines(line.Has("--progress"));

    const auto copy = OpenArchiveFile(backup, ArchiveOpening::ReadOnly);
    std::error_code error;
    // With an error code given, a missing archive makes this false instead of throwing, and the
    // restore goes on to a path where nothing is.
    if (std::filesystem::equivalent(archive, backup, error))
        throw InputRefused(Quoted(archive) + " e " + Quoted(backup) + " sono lo stesso file.");
    lines.Line("Verifica della copia di backup " + Quoted(backup));
    try {
        conversion::CheckCompleteArchive(*copy->Connection(), Quoted(backup));
    } catch (const Error& damaged) {
        throw InputRefused(damaged.Description() + " L'archivio " + Quoted(archive) + " resta com'era.");
    }

    const auto previous =
        conversion::RestoreArchive(*copy->Connection(), backup, archive,
                                   {lines.Copied(), [&] { lines.Line("Copia scritta su disco"); }});
    std::cout << "Archivio ripristinato: " << Quoted(archive) << " contiene ora la copia di backup "
              << Quoted(backup) << ".\n";
    if (previous)
        std::cout << "L'archivio che c'era prima è stato spostato in " << Quoted(*previous) << ".\n";
    else
        std::cout << "Prima in " << Quoted(archive) << " non c'era nessun archivio.\n";
    return kExitSuccess;
}

}  // namespace kp::tools
