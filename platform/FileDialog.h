#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kp {

// What a file-open dialog shows: its title, one filter (a description and its pattern, such as
// "Archivio Karteon" and "*.mdb"), the folder it starts in, whether only existing files may be
// chosen, and what kind of file each file it lists is (by its full path; the system's name of
// its type when not given). The product's dialog also hides its read-only check box.
struct FileOpenDialogSettings {
    std::string title;
    std::string filterDescription;
    std::string filterPattern;
    std::string initialFolder;
    bool fileMustExist = false;
    bool hideReadOnly = false;
    std::function<std::string(const std::string& path)> fileKind;
};

// The seam through which a window asks the user for a file to open.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    // The chosen file's full path; no value when the user cancels.
    virtual std::optional<std::string> ShowOpen(const FileOpenDialogSettings& settings) = 0;
};

}  // namespace kp
