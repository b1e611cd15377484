#pragma once

#include <optional>
#include <string>

namespace kp {

// What a file-open dialog shows: its title, one filter (a description and its pattern, such as
// "Archivio Karteon" and "*.mdb"), the folder it starts in, and whether only existing files may
// be chosen. The product's dialog also hides its read-only check box.
struct FileOpenDialogSettings {
    std::string title;
    std::string filterDescription;
    std::string filterPattern;
    std::string initialFolder;
    bool fileMustExist = false;
    bool hideReadOnly = false;
};

// The seam through which a window asks the user for a file to open.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    // The chosen file's full path; no value when the user cancels.
    virtual std::optional<std::string> ShowOpen(const FileOpenDialogSettings& settings) = 0;
};

}  // namespace kp
