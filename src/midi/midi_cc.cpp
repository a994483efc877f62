/*
 * Turns controllers and note-ons into learn captures, parameter changes or actions. A controller
 * passes through stages in handle_midi_cc: learn mode swallows it, then the active map's first
 * matching mapping may claim it, and otherwise the default assignment applies. Notes take the same
 * first two stages through capture_learn_note and apply_note_mapping, which the message callback
 * calls in that order. The learn state is locked before the parameters, and events go out after
 * both are released. Mapped changes therefore leave the locked block as a copy of the patch, from
 * which apply_midi_params builds the instrument.
 */
#include "midi/midi_cc.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "json/optional_codec.hpp"
#include "params/build_instrument.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "params/patch_value.hpp"
#include "params/patchdiff.hpp"

namespace moravox {

namespace {

constexpr std::uint8_t kCentre = 64;

// Repeated prefixes are stripped too: "action:action:panic" becomes "panic". The 7 is the length
// of "action:".
std::string_view action_name(std::string_view target) {
  while (target.starts_with("action:")) target.remove_prefix(7);
  return target;
}

// Document order decides. A mapping without a channel matches every channel, so it hides a later
// one for a specific channel. The result points into `doc`, which must outlive it.
const Mapping* first_mapping(const MapDoc& doc, std::string_view kind, std::uint8_t number, std::uint8_t channel) {
  for (const Mapping& m : doc.mappings)
    if (m.kind == kind && m.number == number && (!m.channel || *m.channel == channel)) return &m;
  return nullptr;
}

// Sets a num target to `value` or a switch target on/off; the outcome on success.
std::optional<MappingOutcome> set_target(SynthParams& params, const Mapping& m, LearnKind kind, float value, bool on) {
  MappingOutcome out;
  out.name = m.target;
  if (kind == LearnKind::Num) {
    if (!set_param_value(params, m.target, value)) return std::nullopt;
    out.value = value;
  } else {
    if (!set_param_text(params, m.target, on ? "on" : "off")) return std::nullopt;
  }
  out.changed = true;
  // Copied while the caller still holds the parameter lock, so the instrument can be built later
  // from exactly this state.
  out.params = clone_synth_params(params);
  return out;
}

// The "midi-param" event's payload: a value that is missing or not finite is null.
struct MidiParamEvent {
  std::string name;
  std::optional<float> value;
};
const json::Record<MidiParamEvent>& json_record(std::type_identity<MidiParamEvent>) {
  static const json::Record<MidiParamEvent> record("MidiParamEvent", json::field("name", &MidiParamEvent::name),
                                                   json::field("value", &MidiParamEvent::value));
  return record;
}

}  // namespace

// A known target takes its kind from the table, and the mapping may override either end of the
// range alone: a row of 0 to 1 with `lo` 0.2 gives 0.2 to 1. An unknown target needs both ends,
// and only there does `switch_` decide the kind.
std::optional<ResolvedTarget> resolve_midi_target(const Mapping& m) {
  if (const LearnTarget* row = find_learn_target(m.target))
    return ResolvedTarget{m.lo.value_or(row->lo), row->kind, m.hi.value_or(row->hi)};
  if (m.lo && m.hi) return ResolvedTarget{*m.lo, m.switch_.value_or(false) ? LearnKind::Switch : LearnKind::Num, *m.hi};
  return std::nullopt;
}

void emit_midi_learn(MidiContext& ctx, const CaptureInfo& capture) {
  emit_midi_event(ctx.app.get(), "midi-learn", capture_info_json(capture));
}

void emit_midi_param(MidiContext& ctx, std::string_view name, std::optional<float> value) {
  const std::string payload =
      json::record_of<MidiParamEvent>().to_json(MidiParamEvent{std::string(name), value});
  emit_midi_event(ctx.app.get(), "midi-param", payload);
}

void run_midi_action(MidiContext& ctx, std::string_view name, std::uint8_t value) {
  if (name == "sustain") {
    // For a controller this is its value, for a mapped note its velocity; 64 and above hold the
    // pedal, 63 and below release it.
    post_engine_command(ctx, cmd::Sustain{value > 63});
  } else if (name == "panic") {
    post_engine_command(ctx, cmd::AllNotesOff{});
    emit_midi_notes_off(ctx.app.get());
  } else {
    std::string payload;
    // The payload has to be JSON, so the bare name is quoted and escaped first.
    json::append_json_string(payload, name);
    emit_midi_event(ctx.app.get(), "midi-action", payload);
  }
}

void apply_midi_params(MidiContext& ctx, const SynthParams& params) {
  const WavetableMap tables = ctx.wavetables->snapshot();
  const float rate = static_cast<float>(ctx.sample_rate->load(std::memory_order_relaxed));
  post_engine_command(ctx, make_apply_patch(build_instrument(params, tables, rate)));
  emit_midi_event(ctx.app.get(), "midi-params", json::record_of<SynthParams>().to_json(params));
}

// Returns true whenever learn mode is on, even with nothing armed or a capture already made, so
// that the caller skips the mappings. Only the first note is captured, and its velocity fills min,
// max and last.
bool capture_learn_note(MidiContext& ctx, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) {
  std::optional<CaptureInfo> captured;
  {
    auto learn = ctx.learn->lock();
    if (!learn) return false;
    LearnState& s = **learn;
    if (!s.on) return false;
    if (s.armed && s.armed->kind != "cc" && !s.capture) {
      s.capture = CaptureInfo{s.armed->target, "note", key, channel, velocity, velocity, velocity};
      captured = s.capture;
    }
  }
  if (captured) emit_midi_learn(ctx, *captured);
  return true;
}

MappingOutcome apply_note_mapping(MidiContext& ctx, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) {
  std::optional<std::pair<std::string, std::uint8_t>> action;
  {
    auto learn = ctx.learn->lock();
    if (!learn || !(*learn)->active_map) return {};
    // `m` below points into this copy, so the copy has to live as long as the mapping is used.
    const MapDoc map = *(*learn)->active_map;
    auto params = ctx.params->lock();
    if (!params) return {};
    const Mapping* m = first_mapping(map, "note", key, channel);
    if (m == nullptr) return {};
    auto target = resolve_midi_target(*m);
    if (!target) return {};
    switch (target->kind) {
      case LearnKind::Num: {
        // A note knows only two positions: with a range of 0 to 1, velocity 100 sets 1 and
        // velocity 40 sets 0.
        auto out = set_target(**params, *m, LearnKind::Num, velocity >= 64 ? target->hi : target->lo, false);
        return out ? std::move(*out) : MappingOutcome{};
      }
      case LearnKind::Switch: {
        // Each note-on flips the switch from its current state; velocity plays no part.
        const bool on = get_switch_param(**params, m->target) == 1;
        auto out = set_target(**params, *m, LearnKind::Switch, 0.0f, !on);
        return out ? std::move(*out) : MappingOutcome{};
      }
      case LearnKind::Action:
        action.emplace(std::string(action_name(m->target)), velocity);
        break;
    }
  }
  // Num and Switch have returned inside the block, so what arrives here is an action, run with
  // both locks released.
  run_midi_action(ctx, action->first, action->second);
  MappingOutcome out;
  out.action_ran = true;
  return out;
}

// Both relative modes read the value as a signed 7-bit step: 1 is +1 and 127 is -1. They differ at
// 64, which is -64 in "rel1" and no movement in "rel2". From position 64, a value of 127 stores 63
// and returns 63/127, about 0.496.
float mapping_fraction(const Mapping& m, std::uint8_t x, std::uint8_t& position) {
  const int v = x & 0x7F;
  if (m.mode == "rel1" || m.mode == "rel2") {
    int d = 0;
    if (m.mode == "rel1") d = v <= 63 ? v : v - 128;
    else d = (v == 0 || v == 64) ? 0 : (v <= 63 ? v : v - 128);
    position = static_cast<std::uint8_t>(std::clamp(static_cast<int>(position) + d, 0, 127));
    return static_cast<float>(position) / 127.0f;
  }
  // A `ccMin` above `ccMax` reverses the direction: with 100 and 20, a value of 40 gives (100 -
  // 40) / 80 = 0.75. Values outside the range are clamped to its ends.
  const int low = std::min(m.ccMin, m.ccMax);
  const int high = std::max(m.ccMin, m.ccMax);
  // A range of one value would divide by zero, so it yields the middle.
  if (high == low) return 0.5f;
  const float span = static_cast<float>(high - low);
  const float n = m.ccMin <= m.ccMax ? static_cast<float>(v - low) / span : static_cast<float>(high - v) / span;
  return std::clamp(n, 0.0f, 1.0f);
}

bool write_default_assignment(SynthParams& p, std::uint8_t controller, std::uint8_t value) {
  const float n = static_cast<float>(value) / 127.0f;
  switch (controller) {
    case 1: p.modIndex = 4.0f * n; return true;
    case 7: p.level = 128.0f * n; return true;
    case 8: p.pan = n; return true;
    case 25:
      if (p.oscs.size() < 2) return false;
      p.oscs[1].level = n;
      return true;
    case 34:
      if (p.oscs.size() < 2) return false;
      p.oscs[1].ratio = 48.0f * n - 24.0f;
      return true;
    case 55: p.dfilter.cutoff = 128.0f * n; return true;
    case 56: p.dfilter.reso = 128.0f * n; return true;
    case 57: p.afilter.preDrive = 128.0f * n; return true;
    case 71: p.afilter.reso = 128.0f * n; return true;
    case 72:
      if (p.lfos.empty()) return false;
      // Exponential from 0.1 at value 0 to 20 at 127, so equal steps of the controller multiply
      // the rate by equal factors.
      p.lfos[0].rate = 0.1f * std::pow(200.0f, n);
      return true;
    case 74: p.afilter.cutoff = 128.0f * n; return true;
    case 81:
    case 82:
    case 83:
    case 84: {
      if (p.envs.empty()) return false;
      EnvDto& env = p.envs[0];
      // Squaring gives finer steps at short times, and the added 0.001 keeps the time above zero.
      // Attack runs from 0.001 to 2.001; value 64 gives about 0.509.
      if (controller == 81) env.attack = 2.0f * n * n + 0.001f;
      else if (controller == 82) env.decay = 2.0f * n * n + 0.001f;
      else if (controller == 83) env.sustain = n;
      else env.release = 4.0f * n * n + 0.001f;
      return true;
    }
    default:
      return false;
  }
}

void handle_midi_cc(std::uint8_t c, std::uint8_t x, std::uint8_t ch, MidiContext& ctx) {
  // 1. Learn capture: while learn mode is on the controller goes no further.
  {
    std::optional<CaptureInfo> captured;
    bool learning = false;
    if (auto learn = ctx.learn->lock()) {
      LearnState& s = **learn;
      learning = s.on;
      if (s.on && s.armed && s.armed->kind != "note") {
        if (!s.capture) {
          s.capture = CaptureInfo{s.armed->target, "cc", c, ch, x, x, x};
          captured = s.capture;
        } else if (s.capture->number == c) {
          // Later values of the captured controller widen the range: 10, 90, 40 leaves min 10, max
          // 90, last 40. Other controllers are ignored until the capture is cleared.
          s.capture->min = std::min(s.capture->min, x);
          s.capture->max = std::max(s.capture->max, x);
          s.capture->last = x;
          captured = s.capture;
        }
      }
    }
    if (captured) emit_midi_learn(ctx, *captured);
    // Holds even when nothing is armed, so turning a knob in learn mode changes no parameter.
    if (learning) return;
  }

  // 2-3. The active map's first matching controller mapping.
  {
    std::optional<std::pair<std::string, std::uint8_t>> action;
    std::optional<MappingOutcome> outcome;
    bool fall_through = true;
    if (auto learn = ctx.learn->lock(); learn && (*learn)->active_map) {
      const MapDoc map = *(*learn)->active_map;
      auto params = ctx.params->lock();
      if (!params) return;
      if (const Mapping* m = first_mapping(map, "cc", c, ch)) {
        const bool relative = m->mode == "rel1" || m->mode == "rel2";
        auto& positions = (*learn)->relative_positions;
        const auto known = positions.find(m->target);
        std::uint8_t position = known == positions.end() ? kCentre : known->second;
        const float n = mapping_fraction(*m, x, position);
        // Stored per target, so several mappings onto one target continue from the same position.
        if (relative) positions[m->target] = position;
        if (auto target = resolve_midi_target(*m)) {
          if (target->kind == LearnKind::Action) {
            action.emplace(std::string(action_name(m->target)), x);
            fall_through = false;
          } else {
            // Linear between the ends: `lo` 20, `hi` 120 and a fraction of 0.75 give 95. A switch
            // ignores the range and is on from 0.5 upwards. If the target refuses the change, the
            // outcome stays empty and the default assignment gets its turn.
            outcome = set_target(**params, *m, target->kind, target->lo + n * (target->hi - target->lo), n >= 0.5f);
            fall_through = !outcome;
          }
        }
      }
    }
    if (action) {
      run_midi_action(ctx, action->first, action->second);
      return;
    }
    if (outcome) {
      apply_midi_params(ctx, *outcome->params);
      emit_midi_param(ctx, outcome->name, outcome->value);
      return;
    }
    if (!fall_through) return;
  }

  // 4. The default assignment.
  ParamChanges changes;
  EngineCommand apply;
  {
    auto params = ctx.params->lock();
    if (!params) return;
    // The state before the write is kept so that the page receives only the differences, where a
    // mapped change sends the whole patch.
    const SynthParams before = clone_synth_params(**params);
    if (!write_default_assignment(**params, c, x)) return;
    changes = diff_synth_params(before, **params);
    // Built while the parameters are held, so the instrument is exactly the written patch.
    const WavetableMap tables = ctx.wavetables->snapshot();
    const float rate = static_cast<float>(ctx.sample_rate->load(std::memory_order_relaxed));
    apply = make_apply_patch(build_instrument(**params, tables, rate));
  }
  post_engine_command(ctx, std::move(apply));
  // A repeated value that alters nothing still posts the instrument but raises no event.
  if (!changes.empty()) emit_midi_event(ctx.app.get(), kMidiChangesEvent, write_param_changes_json(changes));
}

}  // namespace moravox
