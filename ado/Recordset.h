#pragma once

#include <memory>

#include "ado/Statement.h"
#include "platform/Variant.h"

namespace kp::ado {

class Field {
  public:
    explicit Field(Variant value) : value_(std::move(value)) {}
    const Variant& Value() const { return value_; }

  private:
    Variant value_;
};

// A forward-only recordset, positioned on its first row when opened, at its end when empty.
// Rows are read from the database one at a time; nothing is held beyond the current row.
class Recordset {
  public:
    explicit Recordset(std::unique_ptr<Statement> statement);

    bool Eof() const { return eof_; }
    int FieldCount() const;
    // Raises when positioned at the end or when the index is out of range.
    Field Fields(int index) const;
    void MoveNext();

  private:
    std::unique_ptr<Statement> statement_;
    bool eof_ = true;
};

}  // namespace kp::ado
