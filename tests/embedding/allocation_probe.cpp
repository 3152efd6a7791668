/*
 * Routes the program's operator new through malloc and keeps the largest size requested in one
 * atomic. A test calls Reset, runs the code in question, then reads Largest.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_probe {
namespace {
std::atomic<size_t> largest{0};

void* Allocate(size_t size) {
  size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this size is stored or a size at least
  // as large is found.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which would pass for exhaustion here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void Reset() { largest.store(0, std::memory_order_relaxed); }
size_t Largest() { return largest.load(std::memory_order_relaxed); }

}  // namespace allocation_probe

// Replacements of the global allocation functions for this test program only.
void* operator new(size_t size) { return allocation_probe::Allocate(size); }
void* operator new[](size_t size) { return allocation_probe::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
