#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "conversion/ConversionProgress.h"
#include "platform/MessageBox.h"

class QLabel;
class QProgressBar;

namespace kp {

// A small modal window, without a cancel button, that shows how far the conversion has come
// while it runs on the user-interface thread, so that the windows keep painting. The run's
// messages pass through it: it closes first, so the outcome stands alone over the wizard.
class ConversionProgressWindow final : public MessageBox {
  public:
    ConversionProgressWindow(MessageBox& messages, QWidget* parent);

    void Report(const ConversionProgress& progress);
    void Show(const std::string& text, MessageStyle style,
              const std::optional<std::string>& title = std::nullopt) override;

  private:
    MessageBox& messages_;
    QWidget window_;
    QLabel* phase_;
    QProgressBar* bar_;
    QElapsedTimer running_;
};

}  // namespace kp
