#pragma once

#include "platform/FileDialog.h"

namespace kp {

// A modal file-open dialog on Qt Widgets. Qt's dialog has no read-only check box to hide.
class QtFileDialog : public FileDialog {
  public:
    std::optional<std::string> ShowOpen(const FileOpenDialogSettings& settings) override;
};

}  // namespace kp
