// The audio thread's request for real-time scheduling: the priority within the process's
// limit, and a refusal told once however often the output restarts.
#include "audio/realtime.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace moravox {
namespace {

TEST(Realtime, ThePriorityStaysWithinTheLimit) {
  const std::pair<unsigned long, int> cases[] = {{0, kAudioRealtimePriority}, {1, 1}, {5, 5},
                                                 {10, 10}, {95, 10}, {~0ul, 10}};
  for (const auto& [limit, priority] : cases) EXPECT_EQ(realtime_priority_for(limit), priority) << limit;
}

TEST(Realtime, ARefusalIsToldOnce) {
  struct Case {
    int answer;
    bool granted;
    std::size_t lines;
  };
  for (const Case c : {Case{0, true, 0}, Case{EPERM, false, 1}}) {
    std::vector<std::string> told;
    int asked = 0;
    RealtimeRequest request([&](int priority) {
      ++asked;
      EXPECT_GE(priority, 1);
      EXPECT_LE(priority, kAudioRealtimePriority);
      return c.answer;
    }, [&](std::string_view line) { told.emplace_back(line); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(request.ask(), c.granted);
    EXPECT_EQ(asked, 3) << "every new audio thread asks";
    ASSERT_EQ(told.size(), c.lines);
    if (c.lines) {
      EXPECT_EQ(told[0], std::string(kNoRealtimePrefix) + "Operation not permitted (os error 1)\n");
    }
  }
}

}  // namespace
}  // namespace moravox
