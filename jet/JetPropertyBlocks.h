#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kp::jet {

// What is wrong with the stored properties of an object (the LvProp value of its catalog row),
// in Italian; empty when they are sound. Sound is: the "KKD" (Jet 3) or "MR2" (Jet 4, ACE) mark,
// then blocks that fill the value exactly, the block of names before any block of properties,
// and in those every entry within its block, naming a name of the list once, with a value of a
// type that has its size. libmdb reads the blocks without these checks; they are made first.
std::optional<std::string> PropertyBlocksFault(std::string_view stored);

}  // namespace kp::jet
