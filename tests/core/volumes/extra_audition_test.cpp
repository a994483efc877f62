// Listening to the extra volume's candidates: the render length, the selection rule on small
// fields, the whole field on workers, and the once-per-process list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "factory/recipe_render.hpp"
#include "patch/synth_params.hpp"
#include "volumes/extra_audition.hpp"

namespace moravox {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Report = std::pair<std::uint64_t, std::uint64_t>;

struct Recorder {
  std::mutex mutex;
  std::vector<Report> reports;
  std::vector<std::thread::id> threads;
  ProgressReporter reporter() {
    return [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard lock(mutex);
      reports.emplace_back(done, total);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

std::vector<Report> counting_to(std::uint64_t total) {
  std::vector<Report> out;
  for (std::uint64_t i = 1; i <= total; ++i) out.emplace_back(i, total);
  return out;
}

ExtraCandidate measured(std::string name, float peak_db, float rms_db) {
  ExtraCandidate c;
  c.name = std::move(name);
  c.category = "Pad";
  c.peak_db = peak_db;
  c.rms_db = rms_db;
  return c;
}

std::vector<std::string> names_of(const std::vector<ExtraCandidate>& list) {
  std::vector<std::string> out;
  for (const ExtraCandidate& c : list) out.push_back(c.name);
  return out;
}

TEST(ExtraAudition, TheRenderLengthFollowsTheAttackInWholeBlocks) {
  struct Case {
    float attack;
    std::size_t frames, rendered;
  };
  Recipe recipe = draw_extra_candidates().front().recipe;
  for (const Case& c : {Case{0.001f, 17640, 17920}, Case{0.0f, 17640, 17920}, Case{1.5f, 79380, 79872},
                        Case{4.0f, 79380, 79872}}) {
    EXPECT_EQ(extra_audition_frames(c.attack), c.frames) << c.attack;
    recipe.amp_attack = c.attack;
    const ExtraAudition a = audition_extra_recipe(recipe);
    EXPECT_EQ(a.frames, c.frames);
    EXPECT_EQ(a.rendered, c.rendered) << c.attack;
    EXPECT_TRUE(std::isfinite(a.peak_db) && std::isfinite(a.rms_db));
    EXPECT_GE(a.peak_db, a.rms_db);
  }
  EXPECT_EQ(extra_audition_frames(std::numeric_limits<float>::quiet_NaN()), 17640u);
}

TEST(ExtraAudition, AMeasurementDependsOnTheRecipeAlone) {
  const std::vector<ExtraCandidate> field = draw_extra_candidates();
  for (std::size_t i : {std::size_t{0}, std::size_t{4}, std::size_t{23}}) {
    const ExtraAudition first = audition_extra_recipe(field[i].recipe);
    // Something else played in between changes nothing.
    (void)audition_extra_recipe(field[i + 1].recipe);
    const ExtraAudition again = audition_extra_recipe(field[i].recipe);
    EXPECT_EQ(first.peak_db, again.peak_db) << i;
    EXPECT_EQ(first.rms_db, again.rms_db) << i;
  }
}

TEST(ExtraAudition, TheSelectionComparesWithTheMeanOfTheWholeField) {
  // The mean of the seven RMS values is −16.
  std::vector<ExtraCandidate> field = {
      measured("kept", -6, -12),           measured("loud but below the mean", -1, -24),
      measured("peak at the floor", -18, -10), measured("peak not a number", std::numeric_limits<float>::quiet_NaN(), -10),
      measured("at the mean", -5, -16),    measured("quiet", -5, -20),
      measured("quiet too", -5, -20)};
  EXPECT_EQ(names_of(select_extra_candidates(field)), (std::vector<std::string>{"kept", "at the mean"}));

  // A low mean leaves the RMS floor to decide, strictly.
  std::vector<ExtraCandidate> low(10, measured("silent", -80, -90));
  low.push_back(measured("at the floor", -1, -30));
  low.push_back(measured("above the floor", -1, -29.5f));
  low.push_back(measured("peak just above", -17.99f, -29.5f));
  EXPECT_EQ(names_of(select_extra_candidates(low)), (std::vector<std::string>{"above the floor", "peak just above"}));
}

TEST(ExtraAudition, AtMostTheFirst500SurviveWithUniqueNames) {
  std::vector<ExtraCandidate> field;
  for (int i = 0; i < 600; ++i) field.push_back(measured("N" + std::to_string(i), -3, -10));
  const std::vector<ExtraCandidate> kept = select_extra_candidates(field);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front().name, "N0");
  EXPECT_EQ(kept.back().name, "N499");

  std::vector<ExtraCandidate> same(16, measured("MV01 Amber Ladder", -3, -10));
  same.insert(same.begin() + 1, measured("MV01 Amber Ladder II", -3, -10));
  const std::vector<std::string> names = names_of(select_extra_candidates(same));
  ASSERT_EQ(names.size(), 17u);
  EXPECT_EQ(names[0], "MV01 Amber Ladder");
  EXPECT_EQ(names[1], "MV01 Amber Ladder II");
  EXPECT_EQ(names[2], "MV01 Amber Ladder III") << "II is taken";
  EXPECT_EQ(names[12], "MV01 Amber Ladder XIII");
  EXPECT_EQ(names[13], "MV01 Amber Ladder 14");
  EXPECT_EQ(names[16], "MV01 Amber Ladder 17");
}

// The whole field through the worker seam. In the sanitizer tree every 50th candidate is
// really played and the others get cheap stand-in measurements.
TEST(ExtraAudition, TheFieldIsAuditionedOnWorkersAndReportedInOrder) {
  std::vector<std::pair<float, float>> seen(kExtraCandidateCount, {NAN, NAN});
  const ExtraAuditioner audition = [&](ExtraCandidate& c, std::size_t i) {
    if (!kSanitized || i % 50 == 0) {
      audition_extra_candidate(c, i);
    } else {
      c.peak_db = -6.0f;
      c.rms_db = -14.0f - static_cast<float>(i % 13);
    }
    seen[i] = {c.peak_db, c.rms_db};
  };
  Recorder progress;
  const std::vector<ExtraCandidate> kept = generate_extra_patches(progress.reporter(), audition, 4);
  EXPECT_EQ(progress.reports, counting_to(kExtraCandidateCount));
  for (const std::thread::id& id : progress.threads) EXPECT_EQ(id, std::this_thread::get_id());

  // The same field measured the same way selects the same list.
  std::vector<ExtraCandidate> field = draw_extra_candidates();
  float total = 0.0f;
  for (std::size_t i = 0; i < field.size(); ++i) {
    field[i].peak_db = seen[i].first;
    field[i].rms_db = seen[i].second;
    total += seen[i].second;
  }
  const float mean = total / 1200.0f;
  const std::vector<ExtraCandidate> again = select_extra_candidates(field);
  ASSERT_EQ(names_of(kept), names_of(again));
  ASSERT_LE(kept.size(), kExtraKeepMax);
  ASSERT_FALSE(kept.empty());
  for (std::size_t m = 0; m < kept.size(); ++m) {
    EXPECT_EQ(kept[m].recipe, again[m].recipe);
    EXPECT_GT(kept[m].peak_db, -18.0f);
    EXPECT_GT(kept[m].rms_db, -30.0f);
    EXPECT_GE(kept[m].rms_db, mean);
  }
  // Loud peaks below the mean exist in the field and never survive.
  std::size_t loud_below_mean = 0;
  for (const ExtraCandidate& c : field) loud_below_mean += c.peak_db > -18.0f && c.rms_db < mean;
  EXPECT_GT(loud_below_mean, 0u);

  // A measurement on the workers is the one this thread makes alone.
  for (std::size_t i = 0; i < kExtraCandidateCount; i += 50) {
    const ExtraAudition alone = audition_extra_recipe(field[i].recipe);
    EXPECT_EQ(alone.peak_db, seen[i].first) << i;
    EXPECT_EQ(alone.rms_db, seen[i].second) << i;
  }
  std::printf("kept %zu of %zu, mean RMS %.2f dBFS\n", kept.size(), field.size(), static_cast<double>(mean));
}

TEST(ExtraAudition, TheListIsMadeOncePerProcess) {
  if (kSanitized) GTEST_SKIP() << "the whole field is played in the release tree only";
  Recorder first, second;
  const std::vector<ExtraCandidate>* a = nullptr;
  const std::vector<ExtraCandidate>* b = nullptr;
  {
    std::jthread one([&] { a = &extra_candidates(first.reporter()); });
    std::jthread two([&] { b = &extra_candidates(second.reporter()); });
  }
  ASSERT_EQ(a, b);
  // Exactly one of the two ran the generation; the other waited and reported nothing.
  const bool first_ran = !first.reports.empty();
  EXPECT_EQ(first_ran ? first.reports : second.reports, counting_to(kExtraCandidateCount));
  EXPECT_TRUE((first_ran ? second.reports : first.reports).empty());
  Recorder third;
  EXPECT_EQ(&extra_candidates(third.reporter()), a);
  EXPECT_TRUE(third.reports.empty());
  ASSERT_FALSE(a->empty());
  EXPECT_LE(a->size(), kExtraKeepMax);
}

// The level step on a stand-in meter whose peak follows the patch level: `drive` is how many
// dB the peak moves per dB of level (1 for a linear patch, less where a drive follows).
TEST(ExtraLevelStep, OnlyALimiterInputAboveTheCeilingIsLowered) {
  struct Case {
    const char* what;
    float input_peak_db;  // the audition's
    float peak_db;        // the audit's at the drawn level
    float drive;
    int measurements;
    bool lowered;
  };
  const Case cases[] = {
      {"a quiet audition is not measured", 3.0f, 9.0f, 1.0f, 0, false},
      {"at the ceiling it stays", 8.0f, 6.0f, 1.0f, 1, false},
      {"just above it is brought to the target", 8.0f, 6.01f, 1.0f, 2, true},
      {"the loudest of the field", 10.0f, 7.95f, 1.0f, 2, true},
      {"a driven patch takes more steps", 10.0f, 8.0f, 0.5f, 4, true},
      {"not a number is left alone", 10.0f, NAN, 1.0f, 1, false},
      {"nor is an endless peak", 10.0f, INFINITY, 1.0f, 1, false},
  };
  std::vector<ExtraCandidate> field = draw_extra_candidates();
  ExtraCandidate base = field.at(0);
  const float drawn = extra_candidate_params(base).level;
  ASSERT_GT(drawn, 0.0f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExtraCandidate c = base;
    c.input_peak_db = k.input_peak_db;
    int measured = 0;
    float last = NAN;
    level_extra_candidate(c, [&](const SynthParams& p) {
      ++measured;
      last = k.peak_db + k.drive * 20.0f * std::log10(p.level / drawn);
      return last;
    });
    EXPECT_EQ(measured, k.measurements);
    EXPECT_EQ(c.level_scale < 1.0f, k.lowered);
    if (k.lowered) {
      EXPECT_LE(last, kExtraLimiterCeilingDb);
      if (k.drive == 1.0f) {
        EXPECT_NEAR(last, kExtraLevelTargetDb, 0.01f);
      }
    }
    // Only the patch level moves; the recipe, the final gain and the rest stay as drawn.
    EXPECT_EQ(c.recipe, base.recipe);
    SynthParams lowered = extra_candidate_params(c);
    SynthParams plain = extra_candidate_params(base);
    EXPECT_FLOAT_EQ(lowered.level, drawn * c.level_scale);
    lowered.level = plain.level;
    EXPECT_EQ(params_to_json_text(lowered), params_to_json_text(plain));
  }
}

// Candidate 458, a slow chorused string sound and the loudest of the field, drives the
// limiter's input to some +7.9 dBFS; the level step's measurement is the bank audit's
// render, and after the step the patch passes its check.
TEST(ExtraLevelStep, ALoudStringPatchPassesTheAuditAfterTheStep) {
  std::vector<ExtraCandidate> field = draw_extra_candidates();
  ExtraCandidate c = field.at(458);
  ASSERT_EQ(c.category, "Strings");
  audition_extra_candidate(c, 458);
  const SynthParams drawn = extra_candidate_params(c);
  const float before = extra_audit_peak_db(drawn);
  const test::RenderResult audit = test::render_patch_note(drawn, 60);
  EXPECT_FLOAT_EQ(before, 20.0f * std::log10(audit.peak_into_limiter));
  EXPECT_GT(before, kExtraLimiterCeilingDb + 1.0f);

  level_extra_candidate(c, extra_audit_peak_db);
  EXPECT_LT(c.level_scale, 1.0f);
  const test::RenderResult after = test::render_patch_note(extra_candidate_params(c), 60);
  EXPECT_TRUE(test::passes_render_check(after));
  EXPECT_NEAR(20.0f * std::log10(after.peak_into_limiter), kExtraLevelTargetDb, 0.1f);
}

}  // namespace
}  // namespace moravox

