#pragma once

#include <unistd.h>

#include <cstdint>

#include "ado/Connection.h"

struct sqlite3;

namespace kp::ado {

// What tests reach of a connection beyond its public face: the engine's own handle, to watch
// what the engine is told, and the fault switch, to make one database operation fail. Only tests
// include this header.
class ConnectionProbe {
  public:
    static sqlite3* Handle(const Connection& connection) { return connection.db_; }

    // The k-th database operation of the connection from now on (k >= 1) fails with
    // ErrorNumber::InjectedFault instead of running; 0 turns the switch off.
    static void FailOperation(Connection& connection, std::uint64_t k) {
        connection.failAt_ = k == 0 ? 0 : connection.operationCount_ + k;
    }
    // The same, counted from its opening, for the first connection that each child process forked
    // from now on opens, the connections of this process spared: for the connections of a child,
    // which a test never sees. 0 turns the switch off.
    static void FailOperationInChildren(std::uint64_t k) {
        Connection::childFailAt_ = k;
        Connection::childFaultParent_ = getpid();
    }
    // How many database operations the connection has counted.
    static std::uint64_t OperationCount(const Connection& connection) { return connection.operationCount_; }
};

}  // namespace kp::ado
