#pragma once

#include <cstdint>

// Counts calls of the global operator new in this benchmark binary, so that a benchmark can report
// allocations per iteration.
namespace AllocationCounter {
std::uint64_t count();
}
