// Writes the movement plans of a fixed list of (seed, style, movement) as text, one line
// per plan and one per section, every field as name=value (floats in their shortest exact
// form). Its output is the golden file that pins every draw order of the planner:
//   plan_dump > tests/data/engine/classical/plans.txt
// With the argument "spans" it writes the chord spans that a handful of plan sections read
// from their progressions instead:
//   plan_dump spans > tests/data/engine/classical/spans.txt
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "classical/theory.hpp"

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

std::string span_text(const moravox::classical::ChordSpan& s) {
  std::string out = "span label=";
  out += moravox::classical::label_text(s.label);
  for (std::size_t i = 0; i < 4; ++i) field(out, ("tone" + std::to_string(i)).c_str(), s.tones[i]);
  field(out, "bass", s.bass);
  field(out, "root", s.root);
  field(out, "start", s.start);
  field(out, "length", s.length);
  field(out, "local_tonic", s.local_tonic);
  field(out, "local_minor", unsigned{s.local_minor});
  out += '\n';
  return out;
}

// Sections of every style and many harmonic kinds: key tokens, second keys, holds and
// shifted bars among them.
int dump_spans() {
  struct Section {
    std::uint32_t seed;
    unsigned style;
    std::uint32_t movement;
    std::uint32_t index;
  };
  std::vector<Section> sections;
  for (std::uint32_t seed : {2024u, 7u, 19u})
    for (unsigned style = 0; style < 4; ++style) {
      const auto plan = moravox::classical::plan_movement(seed, static_cast<std::uint8_t>(style), 0);
      for (std::uint32_t i = 0; i < plan.section_count; ++i) {
        const std::uint8_t kind = plan.sections[i].harmonic_kind;
        if (i % 3 == 0 || kind == 3 || kind == 4 || kind == 10) sections.push_back({seed, style, 0, i});
      }
    }
  std::string out;
  for (const Section& s : sections) {
    const auto plan = moravox::classical::plan_movement(s.seed, static_cast<std::uint8_t>(s.style), s.movement);
    auto composer = moravox::classical::Composer::create(plan);
    moravox::classical::read_section_harmony(*composer, s.index);
    out += "section " + std::to_string(s.seed) + ' ' + std::to_string(s.style) + ' ' + std::to_string(s.movement) +
           ' ' + std::to_string(s.index) + '\n';
    for (std::size_t i = 0; i < composer->span_count; ++i) out += span_text(composer->spans[i]);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

struct Entry {
  std::uint32_t seed;
  std::uint32_t movement;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "spans") return dump_spans();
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
