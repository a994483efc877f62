// A patch as an in-memory JSON value: the snapshot that change lists compare. It has the
// keys, nesting and values of the compact patch text, but objects keep their keys in
// ascending byte order and every 32-bit float is held as its exact double (0.1f is
// 0.100000001490116119384765625, written 0.10000000149011612); a float that is not finite
// is null. Integer fields stay integers (signed where the field is signed).
#pragma once

#include "json/json_value.hpp"
#include "params/patchdiff.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

json::Json synth_params_to_value(const SynthParams& params);

// The change list from `before` to `after`, exactly as `diff_params` gives it for their value
// forms; only the top-level fields that differ are turned into values, so a change of one
// parameter costs the conversion of its own section, not of the whole patch twice.
ParamChanges diff_synth_params(const SynthParams& before, const SynthParams& after);

}  // namespace moravox
