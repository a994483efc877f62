// The score command through the dispatcher and the idle classical status.
#include "players/classical_score.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_state.hpp"
#include "app/task.hpp"
#include "classical/compose.hpp"
#include "app/command_harness.hpp"
#include "json/json_number.hpp"
#include "json/json_read.hpp"

namespace moravox {
namespace {

using test::call;

// The values go into the text as bare numbers, so 5, 9, 1, 2 gives
// {"seed":5,"style":9,"ensemble":1,"movement":2}. Nothing is limited here; out-of-range values
// reach the command as they are.
std::string score_args(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble,
                       std::uint32_t movement) {
  return R"({"seed":)" + std::to_string(seed) + R"(,"style":)" + std::to_string(style) + R"(,"ensemble":)" +
         std::to_string(ensemble) + R"(,"movement":)" + std::to_string(movement) + "}";
}

class ScoreCommand : public ::testing::Test {
 protected:
  // Declared before the pool and so destroyed after it.
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{2};
};

TEST_F(ScoreCommand, MenuettoScoreHasItsGridAndEveryNoteOfTheMovement) {
  const test::Outcome out = call(pool, state, "cls_score", score_args(2024, 1, 0, 0));
  ASSERT_TRUE(out.resolved) << out.text;
  // Checked on the raw text, because the order of the keys is no longer certain once it is parsed.
  ASSERT_TRUE(out.text.starts_with(R"({"notes":[{"t":)")) << out.text.substr(0, 40);
  const auto value = json::parse_json(out.text);
  ASSERT_TRUE(value.has_value());
  const json::Json& v = *value;
  EXPECT_EQ(v["beats"].get<std::uint32_t>(), 3u);
  // Three beats of 480 ticks.
  EXPECT_EQ(v["barTicks"].get<std::int64_t>(), 1440);
  EXPECT_EQ(v["bars"].get<std::uint32_t>(), 45u);
  const std::vector<int> groups = {0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 5, 6, 6, 7, 8, 5, 9, 4, 8, 5};
  EXPECT_EQ(v["groups"].get<std::vector<int>>(), groups);

  // The same movement composed here, section by section: the notes in order and the total
  // length, the last section's held bar included (which `bars` does not count).
  using namespace classical;
  const MovementPlan plan = ensemble_plan(2024, 1, 0, 0);
  auto composer = Composer::create(plan);
  std::vector<ScoreNote> notes;
  std::int64_t start = 0;
  for (std::uint64_t i = 0; i < plan.section_count; ++i) {
    // Each section's notes and length are taken from the composer before the next call, and
    // `start` carries the sum of the earlier lengths, so ticks count from the start of the
    // movement.
    compose(*composer, i, start);
    notes.insert(notes.end(), composer->notes.items().begin(), composer->notes.items().end());
    start += composer->section_length;
  }
  EXPECT_EQ(v["totalTicks"].get<std::int64_t>(), start);
  EXPECT_TRUE(plan.sections[plan.section_count - 1].held_ending);
  // 45 counted bars and the held one make 46, or 66240 ticks.
  EXPECT_GE(start, 46 * 1440);
  const json::Json& got = v["notes"];
  // Has to stop the test on a mismatch, since the loop indexes both lists by the same count.
  ASSERT_EQ(got.size(), notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const json::Json& n = got[i];
    // Exactly the five keys read below, so an added field fails here.
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n["t"].get<std::int64_t>(), notes[i].tick);
    EXPECT_EQ(n["dur"].get<std::int64_t>(), notes[i].duration);
    EXPECT_EQ(n["inst"].get<std::uint32_t>(), notes[i].instrument);
    EXPECT_EQ(n["pitch"].get<std::int32_t>(), notes[i].key);
    // The text is only precise enough for a float: 0.7 read as a double differs from 0.7f until it
    // is narrowed.
    EXPECT_EQ(static_cast<float>(n["vel"].get<double>()), notes[i].velocity);
  }
  // Velocities in their shortest 32-bit form.
  const std::string first_vel = "\"vel\":" + json::f32_text(notes[0].velocity) + "}";
  // The closing brace ends the number; without it a longer form such as 0.70000001 would also
  // match 0.7.
  EXPECT_NE(out.text.find(first_vel), std::string::npos) << first_vel;
}

TEST_F(ScoreCommand, OutOfRangeStyleAndEnsembleAreLimited) {
  // Style 9 is held to 3, the highest.
  EXPECT_EQ(call(pool, state, "cls_score", score_args(5, 9, 1, 2)).text,
            call(pool, state, "cls_score", score_args(5, 3, 1, 2)).text);
  // An unknown ensemble falls back to 0, not to the nearest valid number.
  EXPECT_EQ(call(pool, state, "cls_score", score_args(5, 0, 7, 1)).text,
            call(pool, state, "cls_score", score_args(5, 0, 0, 1)).text);
  // Shows that ensembles 0 and 1 differ, so the equality above means something.
  EXPECT_NE(call(pool, state, "cls_score", score_args(5, 0, 1, 1)).text,
            call(pool, state, "cls_score", score_args(5, 0, 0, 1)).text);
}

TEST(IdleClassicalStatus, DefaultSettingsShowTheFirstMovement) {
  ClsDto dto;
  dto.seed = 2024;
  dto.style = 1;
  const ClsMeterStatus s = idle_classical_status(dto);
  EXPECT_EQ(s.seed, 2024u);
  EXPECT_EQ(s.style, 1u);
  EXPECT_EQ(s.kind, "Menuetto");
  EXPECT_EQ(s.tonic, 5);
  EXPECT_FALSE(s.minor);
  EXPECT_EQ(s.local_tonic, 5);
  // Compared at one decimal, so 127.26 would pass as 127.3; the tolerance only absorbs float
  // error.
  EXPECT_NEAR(std::round(s.bpm * 10.0f) / 10.0f, 127.3f, 1e-4f);
  EXPECT_EQ(s.level, -99.0f);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.bar, 0u);
  EXPECT_TRUE(s.levels.empty());
  EXPECT_TRUE(s.chord.empty());
}

}  // namespace
}  // namespace moravox
