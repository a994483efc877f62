// The sound-effect recipes: 28 named effects, each a complete recipe at an intensity amount.
// The amount makes one effect bigger: longer decays and tails, wider pitch sweeps, faster
// modulation, brighter filters, harder drive. The curated table plays every kind at 0.5;
// the catalogue's GFX family plays every kind at eight sizes.
//
// Pure functions: no shared state, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

enum class SoundEffectKind : std::uint8_t {
  Explosion = 0,
  DistantBlast,
  Gunshot,
  Shotgun,
  MachineGun,
  Blaster,
  LaserBeam,
  RayGun,
  Riser,
  Downlifter,
  FallingWhistle,
  CartoonFall,
  Jump,
  Coin,
  PowerUp,
  PowerDown,
  Hit,
  Punch,
  Siren,
  Alarm,
  Teleport,
  Zap,
  Engine,
  Clang,
  Glass,
  Whoosh,
  Thunder,
  Bubble,
};

inline constexpr std::size_t kSoundEffectKinds = 28;

struct SoundEffectText {
  std::string_view name;
  std::string_view mood;
  std::string_view description;
};

// Row k holds the texts of kind k.
extern const std::array<SoundEffectText, kSoundEffectKinds> SOUND_EFFECT_TEXTS;

// The eight GFX sizes, smallest first.
inline constexpr std::array<std::string_view, 8> GFX_SIZE_WORDS = {"XS", "S", "M", "L", "XL", "XXL", "Huge", "Max"};

// The recipe of one effect. The amount is clamped to 0..1 first (a NaN counts as 0); every
// formula in it is single precision, the product first (1.2 + 1.8a is 1.8 × a, then + 1.2).
Recipe build_sound_effect_recipe(SoundEffectKind kind, float amount);

// 200 entries: entry i plays kind i mod 28 at size i div 28, at the amount (size + 0.5) / 8,
// named "GFX <name> <size word>", category "SoundFX", the kind's mood and description, an
// analog amount of 0.35 and an oscillator count of 2 whatever its slots.
std::vector<CatalogueEntry> build_gfx_family();

}  // namespace moravox
