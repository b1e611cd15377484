#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/RegistrySettings.h"
#include "tools/kparchive/CommandLine.h"
#include "tools/kparchive/ConvertCommand.h"
#include "tools/kparchive/CreateCommand.h"
#include "tools/kparchive/DescribeCommand.h"
#include "tools/kparchive/ExposedPassword.h"
#include "tools/kparchive/ImportCommand.h"
#include "tools/kparchive/RestoreCommand.h"
#include "tools/kparchive/VerifyCommand.h"

namespace {

using namespace kp::tools;
using kp::Quoted;

// One command: its name, its usage after "kparchive ", the lines of the help that describe it
// and its options, what runs it, and whether it uses the maintenance account of the settings.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view help;
    ExitStatus (*run)(const std::vector<std::string>& arguments);
    bool usesAccount;
};

const Command kCommands[] = {
    {"create", kCreateUsage, kCreateHelp, RunCreate, true},
    {"describe", kDescribeUsage, kDescribeHelp, RunDescribe, false},
    {"convert", kConvertUsage, kConvertHelp, RunConvert, true},
    {"verify", kVerifyUsage, kVerifyHelp, RunVerify, false},
    {"restore", kRestoreUsage, kRestoreHelp, RunRestore, false},
    {"import", kImportUsage, kImportHelp, RunImport, true},
};

constexpr std::string_view kOwnUsage = "  kparchive -h|--help|--version\n";
constexpr std::string_view kHelpEnd =
    "\nUn'opzione con un valore si scrive anche come --schema=01.09; dopo -- ogni argomento è un\n"
    "percorso. -h o --help mostrano l'aiuto (dopo un comando, quello del comando), --version la\n"
    "versione. Il manuale completo: man kparchive\n";

// A usage error of a known command, shown with that command's usage only.
struct CommandUsageError {
    // A reference is enough because it points into kCommands, which outlives the unwinding. The
    // struct has no base class, so a handler for std::exception would not catch it.
    const Command& command;
    std::string message;
};

std::string UsageLine(const Command& command) {
    return "  kparchive " + std::string(command.usage) + "\n";
}

std::string Usage() {
    std::string usage = "Uso:\n";
    for (const Command& command : kCommands) usage += UsageLine(command);
    return usage + std::string(kOwnUsage);
}

std::string Help() {
    std::string help = Usage() + "\n";
    for (const Command& command : kCommands) help += command.help;
    return help + std::string(kHelpEnd);
}

std::string CommandHelp(const Command& command) {
    return "Uso:\n" + UsageLine(command) + "\n" + std::string(command.help) + std::string(kHelpEnd);
}

// The program's own options stand alone.
void RefuseMoreArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) throw UsageError("Argomento in più: " + Quoted(arguments[1]) + ".");
}

// The password is in clear in the settings; a file that others may read is said so, once.
void WarnOfAnExposedPassword() {
    if (const auto warning = ExposedPasswordWarning(kp::RegistrySettings().Location()))
        std::cerr << *warning << "\n";
}

ExitStatus Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("Manca il comando.");
    if (arguments[0] == "-h" || arguments[0] == "--help") {
        RefuseMoreArguments(arguments);
        std::cout << Help();
        return kExitSuccess;
    }
    if (arguments[0] == "--version") {
        RefuseMoreArguments(arguments);
        std::cout << "kparchive " KP_VERSION "\n";
        return kExitSuccess;
    }
    for (const Command& command : kCommands) {
        if (command.name != arguments[0]) continue;
        const std::vector<std::string> commandArguments(arguments.begin() + 1, arguments.end());
        if (AsksForHelp(commandArguments)) {
            std::cout << CommandHelp(command);
            return kExitSuccess;
        }
        try {
            if (command.usesAccount) WarnOfAnExposedPassword();
            return command.run(commandArguments);
        } catch (const UsageError& error) {
            throw CommandUsageError{command, error.what()};
        }
    }
    throw UsageError("Comando sconosciuto: " + Quoted(arguments[0]) + ".");
}

}  // namespace

int main(int argc, char** argv) {
    // Handlers are tried from the top, so the specific types must stay above std::exception, which
    // would take those that derive from it and return kExitFailed where kExitBadInput is due.
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const CommandUsageError& error) {
        std::cerr << error.message << "\nUso:\n"
                  << UsageLine(error.command) << "Per l'aiuto: kparchive " << error.command.name
                  << " --help\n";
        return kExitBadInput;
    } catch (const UsageError& error) {
        std::cerr << error.what() << "\n" << Usage();
        return kExitBadInput;
    } catch (const InputRefused& error) {
        std::cerr << error.what() << "\n";
        return kExitBadInput;
    } catch (const kp::Error& error) {
        // A file beside the archive that the engine refuses is refused input; any other error
        // is a failure of the command.
        std::cerr << error.what() << "\n";
        return error.Number() == kp::ErrorNumber::ForeignFileBeside ? kExitBadInput : kExitFailed;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return kExitFailed;
    }
}
