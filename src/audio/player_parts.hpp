// What the output set-up makes for the two players before they run: the player rate, the
// default settings blocks, the seeds of their own random state and the ambient player's
// noise table, with the fixed sizes of their reverbs, compressors and filters. The players
// build themselves from these; a fixed wall clock and counter make every value repeatable.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/seeded.hpp"
#include "moravox_engine.hpp"

namespace moravox {

// The players never run below this rate, whatever the output's.
inline constexpr std::uint32_t kMinPlayerRate = 8000;
inline constexpr std::uint32_t kAmbientNoiseSeed = 0x0A15E5EA;
inline constexpr std::uint32_t kAmbientStateSalt = 0x9E3779B8;
inline constexpr std::uint32_t kClassicalStateSalt = 0xC1A551C1;
inline constexpr std::uint32_t kSeedCounterStep = Mulberry32::kStep;

// A time on the wall clock (seconds since 1970).
struct WallTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// The clock part of a seed: the low 32 bits of the whole seconds XOR the nanoseconds, 0
// for a time before 1970.
std::uint32_t clock_bits(WallTime now);
// A 32-bit seed from the clock part and a value of the process-wide seed counter.
constexpr std::uint32_t clock_seed(std::uint32_t bits, std::uint32_t count) {
  std::uint32_t x = bits ^ count;
  x ^= x << 13;
  return x ^ (x >> 17);
}
// A seed from the wall clock now and the engine's process-wide seed counter (which
// advances, so two set-ups never take the same count).
std::uint32_t process_clock_seed();
constexpr std::uint32_t ambient_random_state(std::uint32_t seed) {
  return (seed & ~1u) ^ (seed << 5) ^ kAmbientStateSalt;
}
constexpr std::uint32_t classical_random_state(std::uint32_t seed) {
  return (seed & ~1u) ^ (seed << 5) ^ kClassicalStateSalt;
}

constexpr std::uint32_t player_rate(std::uint32_t output_rate) {
  return output_rate < kMinPlayerRate ? kMinPlayerRate : output_rate;
}

// floor(3 x rate) values 2u - 1, u from Mulberry32 seeded with kAmbientNoiseSeed.
std::vector<float> ambient_noise_table(double rate);

struct CompressorParts {
  float threshold_db, knee_db, ratio, attack_s, release_s;
};
struct FilterParts {
  int kind;  // 0: the first section kind; -1: high-pass
  float frequency, resonance;
};
struct ReverbParts {
  std::uint32_t length_ms;
  std::uint32_t variant;
};

struct AmbientPlayerParts {
  double rate = 0.0;
  GenMusicSettings settings;
  std::uint32_t sessions = 2;
  ReverbParts reverb{5000, 0};
  CompressorParts bus{-14.0f, 18.0f, 3.5f, 0.004f, 0.2f};
  CompressorParts limit{-3.0f, 0.0f, 20.0f, 0.0005f, 0.1f};
  FilterParts high_pass{-1, 75.0f, 0.6f};
  FilterParts bands{0, 700.0f, 0.4f};  // two sections
  std::vector<float> noise;
  std::uint32_t random_state = 0;
};

struct ClassicalPlayerParts {
  double rate = 0.0;
  ClassicalSettings settings;
  std::uint32_t plan_seed = 2024;
  std::uint32_t plan_style = 1;
  std::uint32_t plan_movement = 0;
  std::size_t part_slots = kClassicalParts;
  std::size_t sound_set_slots = 92;
  ReverbParts reverb{5100, 1};
  CompressorParts bus{-18.0f, 10.0f, 2.5f, 0.015f, 0.3f};
  CompressorParts limit{-2.0f, 0.0f, 20.0f, 0.0008f, 0.12f};
  std::uint32_t random_state = 0;
};

struct PlayerParts {
  AmbientPlayerParts ambient;
  ClassicalPlayerParts classical;
};

// Both players' parts for an output at `output_rate`; the ambient player takes the first
// seed of `next_seed`, the classical player the next.
PlayerParts make_player_parts(std::uint32_t output_rate, const std::function<std::uint32_t()>& next_seed);

}  // namespace moravox
