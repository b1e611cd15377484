#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kp::jet {

// A column as its table's definition stores it.
struct StoredColumn {
    int number = 0;  // the column's number, which indexes name
    int type = 0;
    bool calculated = false;  // ACE 14 and later: the column keeps the result of an expression
    std::string name;         // the stored bytes: UTF-16 in Jet 4 and ACE, the code page in Jet 3
};

// One column of an index: the column's number and its order.
struct StoredIndexColumn {
    int column = 0;
    bool descending = false;
};

// An index as its table's definition stores it: each index the user sees (a logical index)
// with the columns and flags of the physical index it shares, perhaps, with others.
struct StoredIndex {
    std::string name;  // the stored bytes, as a column's
    int type = 0;      // 1 for the primary key, 2 for a relationship's foreign key
    bool unique = false;
    bool ignoreNulls = false;
    std::vector<StoredIndexColumn> columns;
};

struct StoredDefinition {
    long rows = 0;
    std::vector<StoredColumn> columns;  // in the order they are stored
    std::vector<StoredIndex> indexes;   // in the order they are stored
};

// Reads a table's definition from its bytes: the pages of its chain joined, the first whole and
// each next one from its 8th byte. Every count and offset is checked against the bytes; a fault
// is said in Italian. libmdb pairs an index with its columns by the index's own number, which
// in Jet 4 and ACE is not always its physical index's, and loses the columns then; this reader
// pairs them by the physical index's number.
std::variant<StoredDefinition, std::string> ReadStoredDefinition(std::string_view bytes, bool jet3);

}  // namespace kp::jet
