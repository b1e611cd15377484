#pragma once

#include <string>
#include <vector>

#include "conversion/StatementRunner.h"

namespace kp::conversion {

// What a run changed and which errors it ignored, gathered from its statements as they end.
// A dry run shows it to the administrator: it is where the silently ignored errors come out.
class ConversionReport : public StatementObserver {
  public:
    void Entered(const Statement&, StatementMode) override {}
    void Left(const Statement& statement, StatementMode mode, const std::string* error) override;

    const std::vector<std::string>& UpgradedTables() const { return upgradedTables_; }
    const std::vector<std::string>& ZeroLengthColumns() const { return zeroLengthColumns_; }
    bool KeyRebuilt() const { return keyRebuilt_; }
    const std::vector<std::string>& WideningStatements() const { return wideningStatements_; }
    int FunctionRows() const { return functionRows_; }
    int ParamRows() const { return paramRows_; }
    // Each as "statement (subject): error description".
    const std::vector<std::string>& IgnoredErrors() const { return ignoredErrors_; }

    // The report as lines of text for a terminal.
    std::string Text() const;

  private:
    std::vector<std::string> upgradedTables_;
    std::vector<std::string> zeroLengthColumns_;
    bool keyRebuilt_ = false;
    std::vector<std::string> wideningStatements_;
    int functionRows_ = 0;
    int paramRows_ = 0;
    std::vector<std::string> ignoredErrors_;
};

}  // namespace kp::conversion
