#pragma once

#include "platform/MessageBox.h"

namespace kp {

// A modal message box with an OK button on Qt Widgets.
class QtMessageBox : public MessageBox {
  public:
    void Show(const std::string& text, MessageStyle style,
              const std::optional<std::string>& title = std::nullopt) override;
};

}  // namespace kp
