#pragma once
#include <cstdint>

namespace qm {

// Milliseconds since an arbitrary start, as a wrapping unsigned 32-bit value. Differences of two
// ticks are taken as unsigned 32-bit values, so they stay right across the wrap.
uint32_t TickCount();

}  // namespace qm
