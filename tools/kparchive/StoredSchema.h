#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/kparchive/ArchiveSchema.h"

namespace kp::ado {
class Connection;
}

namespace kp::tools {

// What sqlite_schema holds, as one read of it gives it: every table of the archive, its own
// KP_SYS_ tables among them, the engine's sqlite_ ones not, by its name and definition; and every
// index, trigger, view and virtual table.
struct StoredDefinitions {
    std::vector<std::pair<std::string, std::string>> tables;  // name and definition
    std::vector<StoredObject> objects;
};

StoredDefinitions ReadStoredDefinitions(ado::Connection& connection);

// Each table as the catalog would report it, with what its definition says besides, each
// definition parsed once, by a few threads that begin at once and need no connection, so that the
// file can be read meanwhile: a table can be taken as soon as it is parsed, the whole schema once
// every table is.
class DefinitionParsing {
  public:
    explicit DefinitionParsing(StoredDefinitions definitions);
    // Waits for the threads.
    ~DefinitionParsing();
    DefinitionParsing(const DefinitionParsing&) = delete;
    DefinitionParsing& operator=(const DefinitionParsing&) = delete;

    // The tables' names as sqlite_schema holds them, in its order.
    const std::vector<std::string>& Names() const { return names_; }
    // The table at that position, once parsed; nullptr when its definition cannot be read. It
    // stays where it is in Schema().
    const TableShape* Table(std::size_t position);
    // Every table and object, once every table is parsed. Raises ErrorNumber::InvalidArgument
    // naming the first table, in the archive's order, whose definition the layer cannot read.
    const ArchiveSchema& Schema();

  private:
    void Parse(std::size_t worker, std::size_t workers);
    void Wait(std::size_t position);

    enum class State { Pending, Parsed, Unreadable };

    std::vector<std::string> names_;
    std::vector<std::string> sql_;
    ArchiveSchema schema_;
    std::vector<State> states_;
    std::vector<std::exception_ptr> failures_;
    std::mutex lock_;
    std::condition_variable parsed_;
    std::vector<std::thread> threads_;
};

}  // namespace kp::tools
