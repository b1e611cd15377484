#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "tools/kparchive/CommandLine.h"
#include "tools/kparchive/ConvertCommand.h"
#include "tools/kparchive/CreateCommand.h"
#include "tools/kparchive/DescribeCommand.h"

namespace {

using namespace kp::tools;

struct Command {
    std::string_view name;
    std::string_view usage;
    ExitStatus (*run)(const std::vector<std::string>& arguments);
};

constexpr std::array<Command, 3> kCommands{{
    {"create", kCreateUsage, RunCreate},
    {"describe", kDescribeUsage, RunDescribe},
    {"convert", kConvertUsage, RunConvert},
}};

std::string UsageLine(const Command& command) {
    return "  kparchive " + std::string(command.usage) + "\n";
}

std::string Usage() {
    std::string usage = "Uso:\n";
    for (const Command& command : kCommands) usage += UsageLine(command);
    return usage;
}

bool AsksForHelp(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--help") != arguments.end();
}

ExitStatus Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("Manca il comando.");
    if (arguments[0] == "--help") {
        std::cout << Usage();
        return kExitSuccess;
    }
    for (const Command& command : kCommands) {
        if (command.name != arguments[0]) continue;
        std::vector<std::string> commandArguments(arguments.begin() + 1, arguments.end());
        if (AsksForHelp(commandArguments)) {
            std::cout << "Uso:\n" << UsageLine(command);
            return kExitSuccess;
        }
        return command.run(commandArguments);
    }
    throw UsageError("Comando sconosciuto: " + Quoted(arguments[0]) + ".");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << error.what() << "\n" << Usage();
        return kExitBadInput;
    } catch (const InputRefused& error) {
        std::cerr << error.what() << "\n";
        return kExitBadInput;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return kExitFailed;
    }
}
