#pragma once

#include <stdexcept>
#include <string>

namespace kp {

// Every failure in the system is raised as an Error: a number and a description, like the
// errors of the product's components. The description is what the user is shown.
class Error : public std::runtime_error {
  public:
    Error(long number, const std::string& description) : std::runtime_error(description), number_(number) {}

    long Number() const { return number_; }
    std::string Description() const { return what(); }

  private:
    long number_;
};

// Error numbers raised by the system's own layers. Database errors carry the number of the
// engine's result code offset by DatabaseErrorBase, so the two never collide.
namespace ErrorNumber {
inline constexpr long InvalidUseOfNull = 94;
inline constexpr long ItemNotFound = 3265;
inline constexpr long ItemAlreadyExists = 3367;
inline constexpr long InvalidArgument = 3001;
inline constexpr long OperationNotAllowed = 3219;
inline constexpr long TransactionState = 3246;
// The engine rolled the open transaction back by itself after an error.
inline constexpr long TransactionLost = 3247;
inline constexpr long LoginRefused = 3029;
inline constexpr long MissingSetting = 3705;
// A file beside an archive that the engine must not use, such as a journal another program wrote.
inline constexpr long ForeignFileBeside = 3721;
inline constexpr long FileError = 75;
// The file is in use by another run of ours: a conversion or a restore of the same archive.
inline constexpr long FileInUse = 3045;
inline constexpr long InjectedFault = 9999;
inline constexpr long DatabaseErrorBase = 100000;
}  // namespace ErrorNumber

}  // namespace kp
