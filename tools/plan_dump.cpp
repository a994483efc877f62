// Writes the movement plans of a fixed list of (seed, style, movement) as text, one line
// per plan and one per section, every field as name=value (floats in their shortest exact
// form). Its output is the golden file that pins every draw order of the planner:
//   plan_dump > tests/data/engine/classical/plans.txt
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "classical/plan.hpp"

namespace {

using moravox::classical::MovementPlan;
using moravox::classical::PlanSection;

template <class T>
void field(std::string& out, const char* name, T value) {
  char buf[64];
  std::to_chars_result r;
  if constexpr (std::is_same_v<T, bool>)
    r = std::to_chars(buf, buf + sizeof buf, value ? 1 : 0);
  else
    r = std::to_chars(buf, buf + sizeof buf, value);
  out += ' ';
  out += name;
  out += '=';
  out.append(buf, r.ptr);
}

std::string plan_text(const MovementPlan& p) {
  std::string out = "plan";
  field(out, "seed", p.seed);
  field(out, "style", unsigned{p.style});
  field(out, "movement", p.movement);
  field(out, "tonic", p.tonic);
  field(out, "minor", p.minor);
  field(out, "kind", p.movement_kind);
  field(out, "tempo", p.tempo);
  field(out, "sections", p.section_count);
  field(out, "character", p.character);
  field(out, "beats", p.beats_per_bar);
  field(out, "sixteenths", p.sixteenths_per_beat);
  field(out, "compound", p.compound);
  field(out, "ensemble", unsigned{p.ensemble});
  out += '\n';
  for (const PlanSection& s : p.used_sections()) {
    out += "section";
    field(out, "bars", s.bars);
    field(out, "start", s.start_level);
    field(out, "end", s.end_level);
    field(out, "tonic", s.tonic);
    field(out, "minor", s.minor);
    field(out, "target_tonic", s.target_tonic);
    field(out, "target_minor", s.target_minor);
    field(out, "material", unsigned{s.material});
    field(out, "variation", unsigned{s.variation});
    field(out, "activity", unsigned{s.activity});
    field(out, "kind", unsigned{s.kind});
    field(out, "harmonic", unsigned{s.harmonic_kind});
    field(out, "texture", unsigned{s.texture});
    field(out, "rit", s.ritardando);
    field(out, "held", s.held_ending);
    field(out, "option", s.option);
    out += '\n';
  }
  return out;
}

struct Entry {
  std::uint32_t seed;
  std::uint32_t movement;
};

}  // namespace

int main() {
  // A grid over seeds, styles and movements, then single cases that reach rare branches:
  // Classical sonatas in a minor key with one, two and three development sections (the
  // second one's mode is drawn only when it is written).
  constexpr std::uint32_t kSeeds[] = {0u, 1u, 7u, 2024u, 31337u, 4294967295u};
  constexpr std::uint32_t kMovements[] = {0u, 1u, 2u};
  std::string out;
  for (std::uint32_t seed : kSeeds)
    for (unsigned style = 0; style < 4; ++style)
      for (std::uint32_t movement : kMovements)
        out += plan_text(moravox::classical::plan_movement(seed, static_cast<std::uint8_t>(style), movement));
  constexpr Entry kClassicalExtras[] = {
      {19u, 1u}, {51u, 1u},  // one development section: no mode draw
      {6u, 2u},              // two
      {4u, 0u},              // three
  };
  for (const Entry& e : kClassicalExtras)
    out += plan_text(moravox::classical::plan_movement(e.seed, 1, e.movement));
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
