/*
 * Records what a conversion run does and supplies the archives and the bag that its tests run on.
 * The run calls Entered and Left around a statement; Entered pushes onto open_ and Left pops, so
 * the calls must nest and pair up. What Left stores in ended is what Owner and HandledError
 * search, while sequence_ keeps the order of entry for WasEntered and for comparing runs. SetUp
 * puts the maintenance account into the settings before a test body starts, and OpenBag hands
 * those same settings to the run, where a test can still change them.
 */
#include "tests/conversion/ConversionFixture.h"

#include <algorithm>
#include <filesystem>

#include "ado/ConnectionProbe.h"
#include "ado/SqlNames.h"
#include "bag/BagKeys.h"
#include "platform/ProductSettings.h"

namespace kp::test {

void StatementRecorder::Entered(const conversion::Statement& statement, conversion::StatementMode mode) {
    // The failure is armed before the statement has run an operation, so the next one on this
    // connection is the one that fails.
    if (failIn == statement.id) ado::ConnectionProbe::FailOperation(*connection_, 1);
    // The position is taken before the push below, so the first statement entered gets 0.
    open_.push_back({sequence_.size(), ado::ConnectionProbe::OperationCount(*connection_)});
    sequence_.push_back(std::string(conversion::StatementLabel(statement.id)) + "|" + statement.subject +
                        "|" + std::to_string(static_cast<int>(mode)));
}

void StatementRecorder::Left(const conversion::Statement& statement, conversion::StatementMode mode,
                             const std::string* error) {
    // Statements nest, so the one that ends now is the one entered last. It is copied because
    // pop_back destroys the element.
    const Open entered = open_.back();
    open_.pop_back();
    // Entered at count 5 and left at count 8, a statement covers operations 6 to 8. One that ran
    // no operation gets first 6 and last 5, an empty range that Owner cannot match.
    ended.push_back({entered.position, statement.id, conversion::StatementLabel(statement.id),
                     statement.subject, mode, entered.operations + 1,
                     ado::ConnectionProbe::OperationCount(*connection_),
                     error ? std::optional<std::string>(*error) : std::nullopt});
}

bool StatementRecorder::LeavesOut(const conversion::Statement& statement) {
    // An unset leaveOut equals no size, so nothing is left out then.
    if (leaveOut != sequence_.size()) return false;
    leftOut = std::string(conversion::StatementLabel(statement.id)) + "|" + statement.subject;
    // A statement left out adds nothing to sequence_, so the next one would be at the same place
    // and be dropped too if this stayed set.
    leaveOut.reset();
    return true;
}

const ObservedStatement* StatementRecorder::Owner(std::uint64_t operation) const {
    // Inner statements end before the statements around them.
    for (const auto& statement : ended) {
        if (statement.firstOperation <= operation && operation <= statement.lastOperation) return &statement;
    }
    // Reached also for an operation of a statement that is still open, since ended holds finished
    // ones.
    return nullptr;
}

std::optional<std::string> StatementRecorder::HandledError() const {
    for (const auto& statement : ended) {
        if (statement.mode == conversion::StatementMode::Handled && statement.error) return statement.error;
    }
    return std::nullopt;
}

bool StatementRecorder::WasEntered(conversion::StatementId id) const {
    // The closing bar makes the whole label match, not a longer label that begins with the same
    // words.
    const std::string label = std::string(conversion::StatementLabel(id)) + "|";
    for (const auto& entry : sequence_) {
        if (entry.rfind(label, 0) == 0) return true;
    }
    return false;
}

std::string Dump(const std::string& path) {
    PlainSql archive(path);
    std::string dump;
    for (const auto& entry :
         archive.Rows("SELECT type, name, quote(sql) FROM sqlite_schema ORDER BY type, name")) {
        dump += entry[0] + " " + entry[1] + " " + entry[2] + "\n";
        if (entry[0] != "table") continue;
        const auto columns =
            archive.Rows("SELECT name FROM pragma_table_info(" + ado::QuoteText(entry[1]) + ")");
        std::string values;
        // Columns a and b give quote("a") || ',' || quote("b"), one text per row. quote() keeps
        // NULL apart from an empty text and a number apart from the same digits as text.
        for (const auto& column : columns)
            values += (values.empty() ? "quote(" : " || ',' || quote(") + ado::QuoteName(column[0]) + ")";
        for (const auto& row : archive.Rows("SELECT " + values + " FROM " + ado::QuoteName(entry[1])))
            dump += "  " + row[0] + "\n";
    }
    return dump;
}

bool HasTemporaryBackup(const std::string& archivePath) {
    const std::filesystem::path archive(archivePath);
    const std::string prefix = archive.filename().string() + ".bak.tmp";
    for (const auto& entry : std::filesystem::directory_iterator(archive.parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string ConversionTest::MakeArchive(tools::SampleSchema schema, long tables, long rows,
                                        const std::string& name) {
    tools::SampleArchiveOptions options;
    options.schema = schema;
    options.tables = tables;
    options.rows = rows;
    const std::string path = folder.File(name);
    tools::CreateSampleArchive(path, options, {kMaintenanceUser, kMaintenancePassword});
    return path;
}

void ConversionTest::SetUp() {
    settings->values[{kMaintenanceSection, kMaintenanceUserSetting}] = kMaintenanceUser;
    settings->values[{kMaintenanceSection, kMaintenancePasswordSetting}] = kMaintenancePassword;
}

std::unique_ptr<WizardData> ConversionTest::OpenBag(const std::string& path,
                                                    std::shared_ptr<ArchiveAccess> archive) {
    archive->SetPath(path);
    // A failed opening is recorded but does not end the test here: the bag is still built and
    // returned.
    EXPECT_TRUE(archive->Open()) << path;
    auto bag = std::make_unique<WizardData>();
    bag->SetObject<Settings>(kSettingsKey, settings);
    bag->SetObject<ArchiveAccess>(kArchiveKey, archive);
    bag->SetItem(kArchivePathKey, path);
    return bag;
}

std::shared_ptr<ArchiveAccess> ConversionTest::ArchiveOf(const WizardData& bag) {
    return bag.Object<ArchiveAccess>(kArchiveKey);
}

ConversionOutcome ConversionTest::Convert(WizardData& bag, ConversionOptions options) {
    return ConvertArchive(bag, messages, options);
}

}  // namespace kp::test
