#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "conversion/ConversionProgress.h"
#include "platform/MessageBox.h"

class QProgressBar;
class QTimer;

namespace kp {

// A small modal window, without a cancel button, that shows how far the conversion has come while
// it runs off the window thread: one bar over the whole run, the phase as its text. It cannot be
// closed while it lives. The run's messages pass through it: it steps aside first, so the
// outcome stands alone over the wizard.
class ConversionProgressWindow final : public MessageBox {
  public:
    ConversionProgressWindow(MessageBox& messages, QWidget* parent);
    ~ConversionProgressWindow() override;

    // On the window thread.
    void Report(const conversion::ConversionProgress& progress);
    void Show(const std::string& text, MessageStyle style,
              const std::optional<std::string>& title = std::nullopt) override;

    // Hands each report to Report on the window thread, from any thread, without waiting; a
    // report still on its way when the window goes is dropped.
    conversion::ProgressCallback FromAnyThread();
    // The window, for calls handed to the window thread.
    QObject* Context();

  private:
    class Window;
    void ShowCentred();

    MessageBox& messages_;
    Window* window_;
    QProgressBar* bar_;
    QTimer* showing_;
};

}  // namespace kp
