/*
 * Builds the curated instrument list by running its section builders one after another over a
 * single vector, then hands the finished vector to the closing pass.
 */
#include "factory/curated.hpp"

#include "factory/curated_pass.hpp"
#include "factory/showcase.hpp"
#include "factory/sound_effects.hpp"

namespace moravox {

void append_sound_effect_instruments(std::vector<InstrumentDef>& out) {
  for (std::size_t k = 0; k < kSoundEffectKinds; ++k) {
    const SoundEffectText& text = SOUND_EFFECT_TEXTS[k];
    out.push_back(InstrumentDef{build_sound_effect_recipe(static_cast<SoundEffectKind>(k), 0.5f), text.name,
                                "SoundFX", text.mood, text.description});
  }
}

std::vector<InstrumentDef> build_curated_instruments() {
  std::vector<InstrumentDef> out;
  // Room for all five sections, 90 + 28 + 25 + 14 + 19 entries, so the appends need no
  // reallocation.
  out.reserve(176);
  append_tonal_instruments(out);
  append_sound_effect_instruments(out);
  append_hand_set_instruments(out);
  append_arpeggio_pieces(out);
  for (InstrumentDef& d : build_showcase_recipes()) out.push_back(std::move(d));
  apply_curated_closing_pass(out);
  return out;
}

}  // namespace moravox
