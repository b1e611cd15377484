#pragma once

#include <string>

struct sqlite3;

namespace kp::ado {

// Whatever text the layer stores must read back as a table definition, since a stored text the
// engine cannot read would make the whole archive unreadable. Each new text is tried first on a
// scratch database of its own, as exactly one statement that is prepared and never run.
class DefinitionCheck {
  public:
    DefinitionCheck() = default;
    ~DefinitionCheck();
    DefinitionCheck(const DefinitionCheck&) = delete;
    DefinitionCheck& operator=(const DefinitionCheck&) = delete;

    // Raises ErrorNumber::InvalidArgument with the engine's reason when the engine cannot read it.
    void Check(const std::string& sql);

  private:
    sqlite3* scratch_ = nullptr;
};

}  // namespace kp::ado
