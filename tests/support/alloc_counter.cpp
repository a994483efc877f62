/*
 * Replaces the global operator new and delete so that tests can measure heap use per thread. Every
 * form of new goes through one of two allocation functions, and every form of delete through a
 * single release function. These update thread-local tallies when counting or tracking is on, and
 * otherwise just pass the request to the C allocator. The scope objects switch the flags on and
 * put the earlier state back when they end, so scopes on a thread must end in reverse order of
 * creation.
 */
#include "alloc_counter.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Plain thread_local scalars are constant-initialised, so operator new can touch them
// from the first allocation of any thread.
thread_local std::size_t t_count = 0;
// Switched separately from t_tracking: counting looks at the number of calls to new, tracking at
// the bytes held.
thread_local bool t_counting = false;
// Bytes of the blocks this thread holds beyond what it held when tracking began (they can
// go below zero when it frees older blocks), and the highest value reached.
thread_local long long t_bytes = 0;
thread_local long long t_peak = 0;
thread_local bool t_tracking = false;

// Adds the block's usable size, which can exceed the size asked for. release subtracts the same
// measure, so allocating and freeing a block cancel out.
void track(void* p) {
  if (!t_tracking || p == nullptr) return;
  t_bytes += static_cast<long long>(malloc_usable_size(p));
  t_peak = std::max(t_peak, t_bytes);
}

void release(void* p) noexcept {
  // The size must be read before free, since the block may not be touched afterwards.
  if (t_tracking && p != nullptr) t_bytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

void* allocate(std::size_t size) {
  // Counted before malloc is tried, so a failed request counts too.
  if (t_counting) ++t_count;
  // malloc(0) may return null, which would be taken for exhausted memory, while operator new must
  // return a non-null pointer for size 0.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) {
    track(p);
    return p;
  }
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (t_counting) ++t_count;
  std::size_t a = static_cast<std::size_t>(align);
  // posix_memalign needs a multiple of the pointer size, so with 8-byte pointers an alignment of 4
  // is raised to 8. The blocks it returns can go to free, which lets release serve both kinds.
  if (a < sizeof(void*)) a = sizeof(void*);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (posix_memalign(&p, a, size) != 0) throw std::bad_alloc();
  track(p);
  return p;
}

}  // namespace

namespace moravox::test {

std::size_t thread_allocation_count() { return t_count; }
void set_thread_counting(bool on) { t_counting = on; }
bool thread_counting() { return t_counting; }

// The counter is never reset; its value is remembered instead. If it stood at 10 and is now 13,
// count() gives 3. Allocations inside a nested scope therefore count for the outer one as well.
AllocationScope::AllocationScope() : start_(t_count), was_counting_(t_counting) {
  t_counting = true;
}
AllocationScope::~AllocationScope() { t_counting = was_counting_; }
std::size_t AllocationScope::count() const { return t_count - start_; }

// The initialisers save the running tallies before the body clears them. A nested scope starts
// from zero, and the outer scope resumes with its own figures, without what happened in between.
PeakMemoryScope::PeakMemoryScope() : was_tracking_(t_tracking), bytes_(t_bytes), peak_(t_peak) {
  t_tracking = true;
  t_bytes = 0;
  t_peak = 0;
}
PeakMemoryScope::~PeakMemoryScope() {
  t_tracking = was_tracking_;
  t_bytes = bytes_;
  t_peak = peak_;
}
// The peak starts at 0 and can only rise, so the cast never sees a negative value. Holding 64
// bytes, freeing them and then holding 32 gives 64.
std::size_t PeakMemoryScope::peak_bytes() const { return static_cast<std::size_t>(t_peak); }

}  // namespace moravox::test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The exception must be caught here: leaving a noexcept function with it would end the program,
// and callers of this form expect null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, a);
  } catch (...) {
    return nullptr;
  }
}

// All forms can ignore the size and alignment arguments, because release asks the allocator for
// the block's size.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
