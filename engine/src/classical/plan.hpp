// The movement planner: a seed, a style and a movement number become a `MovementPlan`,
// the movement's key, tempo, meter and title and its form as at most 48 sections.
//
// `plan_movement` is pure and allocation-free: the same (seed, style, movement) gives the
// same plan bit for bit, which every caller (player, composer thread, idle status, score,
// MIDI export) relies on to compose identical movements independently. It is cheap enough
// to call many times per audio sub-block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace moravox::classical {

inline constexpr std::size_t kMaxSections = 48;
inline constexpr std::size_t kStyleCount = 4;
inline constexpr std::uint8_t kFreeMaterial = 255;

enum Style : std::uint8_t { kBaroque = 0, kClassical = 1, kRomantic = 2, kCinematic = 3 };

// Section kinds, the label of a section shown by the page and the MIDI markers.
enum SectionKind : std::uint8_t {
  kTheme1 = 0,
  kTransition = 1,
  kTheme2 = 2,
  kClosing = 3,
  kDevelopment = 4,
  kRetransition = 5,
  kRecapitulation = 6,
  kCoda = 7,
  kRitornello = 8,
  kEpisode = 9,
  kTrio = 10,
  kVariation = 11,
  kIntroduction = 12,
  kBuild = 13,
  kClimax = 14,
  kOutro = 15,
  kMiddleSection = 16,
};
inline constexpr std::size_t kSectionKindCount = 17;

// "Theme 1" … "Middle section"; an unknown kind gives an empty name.
std::string_view section_kind_name(std::uint8_t kind);

struct Meter {
  std::int32_t beats_per_bar = 0;
  std::int32_t sixteenths_per_beat = 0;
  bool compound = false;
};

// One row of a style's table of movement types.
struct MovementType {
  std::string_view title;
  std::span<const Meter> meters;  // in pick order
  double lowest_tempo = 0.0;
  double highest_tempo = 0.0;
  bool fast = false;
};

// Row `kind` (0..2) of style `style` (0..3); out-of-range indices are a caller error.
const MovementType& movement_type(std::uint8_t style, std::size_t kind);
double minor_key_probability(std::uint8_t style);

struct PlanSection {
  std::uint32_t bars = 0;
  float start_level = 0.0f;
  float end_level = 0.0f;
  std::int32_t tonic = 0;
  bool minor = false;
  std::int32_t target_tonic = 0;
  bool target_minor = false;
  std::uint8_t material = 0;  // 255 = free material
  std::uint8_t variation = 0;
  std::uint8_t activity = 0;
  std::uint8_t kind = 0;           // SectionKind
  std::uint8_t harmonic_kind = 0;  // 0..14
  std::uint8_t texture = 0;        // 0..4
  bool ritardando = false;
  bool held_ending = false;
  bool option = false;

  bool operator==(const PlanSection&) const = default;
};

struct MovementPlan {
  std::int32_t tonic = 0;
  bool minor = false;
  std::array<PlanSection, kMaxSections> sections{};
  std::uint64_t movement_kind = 0;
  double tempo = 0.0;
  std::uint64_t section_count = 0;
  double character = 0.0;
  std::uint32_t seed = 0;
  std::uint32_t movement = 0;
  std::int32_t beats_per_bar = 0;
  std::int32_t sixteenths_per_beat = 0;
  bool compound = false;
  std::uint8_t ensemble = 0;  // 0 orchestra, 1 piano solo, 2 piano concerto; set by callers
  std::uint8_t style = 0;

  std::span<const PlanSection> used_sections() const { return {sections.data(), section_count}; }
  std::string_view title() const { return movement_type(style, movement_kind).title; }
  bool operator==(const MovementPlan&) const = default;
};

// The tempo of a movement from the piece's character and one movement draw, both in
// [0, 1): a point in the type's range, scaled by 0.78 for a compound meter above 96.
double movement_tempo(const MovementType& type, const Meter& meter, double character, double draw);

// `style` must be 0..3 (callers clamp it first).
MovementPlan plan_movement(std::uint32_t seed, std::uint8_t style, std::uint32_t movement);

}  // namespace moravox::classical
