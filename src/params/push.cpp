#include "params/push.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "json/json_number.hpp"

namespace moravox {

namespace {

// A copy of the parameters for one push, with its stamp.
struct StampedCopy {
  SynthParams params;
  std::uint64_t stamp = 0;
};

StampedCopy stamped_copy(AppState& state) {
  auto params = state.params->lock();
  // A broken lock makes the push send the initial patch; the stamp is still taken in order.
  const std::uint64_t stamp = state.push_order.next_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!params) return StampedCopy{init_patch(), stamp};
  return StampedCopy{clone_synth_params(**params), stamp};
}

bool send(AppState& state, EngineCommand command) {
  if (!state.engine_tx) return false;
  return send_engine_command(*state.engine_tx, std::move(command));
}

}  // namespace

std::optional<std::uint32_t> running_output_rate(AppState& state) {
  auto audio = state.audio.lock();
  if (!audio || !**audio) return std::nullopt;
  return state.sample_rate->load(std::memory_order_relaxed);
}

std::vector<std::uint64_t> collect_wavetable_ids(std::span<const OscDto> oscs) {
  std::vector<std::uint64_t> ids;
  for (const OscDto& osc : oscs) {
    if (const auto id = parse_wavetable_source(osc.source)) ids.push_back(*id);
  }
  return ids;
}

void load_needed_wavetables(AppState& state) {
  std::vector<std::uint64_t> ids;
  {
    auto params = state.params->lock();
    if (!params) return;
    ids = collect_wavetable_ids((*params)->oscs);
  }
  if (ids.empty()) return;

  std::vector<std::uint64_t> missing;
  for (const std::uint64_t id : ids) {
    if (!state.wavetables->contains(id)) missing.push_back(id);
  }
  for (const std::uint64_t id : missing) {
    // An id listed twice is built once: the first build is in the cache by then.
    if (state.wavetables->contains(id)) continue;
    auto built = build_wavetable(id);
    if (!built) continue;
    state.wavetables->insert(id, std::move(built->table), ids);
  }
}

WavetableMap wavetables_for(const WavetableCache& cache, const SynthParams& params) {
  WavetableMap map;
  for (const std::uint64_t id : collect_wavetable_ids(params.oscs)) {
    if (map.contains(id)) continue;
    if (auto table = cache.find(id)) map.emplace(id, std::move(table));
  }
  return map;
}

void push_params_to_engine(AppState& state) {
  const auto rate = running_output_rate(state);
  if (!rate) {
    // Counted all the same: an output restart that is opening its stream now pushes the
    // patch again once it is in place.
    state.push_order.next_stamp.fetch_add(1);
    return;
  }
  load_needed_wavetables(state);

  StampedCopy copy = stamped_copy(state);
  WavetableMap tables = wavetables_for(*state.wavetables, copy.params);
  EnginePatch patch = build_instrument(copy.params, tables, static_cast<float>(*rate));
  tables.clear();

  {
    // Sends leave in stamp order; a copy older than one already sent is not sent at all.
    std::lock_guard<std::mutex> order(state.push_order.mutex);
    if (copy.stamp < state.push_order.last_sent) return;
    state.push_order.last_sent = copy.stamp;
    send(state, make_apply_patch(std::move(patch)));
  }

  auto params = state.params->lock();
  if (!params) return;
  send(state, cmd::FinalGain{(*params)->finalGain});
}

void resolve_wavetable_refs(std::vector<OscDto>& oscs) { resolve_wavetable_refs(oscs, wavetable_catalogue()); }

void resolve_wavetable_refs(std::vector<OscDto>& oscs, std::span<const WavetableEntry> catalogue) {
  for (OscDto& osc : oscs) {
    const auto index = parse_wavetable_source(osc.source);
    if (!index) continue;
    const bool exists = *index < catalogue.size();
    if (osc.wtName.empty()) {
      if (exists) osc.wtName = catalogue[*index].name;
      continue;
    }
    if (exists && catalogue[*index].name == osc.wtName) continue;
    const auto named = std::find_if(catalogue.begin(), catalogue.end(),
                                    [&](const WavetableEntry& e) { return e.name == osc.wtName; });
    if (named == catalogue.end()) continue;
    std::string source = "wt:";
    json::append_u64(source, static_cast<std::uint64_t>(named - catalogue.begin()));
    osc.source = std::move(source);
  }
}

}  // namespace moravox
