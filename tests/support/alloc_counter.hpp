// Counts heap allocations made by the current thread while counting is switched on, so
// real-time tests can assert that steady-state rendering allocates nothing.
#pragma once

#include <cstddef>

namespace moravox::test {

// Allocations (every form of operator new) made by this thread while counting was on.
std::size_t thread_allocation_count();
void set_thread_counting(bool on);
bool thread_counting();

// Counts the allocations of this thread for the life of the object.
class AllocationScope {
 public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  std::size_t count() const;

 private:
  std::size_t start_;
  bool was_counting_;
};

// The most heap memory this thread held at once (in the allocator's block sizes, counted
// from the start of the scope) while the object lived: for bounding what reading a
// hostile file costs. Blocks handed to another thread are not followed.
class PeakMemoryScope {
 public:
  PeakMemoryScope();
  ~PeakMemoryScope();
  PeakMemoryScope(const PeakMemoryScope&) = delete;
  PeakMemoryScope& operator=(const PeakMemoryScope&) = delete;

  std::size_t peak_bytes() const;

 private:
  bool was_tracking_;
  long long bytes_;
  long long peak_;
};

}  // namespace moravox::test
