#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kp::test {

// A file's bytes; empty for a file that cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A settings file, which holds a password: readable and writable by its owner only.
inline void WriteSettingsFile(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The names of the entries of a folder, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry under a folder, by its path relative to the folder, with a digest of a file's bytes
// (0 for anything but a regular file, which is never opened).
inline std::map<std::string, std::size_t> FolderSnapshot(const std::string& folder) {
    std::map<std::string, std::size_t> snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        snapshot[relative] =
            entry.is_regular_file() ? std::hash<std::string>{}(ReadFile(entry.path().string())) : 0;
    }
    return snapshot;
}

// A text as one word of a shell command, whatever it holds.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace kp::test
