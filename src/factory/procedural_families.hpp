// The Complex, Noisy and Super families of the factory catalogue: 200 entries each, every
// value a table lookup by the entry's index i (0..199), a formula of it, or one of two hashed
// draws of it. Nothing is random, so every build makes the same entries.
//
// Every formula is single precision, in the order written (0.18 + 0.04 × n is the product
// first, then the sum).
//
// Pure functions: no shared state of their own (the factory wavetable list they name tables
// from is built once per process, see recipe_slots.hpp), callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

// The 32-bit mixing step of the hashed draws (also used by the Pure Analog family).
constexpr std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return x;
}

// Two values in [0, 1) on a grid of 0.001 drawn from an entry index and a salt.
struct DrawPair {
  float u1 = 0.0f;
  float u2 = 0.0f;
};
DrawPair index_draw_pair(std::uint32_t i, std::uint32_t salt);

// Each family's salt for its filter draw.
inline constexpr std::uint32_t kComplexDrawSalt = 0x85EBCA6Bu;
inline constexpr std::uint32_t kNoisyDrawSalt = 0x0BD794D6u;
inline constexpr std::uint32_t kSuperDrawSalt = 0x91C35F41u;

inline constexpr std::array<std::string_view, 8> NOISE_COLOURS = {"white", "pink",   "brown",  "grey",
                                                                  "blue",  "violet", "velvet", "crackle"};

struct SuperWavetable {
  std::string_view name;    // the display name the entry is named after
  std::string_view source;  // the wavetable text its odd entries play
};
inline constexpr std::array<SuperWavetable, 10> SUPER_WAVETABLES = {{
    {"Bent Sine", "wt:40"},
    {"Skewed Ramp", "wt:96"},
    {"Hollow Pulse", "wt:150"},
    {"Spect A", "wt:210"},
    {"Klangor", "wt:250"},
    {"Scorpio", "wt:280"},
    {"Classic Saw", "wt:330"},
    {"Classic Square", "wt:346"},
    {"Classic Sync", "wt:362"},
    {"Classic Bell", "wt:394"},
}};

// The first effect of a family entry, cycling through six kinds by j mod 6. Numbers a kind
// does not use stay 0.
struct FamilyEffect {
  RecipeFxKind kind = RecipeFxKind::None;
  float a = 0.0f;  // rate, speed or drive
  float b = 0.0f;  // depth, or the mix of distortion
  float c = 0.0f;  // mix of chorus, flanger and rotary
};
FamilyEffect family_effect(std::uint32_t j);

// The FM layout numbers 0..69, ascending, whose carriers hold at least one but not all of
// oscillators 1 to 3: those where FM on the first three slots mixes heard and modulating
// oscillators. Asked of the engine's layouts on every call.
std::vector<std::uint8_t> carrier_mix_layouts();

// 200 entries each, in index order: phases 3, 4 and 5 of the catalogue.
std::vector<CatalogueEntry> build_complex_family();
std::vector<CatalogueEntry> build_noisy_family();
std::vector<CatalogueEntry> build_super_family();

}  // namespace moravox
