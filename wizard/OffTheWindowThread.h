#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "platform/MessageBox.h"

namespace kp {

// Runs the job on a thread of its own while this thread, the window thread, goes on serving the
// windows (painting, the window manager's requests); returns once the job has ended, raising here
// whatever error escaped it.
void RunOffTheWindowThread(const std::function<void()>& job);

// Hands every message to the target on the thread of the context object, the window thread, and
// waits there until the box is closed, as a modal box would; an error of the box is raised to the
// caller. On the window thread itself it calls the target directly.
class WindowThreadMessageBox final : public MessageBox {
  public:
    WindowThreadMessageBox(MessageBox& target, QObject* context) : target_(target), context_(context) {}
    void Show(const std::string& text, MessageStyle style,
              const std::optional<std::string>& title = std::nullopt) override;

  private:
    MessageBox& target_;
    QObject* context_;
};

}  // namespace kp
