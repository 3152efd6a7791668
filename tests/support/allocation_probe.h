// Watches what a program asks of operator new, so a test or a fuzz target
// can show that a declared size did not turn into a huge reservation and
// that decoding a message asked for no more memory than the message allows.
// The program that links it gets replacements of the global allocation
// functions; ThreadSanitizer's runtime owns those, so thread builds get a
// probe that counts nothing (Counting() is false there).
#pragma once

#include <cstddef>

namespace allocation_probe {

// Starts a new measurement: of the largest single allocation in the
// process, and of the bytes the calling thread asks for.
void Reset();
// The largest single allocation, on any thread, since Reset().
size_t Largest();
// All bytes the calling thread asked for since its last Reset(), freed or
// not: the sum over every allocation, so a short-lived one counts too.
size_t Total();
// Whether this build counts at all.
bool Counting();

}  // namespace allocation_probe
