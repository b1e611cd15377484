/*
 * Stands in for the message box and the settings store, so a test needs no window and no settings
 * file: one class records what it is asked to show, the other answers from a public map that the
 * test fills.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Settings.h"

namespace kp::test {

struct ShownMessage {
    std::string text;
    MessageStyle style;
    std::optional<std::string> title;
};

// Records every box instead of showing it.
class RecordingMessageBox : public MessageBox {
  public:
    std::vector<ShownMessage> shown;
    void Show(const std::string& text, MessageStyle style, const std::optional<std::string>& title) override {
        shown.push_back({text, style, title});
    }
};

// Settings held in memory, by section and key.
class MemorySettings : public Settings {
  public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::string GetSetting(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override {
        // A missing key gives the default, while a key stored with an empty text gives that empty
        // text.
        auto found = values.find({section, key});
        return found == values.end() ? defaultValue : found->second;
    }
    std::string Location() const override { return "impostazioni di prova"; }
};

}  // namespace kp::test
