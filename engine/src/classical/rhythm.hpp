// The melody's rhythm grid: a pattern of note lengths per bar, chosen from tables by bar
// length and style (motor rhythm, activity, the dynamic climax, the closing bar and the held
// ending), laid out as melody events that are split where a chord changes inside them.
//
// Fixed tables and the composer's event array; nothing allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "classical/compose.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// Note lengths of one bar in sixteenths; a negative length is a silent (held) event.
struct BarPattern {
  std::array<std::int8_t, 12> lengths{};
  std::uint8_t count = 0;

  constexpr BarPattern() = default;
  constexpr BarPattern(std::initializer_list<int> values) {
    for (int v : values)
      if (count < lengths.size()) lengths[count++] = static_cast<std::int8_t>(v);
  }
  std::span<const std::int8_t> used() const { return {lengths.data(), count}; }
  bool operator==(const BarPattern&) const = default;
};

// The pattern table and the closing patterns for a bar of `bar_length` sixteenths.
std::span<const BarPattern> bar_patterns(std::int64_t bar_length, bool compound, std::uint8_t style);
std::span<const BarPattern> closing_patterns(std::int64_t bar_length, std::uint8_t style);

inline constexpr std::size_t kChosenBars = 16;

struct BarChoice {
  std::array<BarPattern, kChosenBars> bars{};  // the last one serves every later bar
  std::size_t count = 0;
  std::size_t bar_count = 0;  // bars in the section
  BarPattern busiest{};       // B
  BarPattern k{}, d{}, g{}, h{};
};

// Draws, in this order: K and D, the next two values of `section_stream`; G, H and the
// closing pick, values 0, 1 and 2 of the progression stream from `progression_state` (its
// state after the harmony's draws), which does not advance.
BarChoice choose_bar_patterns(const Composer& composer, const PlanSection& section, Mulberry32& section_stream,
                              std::uint32_t progression_state);

// Lays the chosen bars out as the composer's melody events (at most 256), splits sounding
// events at the chord changes inside them and gives each event its span.
void lay_out_events(Composer& composer, const BarChoice& choice);

}  // namespace moravox::classical
