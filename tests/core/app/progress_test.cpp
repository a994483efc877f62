/*
 * Checks the progress percentage, the slot that holds the latest report, the events sent
 * alongside, and the JSON of the build report. A report travels two ways: into a slot, which
 * patch_progress_state reads back as JSON, and to a sink as a patch-progress event. The tests show
 * that trouble on one way leaves the other working.
 */
#include "app/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace moravox {
namespace {

// Keeps each event as its name, a space and the payload, so one string comparison covers both.
class RecordingSink final : public EventSink {
 public:
  bool emit(std::string_view event, std::string_view payload) override {
    events.push_back(std::string(event) + " " + std::string(payload));
    return false;  // a failed emit changes nothing
  }
  std::vector<std::string> events;
};

TEST(ProgressTest, PercentTable) {
  struct Case {
    std::uint64_t done, total;
    std::uint32_t percent;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The result is cut, not rounded: 2 of 3 is 66.67 and gives 66. A total of 0 counts as finished,
  // and 7 of 5 is capped at 100. The kMax rows catch a done * 100 that overflows 64 bits, or a
  // double that rounds kMax - 1 up to 100.
  const Case cases[] = {{1, 3, 33}, {2, 3, 66}, {5, 0, 100}, {0, 0, 100}, {7, 5, 100},
                        {0, 40, 0}, {10, 40, 25}, {kMax - 1, kMax, 99}, {kMax, kMax, 100}};
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  const PatchProgress over = make_patch_progress("building", 7, 5);
  EXPECT_EQ(over.done, 7u);
  EXPECT_EQ(over.percent, 100u);
}

TEST(ProgressTest, ReportsAreStoredAndEmitted) {
  ProgressSlot slot;
  EXPECT_EQ(patch_progress_state(slot), "null");
  RecordingSink sink;
  report_patch_progress(sink, "listing", 10, 40, slot);
  EXPECT_EQ(patch_progress_state(slot), R"({"stage":"listing","done":10,"total":40,"percent":25})");
  report_patch_progress(sink, "done", 1, 1, slot);
  EXPECT_EQ(patch_progress_state(slot), R"({"stage":"done","done":1,"total":1,"percent":100})");
  const std::vector<std::string> expected = {
      R"(patch-progress {"stage":"listing","done":10,"total":40,"percent":25})",
      R"(patch-progress {"stage":"done","done":1,"total":1,"percent":100})"};
  EXPECT_EQ(sink.events, expected);
}

TEST(ProgressTest, APoisonedSlotStopsTheStoringNotTheEvent) {
  ProgressSlot slot;
  RecordingSink sink;
  report_patch_progress(sink, "building", 1, 2, slot);
  try {
    // The guard dies in the unwinding, which poisons the slot after 1 of 2 was stored.
    auto held = slot.lock();
    throw std::runtime_error("builder failed");
  } catch (const std::runtime_error&) {}
  report_patch_progress(sink, "building", 2, 2, slot);
  EXPECT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(patch_progress_state(slot), "null");
}

TEST(ProgressTest, TheProcessSlotTakesReportsFromAnyThread) {
  // One sink per thread, because the event vector has no lock; the threads share only the process
  // slot, used when no slot is passed.
  RecordingSink a, b;
  std::thread one([&] { for (int i = 0; i <= 50; ++i) report_patch_progress(a, "generating", i, 50); });
  std::thread two([&] { for (int i = 0; i <= 50; ++i) report_patch_progress(b, "building", i, 50); });
  one.join();
  two.join();
  // Whichever thread stores last, its final report is 50 of 50, so just two texts are possible and
  // a mixture of both would fail.
  const std::string last = patch_progress_state();
  EXPECT_TRUE(last == R"({"stage":"generating","done":50,"total":50,"percent":100})" ||
              last == R"({"stage":"building","done":50,"total":50,"percent":100})")
      << last;
}

TEST(BuildReportTest, AlwaysFiveMembersInOrder) {
  EXPECT_EQ(write_build_report(BuildReport{}),
            R"({"banks":0,"written":0,"errors":[],"mappedPerPatch":0,"outDir":""})");
  BuildReport r{3, 120, {"Bass 1.moravox: Permission denied (os error 13)", "a\"b"}, 4, "/data/Users/Rompler"};
  // The x delimiter is needed because the text contains a parenthesis followed by a quote, which
  // would end a plain raw string.
  EXPECT_EQ(write_build_report(r),
            R"x({"banks":3,"written":120,"errors":["Bass 1.moravox: Permission denied (os error 13)","a\"b"],)x"
            R"x("mappedPerPatch":4,"outDir":"/data/Users/Rompler"})x");
}

}  // namespace
}  // namespace moravox
