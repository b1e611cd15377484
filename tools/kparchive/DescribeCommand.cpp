#include "tools/kparchive/DescribeCommand.h"

#include <iostream>

#include "ado/ArchiveFileSystem.h"
#include "ado/ResultCodes.h"
#include "platform/Error.h"
#include "platform/Quoted.h"
#include "tools/kparchive/ArchiveDescription.h"
#include "tools/kparchive/ArchiveFile.h"
#include "tools/kparchive/ReadableArchive.h"

namespace kp::tools {

ExitStatus RunDescribe(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {});
    // Read once, before any connection: closing a descriptor of the file, as reading its header
    // does, would drop the locks that the helpers' connections hold on it.
    const ado::HeaderJournal journal = ado::JournalOfHeader(line.Path());
    DescriptionHelpers helpers(line.Path(), journal);
    std::shared_ptr<ArchiveAccess> opened = OpenArchiveFileToRead(line.Path(), journal);
    // An Access archive is read in a forked child, while no other thread uses the engine.
    if (opened->IsAccessArchive()) helpers.LetGo();
    const ReadableArchive archive(std::move(opened));
    try {
        const ArchiveDescription description = DescribeArchive(archive.Connection(), helpers);
        std::cout << description.text << std::flush;
        for (const std::string& why : description.unreadable) std::cerr << why << "\n";
        const ExitStatus status = description.unreadable.empty() ? kExitSuccess : kExitFailed;
        // The archive was only read.
        if (archive.MayBeLeftOpen()) EndLeavingTheArchivesOpen(status);
        return status;
    } catch (const Error& error) {
        // Opening reads no more than the header and the schema; damage further in shows here.
        if (ado::IsDamagedFileError(error))
            throw InputRefused("Il file " + Quoted(line.Path()) + " è danneggiato: " + error.Description());
        throw;
    }
}

}  // namespace kp::tools
