// Older effect settings, rewritten into the current keys before an `FxDto` is built.
//
// Earlier versions stored the reverb as one of four separate models ("l224", "l480",
// "rev7", "t246") with keys of their own, and had a separate impulse-response effect ("ir")
// with its own keys and its own entry in the effect order. `migrate_legacy_fx` turns such a
// settings object into the current key set in place: the old model's values land on the
// current reverb keys within the reverb's ranges, reverb programs that were really
// modulation or delay effects switch on the rack's own unit instead, the impulse response
// becomes a cabinet of the amplifier rig and/or a reverb room, and the old keys and the
// "ir" slot are removed. Current settings pass through unchanged.
//
// The operations below work on a JSON object and never fail: a key that is absent or holds
// a value of another kind leaves the object as it was. Numbers are read as 64-bit floats
// whatever their JSON form; a number written back that is not finite becomes null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace moravox {

// Rewrites older effect settings in place. Anything but an object is left alone.
void migrate_legacy_fx(json::Json& value);

// The key's string with ASCII A-Z lower-cased (other bytes unchanged); empty when the key
// is absent or not a string.
std::string legacy_fx_text(const json::Json& object, std::string_view key);

// Sets the key to the number as a float value, replacing what it held; null when the
// number is NaN or infinite.
void legacy_fx_set_number(json::Json& object, std::string_view key, double value);

// When `from` holds a number: held to [min, max] and set on `to`. The source key stays.
void legacy_fx_copy_number(json::Json& object, std::string_view from, std::string_view to, double min,
                           double max);

// "reverbRev7DelayA" as a number, when it holds one.
std::optional<double> legacy_rev7_delay_a(const json::Json& object);

// An older reverb program that was a modulation or delay effect: the reverb goes off (type
// "room") and the unit named by `on_key` comes on with `mix` (held to 0..100) on `mix_key`,
// unless that unit was already on, when it keeps its own mix.
void legacy_reverb_to_effect(json::Json& object, std::string_view on_key, std::string_view mix_key, double mix);

// The "rev7" reverb's own keys carried over to the current reverb of type `type_word`.
void legacy_rev7_reverb(json::Json& object, std::string_view type_word);

}  // namespace moravox
