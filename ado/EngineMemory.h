#pragma once

namespace kp::ado {

// Sets how the engine uses memory, before its first use in the process (refused, and harmless,
// once it is in use): no statistics of its memory, and room for its tables of names.
void ConfigureEngineMemory();

}  // namespace kp::ado
