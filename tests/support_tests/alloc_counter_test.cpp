/*
 * Checks that an AllocationScope counts the allocations of its own thread while it lives, and that
 * ending an inner scope leaves the outer one counting.
 */
#include "alloc_counter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace moravox::test {
namespace {

TEST(AllocationCounter, CountsEveryFormOfNewInsideTheScope) {
  AllocationScope scope;
  EXPECT_EQ(scope.count(), 0u);
  auto a = std::make_unique<int>(1);
  auto b = std::make_unique<int[]>(16);
  // Alignment above the default makes make_unique call the aligned operator new, a separate
  // overload that the counter must also see.
  struct alignas(64) Wide {
    float v[16];
  };
  auto c = std::make_unique<Wide>();
  std::vector<int> d;
  d.reserve(100);
  EXPECT_EQ(scope.count(), 4u);
}

TEST(AllocationCounter, IgnoresWorkOutsideTheScopeAndOnOtherThreads) {
  std::size_t inside = 0;
  std::vector<int> reserved;
  reserved.reserve(64);
  {
    AllocationScope scope;
    for (int i = 0; i < 64; ++i) reserved.push_back(i);  // fits the reserve: no allocation
    std::thread other([] { std::vector<std::string> v(10, std::string(100, 'x')); });
    other.join();
    // Starting a thread allocates its state on this thread; the other thread's vector does not count.
    inside = scope.count();
  }
  // An upper bound, because how many allocations starting a thread takes is up to the standard
  // library.
  EXPECT_LE(inside, 2u);
  const std::size_t before = thread_allocation_count();
  auto outside = std::make_unique<long>(7);
  EXPECT_EQ(thread_allocation_count(), before);
  EXPECT_FALSE(thread_counting());
}

TEST(AllocationCounter, NestedScopesRestoreTheOuterState) {
  AllocationScope outer;
  {
    AllocationScope inner;
    auto p = std::make_unique<int>(3);
    EXPECT_EQ(inner.count(), 1u);
  }
  EXPECT_TRUE(thread_counting());
  auto q = std::make_unique<int>(4);
  // The inner scope's allocation counts here too: p and q make 2.
  EXPECT_EQ(outer.count(), 2u);
}

}  // namespace
}  // namespace moravox::test
