#pragma once

#include <initializer_list>

#include "platform/Variant.h"

namespace kp {

// The product's value utilities. One application-wide instance, created on first use.
class ValueUtils {
  public:
    static ValueUtils& Instance();

    // The first candidate, in the given order, that holds a non-empty value; otherwise an
    // empty value (which converts to the empty text). Null and the empty text count as empty.
    Variant FirstNonEmpty(std::initializer_list<Variant> candidates) const;

  private:
    ValueUtils() = default;
};

}  // namespace kp
