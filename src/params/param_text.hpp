// Text parameters: the words of a patch (oscillator modes, filter kinds, reverb types,
// tunings...), the on/off switches that the page and MIDI controllers set with "on" and
// "off", a few numbers typed as text, the effect order and the LFO step pattern. Names
// follow the flat-name grammar of param_names.hpp. Each word is checked against the
// vocabulary of the engine part that reads it and is stored, normally in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

// Sets the named text parameter. A refused value leaves the record as it was, except for
// a `noise` list that a noise name had already padded to two sources.
json::Status set_param_text(SynthParams& params, std::string_view name, std::string value);

// The state of one of the 21 readable switches: 1 on, 0 off, 2 for any other name.
std::uint8_t get_switch_param(const SynthParams& params, std::string_view name);

// The fifteen effect kinds in the order an "fxOrder" text asks for: the named kinds in
// the given sequence (unknown names and repeats skipped), every missing kind inserted
// after its nearest predecessor of the default order that is already placed (at the front
// when none is). Each kind by its canonical name.
std::vector<std::string> complete_fx_order(std::string_view text);

}  // namespace moravox
