/*
 * Converts patches to JSON values through the SynthParams record, and compares two patches by
 * handing each differing top-level field to diff_json with its path already started.
 */
#include "params/patch_value.hpp"

#include "json/record.hpp"

namespace moravox {

json::Json synth_params_to_value(const SynthParams& params) { return json::record_of<SynthParams>().to_value(params); }

ParamChanges diff_synth_params(const SynthParams& before, const SynthParams& after) {
  const auto& record = json::record_of<SynthParams>();
  ParamChanges list;
  std::string path;
  record.for_each_differing_field(before, after, [&](std::size_t i) {
    // One buffer serves every field, so the previous key has to go first.
    path.clear();
    append_member_token(path, record.key(i));
    diff_json(record.field_value(i, before), record.field_value(i, after), path, list);
  });
  return list;
}

}  // namespace moravox
