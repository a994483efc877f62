/*
 * Exercises a lock-guarded value together with run_task, to pin down when failed work makes the
 * lock refuse later users. The lock tests let a guard end in different situations (during an
 * exception, before one, inside an unrelated unwinding, after an explicit poison) and then lock
 * again to see whether access is granted. Failures come back as results with an error text, not as
 * exceptions.
 */
#include "guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "app/task.hpp"

namespace moravox {
namespace {

TEST(GuardedTest, AFailureInsideAGuardPoisonsEveryLaterLock) {
  Guarded<int> value(5);
  auto answer = run_task([&]() -> int {
    // The guard is a local of the task, so the throw below destroys it during unwinding; that is
    // what marks the lock.
    auto held = value.lock();
    if (!held) return -1;
    **held = 6;  // half-done work
    throw std::runtime_error("disk full");
  });
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "background task failed: disk full");
  EXPECT_TRUE(value.poisoned());
  // The second round shows that a refused lock does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    auto again = value.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_FALSE(value.try_lock().has_value());
}

TEST(GuardedTest, AFailureAfterTheGuardIsGoneOrCaughtInsideLeavesTheLockSound) {
  Guarded<int> value(1);
  auto answer = run_task([&] {
    { auto held = value.lock(); **held = 2; }
    throw 7;  // no text of its own
  });
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "background task failed");
  // An exception thrown and caught while the guard lives does not poison it.
  {
    auto held = value.lock();
    ASSERT_TRUE(held.has_value());
    try { throw std::logic_error("x"); } catch (const std::logic_error&) {}
  }
  auto held = value.lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(**held, 2);
}

TEST(GuardedTest, AGuardTakenDuringUnwindingPoisonsOnlyForItsOwnFailure) {
  // A destructor that locks while another exception unwinds must not poison a lock its
  // own work ended cleanly.
  Guarded<int> value(0);
  struct LocksOnDestruction {
    Guarded<int>& v;
    // Runs while "elsewhere" is already in flight, so merely asking whether an exception is active
    // would poison wrongly.
    ~LocksOnDestruction() { if (auto held = v.lock()) **held = 1; }
  };
  try {
    LocksOnDestruction l{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {}
  auto held = value.lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(**held, 1);
}

TEST(GuardedTest, ExplicitPoisonAndBusyTryLock) {
  Guarded<std::string> text("a");
  {
    auto held = text.lock();
    ASSERT_TRUE(held.has_value());
    // Joined before poison() is called, so this refusal can come only from the lock being held.
    std::thread other([&] { EXPECT_FALSE(text.try_lock().has_value()); });
    other.join();
    held->poison();
    held->value() += "b";  // the holder keeps its access
  }
  EXPECT_EQ(text.lock().error(), std::string(kPoisonedLockText));
}

TEST(GuardedTest, TaskResultsPassThrough) {
  auto plain = run_task([] { return 3; });
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, 3);
  // The task's own error comes out unnested and without the "background task failed" prefix.
  auto own_error = run_task([]() -> std::expected<int, std::string> { return std::unexpected("no such patch"); });
  ASSERT_FALSE(own_error.has_value());
  EXPECT_EQ(own_error.error(), "no such patch");
  auto nothing = run_task([] {});
  EXPECT_TRUE(nothing.has_value());
}

}  // namespace
}  // namespace moravox
