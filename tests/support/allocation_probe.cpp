#include "tests/support/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_probe {
namespace {

std::atomic<size_t> largest{0};
// Per thread: the code under test runs on the thread that measures, while
// other threads (app workers, the fuzzing engine's own) may allocate meanwhile.
thread_local size_t total = 0;

#ifndef QUILLET_ALLOCATION_PROBE_OFF
void* AllocateOrNull(size_t size) noexcept {
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  total += size;
  return std::malloc(size == 0 ? 1 : size);
}

void* Allocate(size_t size) {
  if (void* p = AllocateOrNull(size)) return p;
  throw std::bad_alloc();
}
#endif

}  // namespace

void Reset() {
  largest.store(0, std::memory_order_relaxed);
  total = 0;
}
size_t Largest() { return largest.load(std::memory_order_relaxed); }
size_t Total() { return total; }

bool Counting() {
#ifdef QUILLET_ALLOCATION_PROBE_OFF
  return false;
#else
  return true;
#endif
}

}  // namespace allocation_probe

#ifndef QUILLET_ALLOCATION_PROBE_OFF
// Replacements of the global allocation functions for the linking program only.
void* operator new(size_t size) { return allocation_probe::Allocate(size); }
void* operator new[](size_t size) { return allocation_probe::Allocate(size); }
// The nothrow forms too: whatever one of them allocates, the plain delete
// frees (the fuzzing engine pairs them so), and both must agree on malloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocation_probe::AllocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocation_probe::AllocateOrNull(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
