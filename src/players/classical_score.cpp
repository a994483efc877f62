#include "players/classical_score.hpp"

#include <array>

#include "audio/audio_status.hpp"
#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "players/classical_settings.hpp"

namespace moravox {
namespace {

// The part each instrument plays in.
constexpr std::array<int, classical::kInstrumentCount> kGroups = {0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3,
                                                                  3, 5, 6, 6, 7, 8, 5, 9, 4, 8, 5};
constexpr float kIdleLevel = -99.0f;

void append_member(std::string& out, std::string_view key, std::int64_t value) {
  out.push_back(',');
  json::append_key(out, key);
  json::append_i64(out, value);
}

}  // namespace

std::string classical_score_json(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble,
                                 std::uint32_t movement) {
  using namespace classical;
  const MovementPlan plan = ensemble_plan(seed, style, ensemble, movement);
  const auto composer = Composer::create(plan);
  std::string out = "{\"notes\":[";
  out.reserve(1 << 20);
  std::int64_t start = 0;
  bool first = true;
  for (std::uint64_t i = 0; i < plan.section_count; ++i) {
    compose(*composer, i, start);
    for (const ScoreNote& n : composer->notes.items()) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"t\":";
      json::append_i64(out, n.tick);
      out += ",\"dur\":";
      json::append_i64(out, n.duration);
      out += ",\"inst\":";
      json::append_u64(out, n.instrument);
      out += ",\"pitch\":";
      json::append_i64(out, n.key);
      out += ",\"vel\":";
      append_reply_f32(out, n.velocity);
      out.push_back('}');
    }
    start += composer->section_length;
  }
  std::uint64_t bars = 0;
  for (const PlanSection& s : plan.used_sections()) bars += s.bars;
  // A 32-bit product, as the bar grid has always been reckoned.
  const auto bar = static_cast<std::int32_t>(static_cast<std::uint32_t>(plan.beats_per_bar) *
                                             static_cast<std::uint32_t>(plan.sixteenths_per_beat));
  out.push_back(']');
  append_member(out, "barTicks", std::int64_t{bar} * kTicksPerSixteenth);
  append_member(out, "totalTicks", start);
  append_member(out, "bars", static_cast<std::int64_t>(bars));
  append_member(out, "beats", plan.beats_per_bar);
  out += ",\"groups\":[";
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    if (i) out.push_back(',');
    json::append_i64(out, kGroups[i]);
  }
  out += "]}";
  return out;
}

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

CommandAnswer cls_score(AppState&, CommandArgs& args, const CommandEntry&) {
  return classical_score_json(args.get<std::uint32_t>(0), args.get<std::uint32_t>(1),
                              args.get<std::uint32_t>(2), args.get<std::uint32_t>(3));
}

}  // namespace commands
}  // namespace moravox
