// Tidying helpers for patches the program assembles itself (factory recipes, generated sound
// volumes): an FM patch must modulate something that is heard or have FM switched off, and
// a patch can be given a mod-wheel route. They work on the parameter set in place and report
// nothing.
#pragma once

#include <string>
#include <string_view>

#include "patch/synth_params.hpp"

namespace moravox {

// An oscillator counts as heard when it is on and its level is above this (the value itself
// is silent). Only oscillators 1 to 3 take part.
inline constexpr float kAudibleOscLevel = 0.01f;

// Keeps an FM patch whose audible oscillators 1..3 hold both a carrier and a modulator; else
// moves it to the first layout in which the highest audible non-carrier modulates and every
// other audible oscillator is a carrier; else switches FM off (`fmOn` false, `algorithm` 0,
// `modIndex` 0). A patch with FM off is left alone.
void fix_fm_algorithm(SynthParams& params);

// One route record with copies of both words.
ModDto new_mod_dto(std::string_view source, std::string_view dest, float amount);

// Appends {"modwheel", dest, 40}. With `vibrato`, instead: LFO 3 becomes a 5 Hz sine with no
// direct destination at level 1, the amplifier's LFO 3 amount 8, and the route goes to
// "vcaLfo3". A patch with fewer than three LFOs is given default LFOs up to the third first.
void add_modwheel_route(SynthParams& params, bool vibrato, std::string_view dest);

}  // namespace moravox
