// Records the largest single allocation made through operator new, so a test
// can show that a declared size did not turn into a huge reservation.
#pragma once

#include <cstddef>

namespace allocation_probe {

void Reset();
size_t Largest();

}  // namespace allocation_probe
