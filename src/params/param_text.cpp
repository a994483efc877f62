/*
 * Setting a parameter from text runs in two stages: the name picks a field, then that field's rule
 * checks, normalises and stores the value. Names with a numbered list prefix are tried first, then
 * on/off switches, a table of word parameters and a few special cases. Refusals come back as a
 * message and leave the addressed field as it was, because checks run before the write. Some
 * free-text fields are stored without a check. Reading a switch back uses the same lookup as
 * writing it, so both agree on which field a name means.
 */
#include "params/param_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "moravox_engine.hpp"
#include "json/json_number.hpp"
#include "params/build_instrument.hpp"
#include "params/param_names.hpp"

namespace moravox {

namespace {

// The two parts are joined without a separator, so each refusal text ends in its own space:
// "unknown pedal: " plus "xyz". The message is a new string, so the views passed in need not
// outlive the call.
json::Status fail(std::string_view text, std::string_view value) {
  std::string message(text);
  message.append(value);
  return std::unexpected(std::move(message));
}

// Only the bytes A-Z change, whatever the locale, so multi-byte UTF-8 text passes through intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// The form in which many words are compared and stored: " Rast " becomes "rast".
std::string trimmed_lower(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

// A decimal number text: white space around it removed, one leading '+' allowed. Texts
// that denote infinity or not-a-number, or a value beyond the float range, are refused.
std::optional<float> parse_number_text(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (text.starts_with('+')) {
    // A second sign is refused here; otherwise "+-3" would lose its plus and go on as "-3".
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // Catches blank text and also a lone "+", which is empty once the sign is gone.
  if (text.empty()) return std::nullopt;
  // Rounded once, from the text itself.
  const float narrowed = json::nearest_float(text);
  // Last gate before a field: whatever the conversion made of the text, an infinity or
  // not-a-number goes no further.
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

// A small unsigned number: 0..255, one leading '+' allowed, nothing around it.
std::optional<std::uint8_t> parse_small_unsigned(std::string_view text) {
  // The range test comes before the narrowing cast, since 256 would otherwise wrap to 0. Nothing
  // is trimmed here, so callers that allow surrounding spaces trim first.
  const auto n = flat_name::parse_unsigned(text);
  if (!n || *n > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

// ---- Switches -------------------------------------------------------------------------------

std::optional<bool> parse_on_off(std::string_view lowered) {
  // Compares exactly, so the caller must pass lower-case text. Spaces are not removed: " on" gives
  // nullopt.
  if (lowered == "1" || lowered == "on" || lowered == "true") return true;
  if (lowered == "0" || lowered == "off" || lowered == "false") return false;
  return std::nullopt;
}

// Ties a name to a member of FxDto rather than to an object, so one row serves any record, for
// writing as well as reading.
struct FxSwitch {
  std::string_view name;
  bool FxDto::*member;
  bool readable;  // reported by get_switch_param
};

// Rows marked false can be set by text, but get_switch_param answers 2 for them, as if the name
// were unknown.
constexpr FxSwitch kFxSwitches[] = {
    {"fxChorusOn", &FxDto::chorusOn, true},
    {"fxFlangerOn", &FxDto::flangerOn, true},
    {"fxPhaserOn", &FxDto::phaserOn, true},
    {"fxDistOn", &FxDto::distOn, true},
    {"fxLofiOn", &FxDto::lofiOn, true},
    {"fxDelayOn", &FxDto::delayOn, true},
    {"fxDelayPattern", &FxDto::delayPattern, false},
    {"fxDelayPingPong", &FxDto::delayPingPong, false},
    {"fxBbdOn", &FxDto::bbdOn, false},
    {"fxBbdCompand", &FxDto::bbdCompand, false},
    {"fxReverbOn", &FxDto::reverbOn, true},
    {"fxReverbShimmerFat", &FxDto::reverbShimmerFat, false},
    {"fxRotaryOn", &FxDto::rotaryOn, true},
    {"fxTremoloOn", &FxDto::tremoloOn, true},
    {"fxVibratoOn", &FxDto::vibratoOn, true},
    {"fxEqOn", &FxDto::eqOn, true},
    {"fxWahOn", &FxDto::wahOn, true},
    {"fxAmpOn", &FxDto::ampOn, true},
    {"fxAmpCascade", &FxDto::ampCascade, false},
    {"fxDrumboxEnabled", &FxDto::drumboxEnabled, true},
    {"fxDrumboxMulti", &FxDto::drumboxMulti, true},
    {"fxDrumboxVariation", &FxDto::drumboxVariation, true},
    {"fxDrumboxMidiTempo", &FxDto::drumboxMidiTempo, false},
    {"fxDrumboxMidiGm", &FxDto::drumboxMidiGm, false},
};

// A switch of the text setter's table; B is bool, or const bool for reading.
template <class B>
struct SwitchField {
  // Points into the record given to find_switch, so it is valid only as long as that record is.
  B* field = nullptr;
  bool readable = false;  // reported by get_switch_param
};

// The constness of the record decides B: a const SynthParams yields const bool pointers, so the
// reading path cannot write, while both paths share one list of names.
template <class P, class B = std::conditional_t<std::is_const_v<P>, const bool, bool>>
std::optional<SwitchField<B>> find_switch(P& p, std::string_view name) {
  if (name == "arpOn") return SwitchField<B>{&p.arp.enabled, true};
  if (name == "arpLatch") return SwitchField<B>{&p.arp.latch, true};
  if (name == "dFilterOn") return SwitchField<B>{&p.dfilter.on, true};
  if (name == "aFilterOn") return SwitchField<B>{&p.afilter.on, true};
  for (const FxSwitch& s : kFxSwitches)
    if (s.name == name) return SwitchField<B>{&(p.fx.*s.member), s.readable};
  return std::nullopt;
}

// ---- Words ----------------------------------------------------------------------------------

enum class Store : std::uint8_t { Lower, Trimmed, AsGiven };

// One word parameter as data. `accepts` sees the value exactly as it was given, `store` says in
// which form it is then written, and `refusal` is the message that the refused value is appended
// to. The plain function pointers work because the lambdas in the table capture nothing.
struct WordRow {
  std::string_view name;
  std::string& (*field)(SynthParams&);
  bool (*accepts)(std::string_view value);
  Store store;
  std::string_view refusal;
};

// Ignores surrounding white space and case, which is why its row stores with Store::Trimmed: the
// field then holds one of these words exactly.
bool is_tuning_word(std::string_view v) {
  static constexpr std::string_view kTunings[] = {"equal",       "just",         "rast",  "meantone",
                                                  "pythagorean", "werckmeister", "custom"};
  const std::string_view t = trim_unicode_whitespace(v);
  return std::any_of(std::begin(kTunings), std::end(kTunings),
                     [&](std::string_view w) { return equals_ascii_nocase(t, w); });
}

// Accepts omni, unison or 1 to 16, so "0" and "17" are refused. What gets stored is the text, not
// the number: "+5" passes and stays "+5".
bool is_midi_channel(std::string_view v) {
  const std::string_view t = trim_unicode_whitespace(v);
  if (equals_ascii_nocase(t, "omni") || equals_ascii_nocase(t, "unison")) return true;
  const auto n = parse_small_unsigned(t);
  return n && *n >= 1 && *n <= 16;
}

// Does not trim, in step with Store::Lower, which would keep the spaces: " pre" is refused rather
// than stored with its space.
bool is_drive_position(std::string_view v) { return equals_ascii_nocase(v, "pre") || equals_ascii_nocase(v, "post"); }

// Acceptance and storage have to fit together in each row. A check that trims needs
// Store::Trimmed, or the spaces it overlooked would end up in the patch; seqDirection, for one,
// tests the same trimmed, lower-case text that is stored. Parsers report an unknown word either as
// an empty optional or as a special value, and the lambdas turn both into a bool.
const WordRow kWordRows[] = {
    {"tuning", [](SynthParams& p) -> std::string& { return p.tuning; }, is_tuning_word, Store::Trimmed,
     "unknown tuning: "},
    {"midiChannel", [](SynthParams& p) -> std::string& { return p.midiChannel; }, is_midi_channel, Store::Trimmed,
     "MIDI channel must be omni, unison or 1-16, not "},
    {"dFilterKind", [](SynthParams& p) -> std::string& { return p.dfilter.kind; },
     [](std::string_view v) { return parse_filter_kind(v).has_value(); }, Store::AsGiven,
     "unknown digital filter type: "},
    {"dFilterDrivePos", [](SynthParams& p) -> std::string& { return p.dfilter.drivePos; }, is_drive_position,
     Store::Lower, "drive position must be pre or post, not "},
    {"aFilterModel", [](SynthParams& p) -> std::string& { return p.afilter.model; },
     [](std::string_view v) { return parse_filter_model(v).has_value(); }, Store::Trimmed,
     "unknown analog filter model: "},
    {"seqDirection", [](SynthParams& p) -> std::string& { return p.seq.direction; },
     [](std::string_view v) { return parse_seq_direction(trimmed_lower(v)).has_value(); }, Store::Trimmed,
     "unknown sequencer direction: "},
    {"arpMode", [](SynthParams& p) -> std::string& { return p.arp.mode; },
     [](std::string_view v) { return parse_arp_mode(v).has_value(); }, Store::Lower, "unknown arp mode: "},
    {"arpOctaveMode", [](SynthParams& p) -> std::string& { return p.arp.octaveMode; },
     [](std::string_view v) { return parse_arp_octave_mode(v).has_value(); }, Store::Lower,
     "unknown arp octave mode: "},
    {"fxChorusMode", [](SynthParams& p) -> std::string& { return p.fx.chorusMode; },
     [](std::string_view v) { return parse_chorus_mode(v) != kChorusModeUnknown; }, Store::Lower,
     "unknown chorus mode: "},
    {"fxRotaryMode", [](SynthParams& p) -> std::string& { return p.fx.rotaryMode; },
     [](std::string_view v) { return parse_rotary_mode(v) != kRotaryModeUnknown; }, Store::Lower,
     "unknown rotary mode: "},
    {"fxWahMode", [](SynthParams& p) -> std::string& { return p.fx.wahMode; },
     [](std::string_view v) { return parse_wah_mode(v) != kWahModeUnknown; }, Store::Lower, "unknown wah mode: "},
    {"fxDelayPan", [](SynthParams& p) -> std::string& { return p.fx.delayPan; },
     [](std::string_view v) { return parse_delay_pingpong(v) != kUnknownEchoWord; }, Store::Lower,
     "unknown delay pan mode: "},
    {"fxDelayFirst", [](SynthParams& p) -> std::string& { return p.fx.delayFirst; },
     [](std::string_view v) { return parse_echo_side(v) != kUnknownEchoWord; }, Store::Lower,
     "echo pattern side must be left, right or random, not "},
    {"fxAmpPedal", [](SynthParams& p) -> std::string& { return p.fx.ampPedal; },
     [](std::string_view v) { return parse_amp_pedal(v) != kAmpWordUnknown; }, Store::Lower, "unknown pedal: "},
    {"fxAmpModel", [](SynthParams& p) -> std::string& { return p.fx.ampModel; },
     [](std::string_view v) { return parse_amp_model(v) != kAmpWordUnknown; }, Store::Lower, "unknown amp model: "},
    {"fxAmpCab", [](SynthParams& p) -> std::string& { return p.fx.ampCab; },
     [](std::string_view v) { return parse_amp_cab(v) != kAmpWordUnknown; }, Store::Lower, "unknown cabinet: "},
};

// For " Rast " the three forms give " rast ", "rast" and " Rast ". The word must have been
// accepted already; nothing is checked here.
void store_word(std::string& field, std::string value, Store store) {
  switch (store) {
    case Store::Lower: field = ascii_lower(value); break;
    case Store::Trimmed: field = trimmed_lower(value); break;
    case Store::AsGiven: field = std::move(value); break;
  }
}

// Choosing "custom" starts the custom degrees from the named tuning the patch had.
void seed_custom_tuning(SynthParams& params, std::string_view new_tuning) {
  // Expects the new word trimmed and in lower case, and must run while params.tuning still holds
  // the old word. If the lookup finds no table for that old word, tuningCents keeps its present
  // degrees.
  if (new_tuning != "custom") return;
  if (auto table = lookup_tuning_preset(params.tuning)) params.tuningCents.assign(table->begin(), table->end());
}

// The reverb type by meaning: the current type words (and "lush"); the older model keys
// are refused here, though patches that still hold them play.
json::Status set_reverb_type(SynthParams& params, const std::string& value) {
  // Indexed by the number parse_reverb_type returns, so the order of the words must follow that
  // numbering.
  static constexpr std::array<std::string_view, kReverbTypeCount> kCanonical = {
      "room", "hall", "plate", "chamber", "moorer", "shimmer", "lx224"};
  const std::uint8_t type = parse_reverb_type(value);
  // The size test also guards the array access below. The second test is needed because an older
  // key may parse to a valid type and would otherwise be accepted.
  if (type >= kCanonical.size() || legacy_reverb_type(value) != kUnknownReverbType)
    return fail("unknown reverb type: ", value);
  // Stores the canonical word instead of the input, so different spellings of a type leave the
  // same text in the patch.
  params.fx.reverbType = std::string(kCanonical[type]);
  return {};
}

// ---- Numbers as text ------------------------------------------------------------------------

json::Status set_number_text(float& field, const std::string& value, bool div, std::string_view refusal) {
  // Rounds to a whole number first and then, only with `div`, limits it to 0..23: "30" becomes 23
  // and "-4" becomes 0. Without `div` no range applies, and "30" stays 30.
  const auto v = parse_number_text(value);
  if (!v) return fail(refusal, value);
  const float r = round_half_away(*v);
  field = div ? clamp_finite(r, 0.0f, 23.0f) : r;
  return {};
}

// ---- Fields behind the list prefixes -------------------------------------------------------

constexpr std::size_t kMaxStepValues = 64;
// Step values are limited to this range rather than refused: "200" is stored as 128.
constexpr float kStepValueLimit = 128.0f;

// Reads a comma-separated list, so "3, 200,-1" gives 3, 128, -1. An empty piece is not a number,
// which means that empty text, "1,,2" and a trailing comma are refused. Values gather in a local
// list and replace the old one only at the end, so a bad piece leaves the LFO's steps untouched.
json::Status set_step_values(LfoDto& lfo, std::string_view value) {
  std::vector<float> steps;
  std::size_t at = 0;
  // Reading stops at 64 values; pieces after that are neither stored nor checked.
  while (steps.size() < kMaxStepValues) {
    const std::size_t comma = value.find(',', at);
    const std::string_view piece =
        value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    const auto v = parse_number_text(piece);
    if (!v) return fail("bad step value: ", piece);
    steps.push_back(clamp_finite(*v, -kStepValueLimit, kStepValueLimit));
    // Must come before the advance: npos + 1 wraps to 0 and would start the text over.
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  lfo.stepValues = std::move(steps);
  return {};
}

// The index check has to precede the subtraction, because names count from 1 and the list from 0.
// `value` is the function's own copy, so it can be moved into the record.
json::Status set_lfo_text(SynthParams& params, const flat_name::Indexed& at, std::string value) {
  if (auto s = flat_name::check_lfo_index(params, at.index); !s) return s;
  LfoDto& lfo = params.lfos[static_cast<std::size_t>(at.index - 1)];
  if (at.field == "Wave") {
    // Stored as given, without a check against known waves.
    lfo.wave = std::move(value);
    return {};
  }
  if (at.field == "Dest") {
    const auto dest = parse_mod_dest(value);
    if (!dest) return fail("unknown LFO destination: ", value);
    // Keeps the canonical word for the parsed destination, not the caller's spelling.
    lfo.dest = std::string(lfo_dest_canonical_word(*dest));
    return {};
  }
  if (at.field == "TrigSync") {
    if (!parse_lfo_trig_sync(value)) return fail("unknown LFO trig sync: ", value);
    lfo.trigSync = ascii_lower(value);
    return {};
  }
  if (at.field == "StepValues") return set_step_values(lfo, value);
  return fail("unknown LFO text field: ", at.field);
}

// Shared by oscillators and noise sources, so both accept the same words and store them in lower
// case.
json::Status set_env_source(std::string& field, const std::string& value) {
  if (!parse_env_source(value)) return fail("unknown oscillator ENV source: ", value);
  field = ascii_lower(value);
  return {};
}

// Requires n to be 1 or 2, which callers ensure: set_param_text checks it, and set_osc_text
// derives it from 9 or 10. Padding comes before the reference is taken, since growing the list
// could invalidate it. The padding remains even when the field or value is then refused.
json::Status set_noise_text(SynthParams& params, std::uint64_t n, std::string_view field, std::string value) {
  flat_name::pad_noise(params);
  NoiseDto& noise = params.noise[static_cast<std::size_t>(n - 1)];
  // Two names for one field: "Kind" and "Source" both write noise.kind.
  if (field == "Kind" || field == "Source") {
    if (!parse_noise_color(value)) return fail("unknown noise colour: ", value);
    noise.kind = ascii_lower(value);
    return {};
  }
  if (field == "EnvSource") return set_env_source(noise.envSource, value);
  return fail("unknown noise oscillator field: ", field);
}

// Ignores case but not spaces, matching the lower-casing without trimming that follows on success.
bool is_osc_mode(std::string_view v) {
  static constexpr std::string_view kModes[] = {"phase", "freq", "ring", "pw", "sync", "pdsq", "pdsaw", "pdpulse"};
  return std::any_of(std::begin(kModes), std::end(kModes), [&](std::string_view m) { return equals_ascii_nocase(v, m); });
}

json::Status set_osc_text(SynthParams& params, std::string_view name, const flat_name::Indexed& at,
                          std::string value) {
  // Has to come before the index check, which covers only the other oscillator numbers. osc9
  // becomes noise source 1 and osc10 noise source 2, so "osc9Kind" and "noise1Kind" set the same
  // field.
  if (at.index == 9 || at.index == 10) return set_noise_text(params, at.index - 8, at.field, std::move(value));
  if (auto s = flat_name::check_osc_index(params, at.index); !s) return s;
  OscDto& osc = params.oscs[static_cast<std::size_t>(at.index - 1)];
  if (at.field == "Mode") {
    if (!is_osc_mode(value)) return fail("unknown oscillator mode: ", value);
    osc.mode = ascii_lower(value);
    return {};
  }
  if (at.field == "Source") {
    osc.source = std::move(value);
    return {};
  }
  if (at.field == "WtName") {
    osc.wtName = std::move(value);
    return {};
  }
  if (at.field == "KsExcite") {
    // Lower-cased but not checked, like Source and WtName above, which are stored exactly as
    // given.
    osc.ksExcite = ascii_lower(value);
    return {};
  }
  if (at.field == "PitchMode") {
    if (!parse_pitch_mode(value)) return fail("unknown pitch mode: ", value);
    osc.pitchMode = ascii_lower(value);
    return {};
  }
  if (at.field == "EnvSource") return set_env_source(osc.envSource, value);
  return fail("unknown text parameter: ", name);
}

// A repeat count runs from 2 to 50, so "1" and "51" are refused. Trims and lower-cases before
// testing, as the setter does before storing.
bool is_env_loop(std::string_view v) {
  const std::string t = trimmed_lower(v);
  if (t == "off" || t == "inf") return true;
  const auto n = parse_small_unsigned(t);
  return n && *n >= 2 && *n <= 50;
}

// Both loop fields are stored trimmed and in lower case, so " INF " ends up as "inf" in envLoop.
json::Status set_env_text(SynthParams& params, const flat_name::Indexed& at, std::string value) {
  if (auto s = flat_name::check_env_index(params, at.index); !s) return s;
  EnvDto& env = params.envs[static_cast<std::size_t>(at.index - 1)];
  if (at.field == "EnvLoop") {
    if (!is_env_loop(value)) return fail("Env Loop must be off, inf or 2-50, not ", value);
    env.envLoop = trimmed_lower(value);
    return {};
  }
  if (at.field == "StageLoop") {
    if (!parse_env_stage_loop(value)) return fail("unknown stage loop: ", value);
    env.stageLoop = trimmed_lower(value);
    return {};
  }
  return fail("unknown ENV text field: ", at.field);
}

// ---- Exact names ----------------------------------------------------------------------------

std::optional<json::Status> set_exact_text(SynthParams& params, std::string_view name, std::string& value) {
  // The result has three outcomes: nullopt means the name is not known here, an error means the
  // name matched but the value was refused, and an empty status means it was stored. The caller
  // builds its "unknown text parameter" message only for nullopt.
  if (const auto sw = find_switch(params, name)) {
    // Lower-cased but not trimmed, so "ON" works and "on " is refused; the message shows the
    // lowered text.
    const std::string lowered = ascii_lower(value);
    const auto on = parse_on_off(lowered);
    if (!on) return fail("expected on or off, got ", lowered);
    *sw->field = *on;
    return json::Status{};
  }
  for (const WordRow& row : kWordRows) {
    if (row.name != name) continue;
    if (!row.accepts(value)) return fail(row.refusal, value);
    // Must precede store_word, which overwrites the old tuning word that the seeding reads and
    // also takes `value` away. Example: going from "just" to "custom" copies the table found for
    // "just" into tuningCents.
    if (name == "tuning") seed_custom_tuning(params, trimmed_lower(value));
    store_word(row.field(params), std::move(value), row.store);
    return json::Status{};
  }
  if (name == "fxReverbType") return set_reverb_type(params, value);
  if (name == "fxOrder") {
    // Has no refusal path: the text goes through the completion below, and the resulting list
    // replaces the old order.
    params.fx.order = complete_fx_order(value);
    return json::Status{};
  }
  if (name == "ampIrPath") {
    params.fx.ampIrPath = std::move(value);
    return json::Status{};
  }
  // The one numeric text here without a range: it is rounded and stored. The two delay note values
  // that follow are also limited to 0..23.
  if (name == "fxBbdStages") return set_number_text(params.fx.bbdStages, value, false, "BBD stages: expected a number, got ");
  if (name == "fxDelayLeftDiv")
    return set_number_text(params.fx.delayLeftDiv, value, true, "delay note value: expected a number, got ");
  if (name == "fxDelayRightDiv")
    return set_number_text(params.fx.delayRightDiv, value, true, "delay note value: expected a number, got ");
  return std::nullopt;
}

}  // namespace

std::vector<std::string> complete_fx_order(std::string_view text) {
  // The comma-separated pieces, completed as the instrument builder completes a patch's list.
  std::vector<std::string> pieces;
  // Runs at least once, so text without a comma gives one piece and empty text gives one empty
  // piece. A trailing comma adds an empty piece too, since substr at the very end of the text is
  // valid.
  for (std::size_t at = 0;;) {
    const std::size_t comma = text.find(',', at);
    pieces.emplace_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  std::vector<std::string> names;
  names.reserve(kFxSlotCount);
  // This call passes a list, so it picks the other overload, which returns effect kinds as
  // numbers. Turning these back into names means the result holds only words from kFxKindNames,
  // never the caller's pieces.
  for (const std::uint8_t kind : complete_fx_order(pieces)) names.emplace_back(kFxKindNames[kind]);
  return names;
}

// "lfo2Dest" splits into index 2 and field "Dest" and goes to the LFO setter. Once a prefix with
// digits matches, that setter's answer is final; a bad index or field does not fall through to the
// exact names. A name without digits after the prefix does go on to them. `value` is moved only in
// the branch that returns, so later branches still find it whole.
json::Status set_param_text(SynthParams& params, std::string_view name, std::string value) {
  if (const auto at = flat_name::split_indexed(name, "lfo")) return set_lfo_text(params, *at, std::move(value));
  if (const auto at = flat_name::split_indexed(name, "noise")) {
    // Checked here because set_noise_text indexes the list without a test of its own. A refused
    // index also returns before any padding happens.
    if (auto s = flat_name::check_noise_index(at->index); !s) return s;
    return set_noise_text(params, at->index, at->field, std::move(value));
  }
  if (const auto at = flat_name::split_indexed(name, "osc")) return set_osc_text(params, name, *at, std::move(value));
  if (const auto at = flat_name::split_indexed(name, "env")) return set_env_text(params, *at, std::move(value));
  if (auto s = set_exact_text(params, name, value)) return *s;
  return fail("unknown text parameter: ", name);
}

// Returns 1 for on, 0 for off and 2 when the name is unknown or not reported, so the result must
// not be used as a plain truth value: 2 would count as on.
std::uint8_t get_switch_param(const SynthParams& params, std::string_view name) {
  // Answered before the shared lookup, which has no entry for this name.
  if (name == "seqOn") return params.seq.enabled ? 1 : 0;
  const auto sw = find_switch(params, name);
  if (!sw || !sw->readable) return 2;
  return *sw->field ? 1 : 0;
}

}  // namespace moravox
