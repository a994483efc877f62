/*
 * Answers the page's request for a movement's score, and gives the status shown while nothing
 * plays. The score is composed afresh on each request, section by section, gathered into plain
 * answer records and written as JSON through their descriptors. The idle status needs the movement
 * plan alone, so no notes are composed for it.
 */
#include "players/classical_score.hpp"

#include <array>

#include "audio/audio_status.hpp"
#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "json/record.hpp"
#include "players/classical_settings.hpp"

namespace moravox {
namespace {

// The part each instrument plays in.
constexpr std::array<int, classical::kInstrumentCount> kGroups = {0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3,
                                                                  3, 5, 6, 6, 7, 8, 5, 9, 4, 8, 5};
constexpr float kIdleLevel = -99.0f;

// Adapts append_reply_f32 to the writer that write_with takes for the velocity field.
void write_reply_f32(std::string& out, const float& value) { append_reply_f32(out, value); }

// One note of the score as the page draws it.
struct ScoreNoteAnswer {
  // In ticks from the start of the movement, as is the running position the sections are composed
  // at.
  std::int64_t t = 0;
  std::int64_t dur = 0;
  std::uint8_t inst = 0;
  std::int64_t pitch = 0;
  float vel = 0.0f;
};
const json::Record<ScoreNoteAnswer>& json_record(std::type_identity<ScoreNoteAnswer>) {
  static const json::Record<ScoreNoteAnswer> record(
      "ScoreNoteAnswer", json::field("t", &ScoreNoteAnswer::t), json::field("dur", &ScoreNoteAnswer::dur),
      json::field("inst", &ScoreNoteAnswer::inst), json::field("pitch", &ScoreNoteAnswer::pitch),
      json::field("vel", &ScoreNoteAnswer::vel).write_with(write_reply_f32));
  return record;
}

struct ScoreAnswer {
  std::vector<ScoreNoteAnswer> notes;
  std::int64_t bar_ticks = 0;
  std::int64_t total_ticks = 0;
  std::int64_t bars = 0;
  std::int64_t beats = 0;
  // The part number of each instrument, indexed by a note's `inst`.
  std::vector<std::int64_t> groups;
};
// The descriptor is a function-local static, built on first use and shared by later calls.
const json::Record<ScoreAnswer>& json_record(std::type_identity<ScoreAnswer>) {
  static const json::Record<ScoreAnswer> record(
      "ScoreAnswer", json::field("notes", &ScoreAnswer::notes), json::field("barTicks", &ScoreAnswer::bar_ticks),
      json::field("totalTicks", &ScoreAnswer::total_ticks), json::field("bars", &ScoreAnswer::bars),
      json::field("beats", &ScoreAnswer::beats), json::field("groups", &ScoreAnswer::groups));
  return record;
}

}  // namespace

std::string classical_score_json(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble,
                                 std::uint32_t movement) {
  using namespace classical;
  const MovementPlan plan = ensemble_plan(seed, style, ensemble, movement);
  const auto composer = Composer::create(plan);
  ScoreAnswer answer;
  std::int64_t start = 0;
  for (std::uint64_t i = 0; i < plan.section_count; ++i) {
    // Sections go through one composer in order, each starting where the lengths before it add up
    // to. Notes are copied out before the next call.
    compose(*composer, i, start);
    for (const ScoreNote& n : composer->notes.items())
      answer.notes.push_back(ScoreNoteAnswer{n.tick, n.duration, n.instrument, n.key, n.velocity});
    start += composer->section_length;
  }
  std::uint64_t bars = 0;
  // Counts the planned bars alone, while total_ticks adds up the composed section lengths; the two
  // need not agree when a section has a held ending.
  for (const PlanSection& s : plan.used_sections()) bars += s.bars;
  // A 32-bit product, as the bar grid has always been reckoned.
  const auto bar = static_cast<std::int32_t>(static_cast<std::uint32_t>(plan.beats_per_bar) *
                                             static_cast<std::uint32_t>(plan.sixteenths_per_beat));
  // The bar is counted in sixteenths until here: four beats of four sixteenths make 16, times the
  // ticks of one sixteenth.
  answer.bar_ticks = std::int64_t{bar} * kTicksPerSixteenth;
  answer.total_ticks = start;
  answer.bars = static_cast<std::int64_t>(bars);
  answer.beats = plan.beats_per_bar;
  answer.groups.assign(kGroups.begin(), kGroups.end());
  std::string out;
  // One mebibyte set aside up front spares repeated regrowth while a long note list is written.
  out.reserve(1 << 20);
  json::record_of<ScoreAnswer>().write(out, answer);
  return out;
}

// Describes the first movement (index 0) of the stored settings. Local key and main key are the
// same here, and fields not set, such as the chord and bar, keep their defaults.
ClsMeterStatus idle_classical_status(const ClsDto& dto) {
  const classical::ClassicalSettings settings = classical_settings_from_dto(dto);
  const classical::MovementPlan plan = classical::plan_movement(settings.seed, settings.style, 0);
  ClsMeterStatus s;
  s.seed = settings.seed;
  s.style = settings.style;
  s.ensemble = settings.ensemble;
  s.tonic = s.local_tonic = plan.tonic;
  s.minor = s.local_minor = plan.minor;
  s.kind = std::string(plan.title());
  s.bpm = static_cast<float>(plan.tempo);
  s.level = kIdleLevel;
  return s;
}

namespace commands {

// Arguments by position: seed, style, ensemble, movement index.
CommandAnswer cls_score(AppState&, CommandArgs& args, const CommandEntry&) {
  return classical_score_json(args.get<std::uint32_t>(0), args.get<std::uint32_t>(1),
                              args.get<std::uint32_t>(2), args.get<std::uint32_t>(3));
}

}  // namespace commands
}  // namespace moravox
