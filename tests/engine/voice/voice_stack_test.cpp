// The audio thread's stack need: the heavy engine patch (32 voices, every source kind, both
// filters, 32 routes) rendered on a thread whose stack is 256 KB with a guard page below it.
// The stack is painted first; the lowest byte that changed gives the depth the render used.
// The voices' working records live in the engine's scratch, so the render must stay far
// below the thread's stack (a block record back on the stack alone is about 70 KB).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "engine_test_patch.hpp"

namespace moravox {
namespace {

constexpr std::size_t kStack = 256 * 1024;
constexpr std::size_t kBudget = 64 * 1024;  // what the render may use of it
constexpr std::uint8_t kPaint = 0xA5;

struct RenderJob {
  Engine* engine;
  int blocks;
  float peak = 0.0f;  // of the last block
};

void* render_blocks(void* arg) {
  RenderJob& job = *static_cast<RenderJob*>(arg);
  float left[128];
  float right[128];
  for (int b = 0; b < job.blocks; ++b) {
    std::memset(left, 0, sizeof left);
    std::memset(right, 0, sizeof right);
    job.engine->render(left, right);
  }
  for (float x : left) job.peak = std::max(job.peak, std::fabs(x));
  return nullptr;
}

TEST(VoiceStack, HeavyPatchRendersInAQuarterMegabyteStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's frames are not the release build's";
#endif
  auto engine = std::make_unique<Engine>(test::heavy_engine_patch(48000.0f));
  for (int k = 0; k < 32; ++k) engine->note_on(36 + 2 * k, 0.8f);

  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* region = mmap(nullptr, kStack + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region, page, PROT_NONE), 0);  // an overflow faults instead of writing on
  std::uint8_t* const stack = static_cast<std::uint8_t*>(region) + page;
  std::memset(stack, kPaint, kStack);

  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, stack, kStack), 0);
  RenderJob job{engine.get(), 400};  // past the attacks, with the notes sounding
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, render_blocks, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);

  std::size_t untouched = 0;
  while (untouched < kStack && stack[untouched] == kPaint) ++untouched;
  const std::size_t used = kStack - untouched;  // includes the thread's own record at the top
  munmap(region, kStack + page);
  RecordProperty("stack_bytes", static_cast<int>(used));
  std::printf("audio-thread stack used: %zu bytes\n", used);
  EXPECT_LT(used, kBudget);

  EXPECT_GT(job.peak, 0.0f);  // the voices were sounding
}

}  // namespace
}  // namespace moravox
