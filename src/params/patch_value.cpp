#include "params/patch_value.hpp"

#include "json/record.hpp"

namespace moravox {

json::Json synth_params_to_value(const SynthParams& params) { return json::record_of<SynthParams>().to_value(params); }

}  // namespace moravox
