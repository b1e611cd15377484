#pragma once

#include <QMetaType>
#include <QtTest>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "tests/support/TestDoubles.h"

namespace kp::test {

// The maintenance account of the sample archives and of the product's settings: two different
// texts.
inline constexpr const char* kSettingsUser = "kpmant";
inline constexpr const char* kSettingsPassword = "Pw-7fq";

// Answers each file-open dialog with the next scripted answer (nothing: the user cancelled) and
// keeps the settings it was shown with. With no answer left it fails like a broken dialog.
class ScriptedFileDialog : public FileDialog {
  public:
    std::vector<std::optional<std::string>> answers;
    std::vector<FileOpenDialogSettings> shownWith;
    std::optional<std::string> ShowOpen(const FileOpenDialogSettings& settings) override;
};

// A sample archive of schema 01.09 with the maintenance account, made by the project's own code.
void CreateSampleArchive(const std::string& path);

// The product's settings file, where the settings component looks for it, written as a person
// would write it: the archive path and the maintenance account.
void WriteProductSettings(const std::string& dbPath);

// A button's caption as it shows, without the "&" that marks the letter Alt presses it with.
inline QString ShownCaption(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// The number of rows of a table, through a plain SQLite connection.
long long RowCount(const std::string& archivePath, const std::string& table);

}  // namespace kp::test

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(kp::MessageStyle)

namespace QTest {
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
template <>
inline char* toString(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += "[" + line + "]";
    return qstrdup(joined.c_str());
}
}  // namespace QTest
