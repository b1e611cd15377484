#pragma once

#include <optional>
#include <string>

namespace kp {

// Message box styles as the product numbers them: an OK button and no icon, the critical
// (stop-sign) icon, or the information icon.
enum class MessageStyle : int { Plain = 0, Critical = 16, Information = 64 };

// The seam through which every layer reports to the user. The windows show a modal box;
// the command-line tool prints; tests record. A box without a title of its own carries
// the application's title.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void Show(const std::string& text, MessageStyle style,
                      const std::optional<std::string>& title = std::nullopt) = 0;
};

// The application's title, carried by every box that passes no title of its own.
inline constexpr const char* kApplicationTitle = "Conversione archivio Karteon Plus";

}  // namespace kp
