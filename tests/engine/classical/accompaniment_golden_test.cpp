// Three hand-built sections with every accompaniment role, each piano family, continuo,
// chord voices, harp, timpani, drums and cymbals, written one after the other with the
// carried line hashes and flourish kind. The notes are pinned in a golden file: any
// change of a rule, a constant or the order of draws shows up as the first differing note.
// MORAVOX_WRITE_GOLDEN=1 rewrites the file after an intended change.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/accompaniment.hpp"
#include "classical/piano_writing.hpp"
#include "section_rig.hpp"

namespace moravox::classical {
namespace {

using test::kMajor;
using test::kMinor;
using test::SectionRig;

std::string number(float v) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

std::string line_of(const ScoreNote& n) {
  return "note " + std::to_string(n.tick) + " " + std::to_string(n.duration) + " " + std::to_string(n.key) + " " +
         number(n.velocity) + " " + number(n.second_velocity) + " " + std::to_string(n.instrument) + " " +
         std::to_string(n.articulation) + " " + std::to_string(n.melody);
}

Orchestration full_orchestration(std::uint8_t piano_pattern, std::uint8_t continuo, std::uint8_t timpani) {
  Orchestration o;
  const std::uint8_t instruments[] = {kCellos, kViolas, kViolins2, kViolins1, kBassoons, kOboes, kBasses, kHorns};
  for (std::uint8_t role = 0; role < 8; ++role) o.accompaniment[role] = {role, instruments[role], role == 6 ? -12 : 0};
  o.accompaniment_count = 8;
  o.string_pizzicato = 1;
  o.piano_pattern = piano_pattern;
  o.continuo = continuo;
  o.sustain_instruments = {kHorns, kBassoons, kClarinets};
  o.chord_voices[0] = {0, kChoir, 0};
  o.chord_voices[1] = {2, kFlutes, 12};
  o.chord_voices[2] = {3, kTuba, 0};
  o.chord_voice_count = 3;
  o.harp_line = 1;
  o.timpani = timpani;
  o.drums = 1;
  o.cymbals = 1;
  o.melody_voices[0] = {kFlutes, 0};
  o.melody_count = 1;
  o.bass_voices[0] = {kCellos, 0};
  o.bass_count = 1;
  return o;
}

void add_melody(SectionRig& r, const std::vector<std::int32_t>& keys, std::int64_t step) {
  std::int64_t t = 0;
  for (std::int32_t k : keys) {
    r.melody(t, step, k);
    t += step;
  }
}

// Writes the three sections and returns their notes as lines; counts allocations.
std::vector<std::string> write_sections(std::size_t& allocations) {
  std::vector<std::string> lines;
  CarryState carry;
  carry.last_flourish_kind = kNoFlourish;
  allocations = 0;
  const auto finish = [&](SectionRig& r, const Orchestration& o, std::uint32_t seed) {
    r.c->load_carry(carry);
    Mulberry32 rng(seed);
    {
      moravox::test::AllocationScope scope;
      write_accompaniment(*r.c, o, rng);
      write_piano_and_percussion(*r.c, r.section, o, rng);
      allocations += scope.count();
    }
    carry = r.c->save_carry();
    lines.push_back("section " + std::to_string(r.c->notes.size()) + " " + std::to_string(rng.state()) + " " +
                    std::to_string(r.c->last_flourish_kind));
    for (const ScoreNote& n : r.c->notes.items()) lines.push_back(line_of(n));
  };

  {  // 4/4 Classical, fast, rising to loud: beat arpeggios with a climax bar, continuo 2.
    SectionRig r(4, 4, 108, kClassical);
    r.set_levels(0.7f, 0.9f);
    r.c->start_tick = 0;
    r.chord(0, kMajor, 1920, 48);
    r.chord(5, kMajor, 960, 41, 1);
    r.chord(7, kMajor, 960, 43, 2);
    r.chord(0, kMajor, 1920, 48);
    add_melody(r, {67, 69, 71, 72, 74, 72, 71, 69, 67, 65, 64, 62}, 480);
    r.melody(5760, 1920, 60);
    finish(r, full_orchestration(6, 2, 1), 101);
  }
  {  // 3/4 Romantic in A minor, slow: figuration, continuo 1, timpani rolls, held ending.
    SectionRig r(3, 4, 72, kRomantic);
    r.set_levels(0.8f, 0.5f);
    r.c->start_tick = 7680;
    r.section.tonic = 9;
    r.section.held_ending = true;
    r.chord(9, kMinor, 1440, 45, 0, 9);
    r.chord(2, kMinor, 1440, 50, 1, 9);
    r.chord(4, kMajor, 1440, 40, 2, 9);
    r.chord(9, kMinor, 1440, 45, 0, 9);
    add_melody(r, {76, 74, 72, 71, 72, 74, 76, 77, 76, 74, 72, 71}, 480);
    r.c->spans[3].local_minor = r.c->spans[3].chord_minor = 1;
    for (std::size_t i = 0; i < 4; ++i) r.c->spans[i].local_minor = r.c->spans[i].chord_minor = 1;
    finish(r, full_orchestration(2, 1, 3), 202);
  }
  {  // 2/4 Baroque, quick: oom-pah, soft accompaniment, downbeat strokes, a rising section.
    SectionRig r(2, 4, 120, kBaroque);
    r.set_levels(0.5f, 0.8f);
    r.c->start_tick = 13440;
    r.c->plan.character = 0.6;
    r.section.tonic = 7;
    r.section.held_ending = true;
    r.section.harmonic_kind = 12;
    r.chord(7, kMajor, 960, 43, 0, 7);
    r.chord(2, kMajor, 960, 38, 2, 7);
    r.chord(7, kMajor, 960, 43, 0, 7);
    r.chord(0, kMajor, 480, 48, 1, 7);
    r.chord(2, kMajor, 480, 50, 2, 7);
    r.chord(7, kMajor, 960, 43, 0, 7);
    add_melody(r, {74, 71, 67, 71, 74, 79, 78, 76, 74, 72, 71, 69, 67, 66, 67, 67}, 240);
    Orchestration o = full_orchestration(3, 2, 2);
    o.soft_accompaniment = 1;
    finish(r, o, 303);
  }
  return lines;
}

TEST(AccompanimentGolden, SectionsWithEveryRoleMatchAndAllocateNothing) {
  std::size_t allocations = 1;
  const std::vector<std::string> got = write_sections(allocations);
  EXPECT_EQ(allocations, 0u);

  const std::string path = MORAVOX_TEST_DATA_DIR "/engine/classical/accompaniment_notes.txt";
  if (const char* write = std::getenv("MORAVOX_WRITE_GOLDEN"); write && std::string(write) == "1") {
    std::ofstream out(path);
    for (const std::string& l : got) out << l << "\n";
  }
  std::ifstream file(path);
  ASSERT_TRUE(file) << "golden accompaniment notes missing";
  std::vector<std::string> want;
  for (std::string l; std::getline(file, l);)
    if (!l.empty()) want.push_back(l);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;

  // Every accompaniment instrument, the piano, continuo, harp, timpani and percussion sound
  // (the sustained continuo voices only join a section without accompaniment parts).
  std::vector<bool> heard(kInstrumentCount, false);
  for (const std::string& l : got)
    if (l.starts_with("note ")) {
      std::size_t field = 0, pos = 0;
      for (; field < 6; ++field) pos = l.find(' ', pos) + 1;
      heard[static_cast<std::size_t>(std::stoi(l.substr(pos)))] = true;
    }
  for (std::uint8_t i : {kCellos, kViolas, kViolins2, kViolins1, kBassoons, kOboes, kBasses, kHorns, kPiano,
                         kHarpsichord, kHarp, kTimpani, kGranCassa, kCymbals, kChoir, kFlutes, kTuba})
    EXPECT_TRUE(heard[i]) << instrument_name(i);
}

TEST(AccompanimentGolden, SameInputSameNotes) {
  std::size_t a = 0, b = 0;
  EXPECT_EQ(write_sections(a), write_sections(b));
}

}  // namespace
}  // namespace moravox::classical
