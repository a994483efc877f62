// The electric guitar and bass rigs of the factory bank: 150 records of category
// "Electric Guitar" in 15 rig families of ten. Each is the plucked string of slot 7 played
// through the amplifier rig of the effects rack (pedal, amplifier, cabinet), with at most one
// first and one second effect, a reverb and an echo. A family shares the string, the
// envelope, the filter and the amplifier's tone; a rig brings its name, its pedal, amplifier,
// cabinet and drive, its effects and its space.
//
// Pure functions: a new list every call, equal every call; no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kGuitarRigCount = 150;

// One rig: what makes it itself. Every text is a constant of the program.
struct GuitarRig {
  std::string_view name;
  std::string_view pedal;    // "off", "boost", "tubescreamer", "rat", "bigmuff", "fuzzface", "metalzone", "octavefuzz", "klon"
  std::string_view amp;      // amplifier model word
  std::string_view cabinet;  // cabinet word
  float drive = 0.0f;        // 0..128
  RecipeFx2Kind fx2_kind = RecipeFx2Kind::None;
  std::array<float, 5> fx2_params{};  // the second effect's numbers; unused ones 0
  RecipeFxKind fx_kind = RecipeFxKind::None;
  float fx_a = 0.0f, fx_b = 0.0f, fx_c = 0.0f;
  std::string_view reverb_type;
  float reverb_time = 0.0f;
  float reverb_mix = 0.0f;  // 0: no reverb
  float delay_time = 0.0f;  // 0: no echo
  float delay_mix = 0.0f;
  float delay_feedback = 0.0f;
  float delay_taps = 1.0f;
};

// What the ten rigs of a family share.
struct RigFamily {
  std::string_view mood;
  std::string_view note;  // the description of every rig of the family
  std::string_view dfilter_kind;
  float ks_damping = 0.0f, ks_brightness = 0.0f, ks_decay = 0.0f, ks_dispersion = 0.0f;
  std::string_view ks_excite;
  float amp_attack = 0.0f, amp_decay = 0.0f, amp_sustain = 0.0f, amp_release = 0.0f;
  float bass = 0.0f, mid = 0.0f, treble = 0.0f, presence = 0.0f;  // -63..63
  float sag = 0.0f, gate = 0.0f, pedal_drive = 0.0f;             // 0..128
  float cutoff = 0.0f;
  float filter_env_amount = 0.0f;
};

// The rig template: seven slots, only the seventh sounding (the family's string), the rig's
// amplifier words, effects and space over the family's tone, and fixed values for the rest.
// The reverb is left out (`no_reverb`) exactly when the rig's reverb mix is 0 or below; the
// echo and the second effect stay, since many dry rigs are heard through them.
InstrumentDef make_guitar_rig(const RigFamily& family, const GuitarRig& rig);

// The 150 rigs in family order, each with its adjustments. A table that does not hold 150
// rigs stops the program.
std::vector<InstrumentDef> build_guitar_rigs();

}  // namespace moravox
