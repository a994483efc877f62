// The structural melody of a section: one pitch per chord span, chosen as the least-cost
// path that follows an arch-shaped contour towards the section's cadence, with the range
// of the melody instrument and the cadence type that shape it.
//
// Works in the composer's search tables; allocates nothing.
#pragma once

#include <cstdint>
#include <span>

#include "classical/compose.hpp"
#include "classical/scales.hpp"

namespace moravox::classical {

enum Cadence : std::uint8_t { kAuthenticCadence = 0, kHalfCadence = 1, kFreeCadence = 2 };

// The written range of a melody instrument: its comfortable range less its transposition.
KeyRange melody_range(std::uint8_t instrument, std::int32_t transposition);

// The cadence a section's harmonic kind aims at; kind 11 is authentic only in its second
// variation ending on a tonic chord (the composer's last span).
std::uint8_t cadence_type(const PlanSection& section, const Composer& composer);

struct ContourShape {
  double peak = 0.55;
  double end_level = 0.0;
};
// The contour's peak position and end level for a cadence; `r` is the section stream's
// value for the authentic and half cadences (the free cadence draws none).
ContourShape contour_shape(std::uint8_t cadence, std::uint8_t harmonic_kind, double r);

struct MelodyShape {
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::uint8_t cadence = kFreeCadence;
  std::int32_t start_pitch = -1;  // -1: none
  double centre = 0.0;
  double span = 0.0;  // height of the contour in semitones
  double peak = 0.55;
  double end_level = 0.0;
};

// The costs of the search, exposed for its tests: a candidate's own cost at span `j` (with
// its contour target) and the cost of moving from `u` over span j - 1 to `v` over span j.
double melody_target(const Composer& composer, std::size_t j, const MelodyShape& shape);
double melody_own_cost(const Composer& composer, std::size_t j, std::int32_t v, double target,
                       const MelodyShape& shape);
double melody_move_cost(const Composer& composer, std::size_t j, std::int32_t u, std::int32_t v,
                        const MelodyShape& shape);

// Sets the melody pitch of every span. `forced` holds one pitch per span (below 1: none; a
// shorter list forces nothing further).
void melody_line(Composer& composer, const MelodyShape& shape, std::span<const std::int32_t> forced);

}  // namespace moravox::classical
