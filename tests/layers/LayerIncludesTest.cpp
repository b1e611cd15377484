// The layers as the architecture draws them (docs/architecture.md): each folder of sources, and
// the folders whose headers its files may include. A file may always include its own folder's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

namespace kp::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// Keys and values are paths relative to the source tree, written with forward slashes, as
// SourceFolders and the include lines give them. A row is not transitive: a folder must list each
// folder it includes from directly, even one that its listed folders may use. A new folder of
// sources needs a row here, or EveryFolderOfSourcesHasItsPlace fails.
const std::map<std::string, std::set<std::string>> kAllowedIncludes = {
    {"platform", {}},
    {"ado", {"platform"}},
    {"jet", {"ado", "platform"}},
    {"archive", {"jet", "ado", "platform"}},
    {"bag", {"platform"}},
    {"conversion", {"import", "jet", "bag", "archive", "ado", "platform"}},
    {"import", {"jet", "archive", "ado", "platform"}},
    {"selection", {"wizard", "bag", "archive", "platform"}},
    {"resources", {}},
    {"wizard", {"selection", "conversion", "resources", "bag", "platform"}},
    {"tools/kparchive", {"import", "jet", "selection", "conversion", "bag", "archive", "ado", "platform"}},
    {"packaging", {"resources"}},
    {"bench", {"conversion", "archive", "ado", "platform"}},
    {"tests/support", {"platform"}},
    {"tests/layers", {"tests/support"}},
    {"tests/platform", {"platform", "tests/support"}},
    {"tests/ado", {"ado", "platform", "tests/support"}},
    {"tests/fuzz", {"jet", "ado", "platform", "tests/ado"}},
    {"tests/archive", {"archive", "ado", "platform", "tests/support"}},
    {"tests/conversion",
     {"conversion", "bag", "archive", "ado", "platform", "tools/kparchive", "tests/support"}},
    {"tests/jet", {"jet", "ado", "platform", "tests/support"}},
    {"tests/import", {"import", "jet", "archive", "ado", "platform", "tests/support"}},
    {"tests/tools", {"tools/kparchive", "conversion", "archive", "ado", "platform", "tests/support"}},
    {"tests/wizard",
     {"wizard", "selection", "bag", "archive", "resources", "platform", "tools/kparchive", "tests/support"}},
    {"tests/packaging", {"resources", "tests/support"}},
    {"tests/proof",
     {"wizard", "selection", "conversion", "bag", "archive", "ado", "platform", "tools/kparchive",
      "tests/conversion", "tests/wizard", "tests/support"}},
};

// The extension is compared exactly, so files such as .hpp or .c are not looked at by either test.
bool IsSource(const fs::path& path) {
    return path.extension() == ".cpp" || path.extension() == ".h";
}

// Every folder of the tree that holds sources, relative to the tree; build folders (they hold a
// CMakeCache.txt) and hidden ones are no part of it.
std::set<std::string> SourceFolders() {
    std::set<std::string> folders;
    const fs::path root(KP_SOURCE_DIR);
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
         ++entry) {
        const fs::path& path = entry->path();
        if (entry->is_directory() &&
            (path.filename().string().front() == '.' || fs::exists(path / "CMakeCache.txt"))) {
            // This keeps the iterator from going down into the folder; the loop itself goes on
            // with the next entry.
            entry.disable_recursion_pending();
        } else if (entry->is_regular_file() && IsSource(path)) {
            // The set keeps a folder once however many sources it holds. A source directly in the
            // root would be recorded as ".", which has no row in the table.
            folders.insert(fs::relative(path.parent_path(), root).generic_string());
        }
    }
    return folders;
}

// Each include of a project header ("folder/name.h") in the folder's files that the table does not
// allow, as "file:line: the include".
std::vector<std::string> IncludesNotAllowed(const std::string& folder) {
    // The greedy group runs to the last slash, so "tests/support/CaseName.h" gives tests/support.
    // Includes in angle brackets and quoted names without a folder do not match and are passed
    // over.
    static const std::regex include(R"(^\s*#\s*include\s*"(.+)/[^/"]+")");
    // at() throws for a folder without a row; the caller here takes its folders from the table
    // itself.
    const std::set<std::string>& allowed = kAllowedIncludes.at(folder);
    std::vector<std::string> refused;
    // Subfolders are not entered, since each folder of sources has a row of its own. A row whose
    // folder no longer exists makes the iterator throw, which fails its case.
    for (const auto& entry : fs::directory_iterator(fs::path(KP_SOURCE_DIR) / folder)) {
        if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
        std::ifstream file(entry.path());
        std::string line;
        // Every line is counted, matching or not, so the number is the one an editor shows.
        for (int number = 1; std::getline(file, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string included = match[1];
            if (included == folder || allowed.count(included) != 0) continue;
            refused.push_back(folder + "/" + entry.path().filename().string() + ":" + std::to_string(number) +
                              ": " + line);
        }
    }
    return refused;
}

// The table is checked against the tree here; LayerIncludes goes the other way, from the table to
// the files. Without this test a folder that has no row would go unchecked.
TEST(LayerIncludesTest, EveryFolderOfSourcesHasItsPlace) {
    std::vector<std::string> missing;
    for (const std::string& folder : SourceFolders()) {
        if (kAllowedIncludes.count(folder) == 0) missing.push_back(folder);
    }
    // Comparing lists instead of a count makes a failure print the folders that lack a row.
    EXPECT_EQ(missing, std::vector<std::string>{});
}

struct LayerFolder {
    std::string name;
    std::string folder;
};

std::vector<LayerFolder> LayerFolders() {
    std::vector<LayerFolder> folders;
    for (const auto& [folder, allowed] : kAllowedIncludes) {
        std::string name = folder;
        // GoogleTest accepts only letters, digits and underscores in the name of a case, so
        // tests/support becomes tests_support; the real path is kept beside it.
        for (char& c : name) c = c == '/' ? '_' : c;
        folders.push_back({name, folder});
    }
    return folders;
}

class LayerIncludes : public ::testing::TestWithParam<LayerFolder> {};

TEST_P(LayerIncludes, ReachOnlyTheLayersAllowed) {
    // The expected list is empty, so a failure prints each refused include with its file and line.
    EXPECT_EQ(IncludesNotAllowed(GetParam().folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Folders, LayerIncludes, ::testing::ValuesIn(LayerFolders()), CaseName());

}  // namespace
}  // namespace kp::test
