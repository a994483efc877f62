/*
 * Rewrites a stored effects object in place, and the object is the only state the steps share. The
 * old reverb model is translated first, the impulse-response effect second, and the old keys and
 * the "ir" slot are removed last, because the first two steps still read them. Both translations
 * read through `member` and its typed helpers, which report an absent or wrongly typed key as no
 * value, and write through `set_value`. A current key whose old source is missing keeps whatever
 * it held.
 */
#include "patch/legacy_fx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace moravox {
namespace {

using json::Json;

// Returns a pointer into the object, not a copy, so use it before that entry is replaced or
// erased. Null covers both an absent key and a value that is not an object.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto it = members.find(std::string(key));
  return it == members.end() ? nullptr : &it->second;
}

// An empty result keeps "not stored" apart from a stored 0, which lets callers choose their own
// default. Strings that look like numbers, such as "25", and booleans give no value.
std::optional<double> number_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Only the JSON value true counts as on.
bool is_true(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// Inserts the key when it is absent and replaces a value of any kind otherwise.
void set_value(Json& object, std::string_view key, Json value) {
  if (!object.is_object()) return;
  object.get_ref<Json::object_t&>()[std::string(key)] = std::move(value);
}

// Held to [lo, hi]; NaN stays NaN (and is then written as null).
double limit(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// The integer part of v held to 0..last, for the old models' table indices.
std::size_t table_index(double v, std::size_t last) {
  // Written as a negated test so that NaN, too, lands on index 0.
  if (!(v > 0.0)) return 0;
  // Must come before the cast: converting a double too large for the integer type is undefined.
  // With `last` 15, 20.0 gives 15 and 8.7 gives 8.
  if (v >= static_cast<double>(last)) return last;
  return static_cast<std::size_t>(v);
}

std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An empty string counts as blank as well, since the search then finds nothing.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Plain case-sensitive substring search, so text and parts must already share the same case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

// The reverb's high damping for a low-pass corner f in Hz: 48 at 12 kHz and above, 112 at
// 2 kHz and below, log-linear between (corners under 1 kHz count as 1 kHz).
double hi_damp_for_cutoff(double f) {
  // The floor of 1000 keeps the logarithm away from zero and negative corners. Worked example:
  // 6000 Hz gives log(2)/log(6), about 0.387, hence a damping of about 72.8.
  const double share = (std::log(12000.0) - std::log(std::max(f, 1000.0))) / std::log(6.0);
  return 64.0 * limit(share, 0.0, 1.0) + 48.0;
}

// ---- older reverb models

void migrate_l224(Json& fx) {
  // Only the type and the keys below change; `reverbOn` and `reverbMix` stay as stored, so a
  // reverb that was off remains off.
  set_value(fx, "reverbType", Json("lx224"));
  legacy_fx_copy_number(fx, "reverbL224Time", "reverbTime", 0.12, 90.0);
  legacy_fx_copy_number(fx, "reverbL224Size", "reverbSize", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL224Predelay", "reverbPredelay", 0.5, 250.0);
  legacy_fx_copy_number(fx, "reverbL224Diffusion", "reverbDiffusion", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL224Width", "reverbWidth", 0.0, 128.0);
  // Treble runs opposite to damping, so the scale is turned round: a treble of 100 becomes a
  // damping of 28, and 20 becomes 108.
  if (const auto treble = number_of(fx, "reverbL224Treble"))
    legacy_fx_set_number(fx, "reverbHiDamp", limit(128.0 - *treble, 0.0, 128.0));
}

void migrate_l480(Json& fx) {
  const std::string family = legacy_fx_text(fx, "reverbL480Family");
  // Also the result for an absent or unknown family.
  std::string_view type = "hall";
  if (family == "ambience") type = "chamber";
  else if (family == "plate") type = "plate";
  else if (family == "space") type = "lx224";
  else if (family == "room") type = "room";
  set_value(fx, "reverbType", Json(type));
  legacy_fx_copy_number(fx, "reverbL480Time", "reverbTime", 0.12, 90.0);
  legacy_fx_copy_number(fx, "reverbL480Size", "reverbSize", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480Diffusion", "reverbDiffusion", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480Motion", "reverbModDepth", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480Predelay", "reverbPredelay", 0.5, 250.0);
  legacy_fx_copy_number(fx, "reverbL480Er", "reverbErLevel", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480HiDamp", "reverbHiDamp", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480LoDamp", "reverbLoDamp", 0.0, 128.0);
  legacy_fx_copy_number(fx, "reverbL480Width", "reverbWidth", 0.0, 128.0);
}

// Sorts the old programs into three groups: real reverbs, which go through `legacy_rev7_reverb`;
// modulation and echo programs, which go through `legacy_reverb_to_effect` and leave the reverb
// off; and "reverbflange", which needs both. An absent or unknown mode becomes a hall.
void migrate_rev7(Json& fx) {
  const std::string mode = legacy_fx_text(fx, "reverbRev7Mode");
  // The old reverb's mix becomes the mix of the unit that replaces it; 25 stands in when none is
  // stored.
  const double mix = number_of(fx, "reverbMix").value_or(25.0);
  if (mode == "room" || mode == "gate" || mode == "early" || mode == "reverse") {
    legacy_rev7_reverb(fx, "room");
  } else if (mode == "plate" || mode == "spring") {
    legacy_rev7_reverb(fx, "plate");
  } else if (mode == "chorus") {
    legacy_reverb_to_effect(fx, "chorusOn", "chorusMix", mix);
  } else if (mode == "phaser") {
    legacy_reverb_to_effect(fx, "phaserOn", "phaserMix", mix);
  } else if (mode == "flanger") {
    legacy_reverb_to_effect(fx, "flangerOn", "flangerMix", mix);
  } else if (mode == "tremolo") {
    legacy_reverb_to_effect(fx, "tremoloOn", "tremoloMix", mix);
  } else if (mode == "ensemble") {
    // Read before the call below, which switches the unit on; afterwards it could not be told
    // whether the user's own chorus was already running and its mode must be kept.
    const bool was_on = is_true(fx, "chorusOn");
    legacy_reverb_to_effect(fx, "chorusOn", "chorusMix", mix);
    if (!was_on) set_value(fx, "chorusMode", Json("ensemble"));
  } else if (mode == "echo" || mode == "delay") {
    // Same order as for the chorus: a delay that was already on keeps its own time and feedback.
    const bool was_on = is_true(fx, "delayOn");
    legacy_reverb_to_effect(fx, "delayOn", "delayMix", mix);
    if (!was_on) {
      // The old value is in milliseconds and is divided down to seconds: 350 becomes 0.35, and
      // 5000 is held to 3.0.
      if (const auto ms = legacy_rev7_delay_a(fx))
        legacy_fx_set_number(fx, "delayTime", limit(*ms / 1000.0, 0.001, 3.0));
      legacy_fx_copy_number(fx, "reverbRev7Feedback", "delayFeedback", 0.0, 128.0);
    }
  } else if (mode == "reverbflange") {
    legacy_rev7_reverb(fx, "hall");
    // The flanger joins the hall reverb at a fixed mix of 40, unless it is already on, when its
    // settings stay untouched.
    if (!is_true(fx, "flangerOn")) {
      set_value(fx, "flangerOn", Json(true));
      legacy_fx_set_number(fx, "flangerMix", 40.0);
    }
  } else {
    legacy_rev7_reverb(fx, "hall");
  }
}

// Decay times of the "t246" programs by their 16 time steps.
constexpr std::array<double, 16> kT246TimesR = {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9,
                                                1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.5};
constexpr std::array<double, 16> kT246TimesE = {0.4, 0.6, 0.8, 1.0, 1.2, 1.5, 1.8, 2.0,
                                                2.2, 2.5, 2.8, 3.0, 3.3, 3.6, 4.0, 4.5};
constexpr std::array<double, 16> kT246TimesL = {2.0, 2.2, 2.6, 3.1, 3.6, 4.0, 4.5, 5.2,
                                                6.0, 6.9, 8.0, 10.0, 12.0, 15.0, 17.0, 20.0};
constexpr std::array<double, 16> kT246TimesM = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.3,
                                                1.5, 1.8, 2.2, 2.6, 3.0, 3.5, 4.0, 5.0};
// The "t246" low-pass settings, kHz.
constexpr std::array<double, 8> kT246LowpassKhz = {2, 3, 4, 5, 6, 8, 10, 12};
// The "n" (non-linear) program has one fixed time.
constexpr double kT246FixedTime = 0.6;
constexpr double kT246DefaultTimeStep = 8.0;

// Picks a reverb type and a time table by program, then looks the time up by step. Unknown or
// absent programs keep the starting choice, "room" with the R table.
void migrate_t246(Json& fx) {
  const std::string program = legacy_fx_text(fx, "reverbT246Program");
  std::string_view type = "room";
  const std::array<double, 16>* times = &kT246TimesR;
  if (program == "e") {
    type = "hall";
    times = &kT246TimesE;
  } else if (program == "l") {
    type = "lx224";
    times = &kT246TimesL;
  } else if (program == "m") {
    type = "hall";
    times = &kT246TimesM;
  } else if (program == "n") {
    // A null table marks the program without time steps; the type stays "room" and the stored step
    // is ignored.
    times = nullptr;
  }
  set_value(fx, "reverbType", Json(type));
  if (times == nullptr) {
    legacy_fx_set_number(fx, "reverbTime", kT246FixedTime);
  } else {
    const double step = number_of(fx, "reverbT246Rt").value_or(kT246DefaultTimeStep);
    legacy_fx_set_number(fx, "reverbTime", (*times)[table_index(step, times->size() - 1)]);
  }
  legacy_fx_copy_number(fx, "reverbT246Delay", "reverbPredelay", 0.5, 250.0);
  if (const auto lowpass = number_of(fx, "reverbT246Lowpass")) {
    // The stored value is an index, not a frequency: 0 means 2 kHz and gives a damping of 112, 7
    // means 12 kHz and gives 48.
    const double f = kT246LowpassKhz[table_index(*lowpass, kT246LowpassKhz.size() - 1)] * 1000.0;
    legacy_fx_set_number(fx, "reverbHiDamp", hi_damp_for_cutoff(f));
  }
  if (const auto width = number_of(fx, "reverbT246Width"))
    legacy_fx_set_number(fx, "reverbWidth", limit(0.96 * *width, 0.0, 128.0));
}

// None of the type words written by the four branches is itself an old model name, so a second run
// over a migrated object changes nothing here.
void migrate_reverb_model(Json& fx) {
  const std::string model = legacy_fx_text(fx, "reverbType");
  if (model == "l224") migrate_l224(fx);
  else if (model == "l480") migrate_l480(fx);
  else if (model == "rev7") migrate_rev7(fx);
  else if (model == "t246") migrate_t246(fx);
}

// ---- the impulse-response effect

struct IrRoom {
  std::string_view type;
  double time;
};

// `cabinet` tells which of the other two members holds the result; the one not chosen is left
// empty.
struct IrClass {
  bool cabinet;
  std::string_view cab;  // cabinet result
  IrRoom room;           // room result
};

// What an impulse response's name says it is; the first matching test decides.
IrClass classify_ir(std::string_view lower_name) {
  // The order of the tests matters, since names often match several. "1960 4x12" becomes "g12t75"
  // here before the "4x12" test is reached, "2x12 v30" becomes "closed212", and "plate room"
  // becomes a plate. The name must be lower-cased already, as all the parts are.
  if (contains_any(lower_name, {"g12t", "1960"})) return {true, "g12t75", {}};
  if (contains_any(lower_name, {"2x12", "212"})) return {true, "closed212", {}};
  if (contains_any(lower_name, {"cab", "4x12", "412", "v30", "greenback"})) return {true, "v30", {}};
  if (contains_any(lower_name, {"1x12", "112", "mesa", "marshall", "celestion", "sm57", " 57 ", "421"}))
    return {true, "v30", {}};
  if (contains_any(lower_name, {"spring", "plate"})) return {false, {}, {"plate", 2.0}};
  if (contains_any(lower_name, {"chamber"})) return {false, {}, {"chamber", 2.4}};
  if (contains_any(lower_name, {"room", "studio", "booth", "ambience", "foyer", "drum"}))
    return {false, {}, {"room", 1.2}};
  if (contains_any(lower_name,
                   {"cave", "canyon", "forest", "gateway", "space", "cathedral", "church", "tunnel", "reverse"}))
    return {false, {}, {"lx224", 4.5}};
  // A name that matches nothing is taken for a hall, not for a cabinet.
  return {false, {}, {"hall", 3.0}};
}

// The chain's names in stored order, skipping blank and non-string entries. The single `irName` is
// consulted only when the chain yields nothing.
std::vector<std::string> ir_names(const Json& fx) {
  std::vector<std::string> names;
  if (const Json* chain = member(fx, "irChain"); chain != nullptr && chain->is_array()) {
    for (const Json& e : *chain)
      if (e.is_string() && !is_blank(e.get_ref<const std::string&>())) names.push_back(e.get<std::string>());
  }
  if (names.empty()) {
    if (const Json* name = member(fx, "irName");
        name != nullptr && name->is_string() && !is_blank(name->get_ref<const std::string&>()))
      names.push_back(name->get<std::string>());
  }
  return names;
}

constexpr double kIrDefaultMix = 35.0;
// The old mix is scaled down and then held to the two bounds below: 100 gives 35, 20 gives 7 and
// is raised to 10, 200 gives 70 and is cut to 45.
constexpr double kIrMixShare = 0.35;
constexpr double kIrMinMix = 10.0;
constexpr double kIrMaxMix = 45.0;
constexpr double kIrWidthScale = 1.5;

// At most one cabinet and one room are taken from the names, the first of each kind. Settings the
// user already has win: a running reverb is not replaced, and a cabinet is filled in only for an
// amplifier that is on and has none.
void migrate_ir(Json& fx) {
  if (!is_true(fx, "irOn")) return;
  const std::vector<std::string> names = ir_names(fx);
  if (!names.empty()) {
    const auto ir_mix = number_of(fx, "irMix");
    const double mix = limit(ir_mix ? kIrMixShare * *ir_mix : kIrDefaultMix, kIrMinMix, kIrMaxMix);
    bool cabinet_seen = false;
    bool room_seen = false;
    for (const std::string& name : names) {
      const IrClass c = classify_ir(ascii_lower(name));
      if (c.cabinet) {
        // The flag is set even when the cabinet cannot be applied, so a later cabinet name never
        // takes the place of the first.
        if (cabinet_seen) continue;
        cabinet_seen = true;
        const std::string cab = legacy_fx_text(fx, "ampCab");
        if (is_true(fx, "ampOn") && (cab.empty() || cab == "off")) set_value(fx, "ampCab", Json(c.cab));
      } else {
        if (room_seen) continue;
        room_seen = true;
        // Sees the state left by `migrate_reverb_model`: an old reverb turned into a chorus or
        // delay is off by now, which frees the reverb for this room.
        if (is_true(fx, "reverbOn")) continue;
        set_value(fx, "reverbOn", Json(true));
        set_value(fx, "reverbType", Json(c.room.type));
        legacy_fx_set_number(fx, "reverbTime", c.room.time);
        legacy_fx_set_number(fx, "reverbMix", mix);
        legacy_fx_copy_number(fx, "irDelay", "reverbPredelay", 0.5, 250.0);
        if (const auto cut = number_of(fx, "irHighCut"))
          legacy_fx_set_number(fx, "reverbHiDamp", hi_damp_for_cutoff(*cut));
        // A width of 64 becomes 96; anything above about 85.3 ends at 128.
        if (const auto width = number_of(fx, "irWidth"))
          legacy_fx_set_number(fx, "reverbWidth", limit(kIrWidthScale * *width, 0.0, 128.0));
      }
    }
  }
  set_value(fx, "irOn", Json(false));
}

// ---- removing what the current settings no longer know

bool is_legacy_key(std::string_view key) {
  if (key.size() >= 10) {
    const std::string_view head = key.substr(0, 10);
    if (head == "reverbT246" || head == "reverbL224" || head == "reverbL480" || head == "reverbRev7") return true;
  }
  if (key == "reverbBits" || key == "reverbRate") return true;
  // The capital after "ir" is what marks an old key: "irMix" matches, while a key such as
  // "irregular" or a bare "ir" does not.
  return key.size() >= 3 && key[0] == 'i' && key[1] == 'r' && key[2] >= 'A' && key[2] <= 'Z';
}

void remove_legacy_keys(Json& fx) {
  auto& members = fx.get_ref<Json::object_t&>();
  for (auto it = members.begin(); it != members.end();) {
    // `erase` returns the next entry, so the loop advances only when nothing was removed; stepping
    // an erased iterator would be undefined.
    if (is_legacy_key(it->first)) it = members.erase(it);
    else ++it;
  }
}

void remove_ir_slot(Json& fx) {
  auto& members = fx.get_ref<Json::object_t&>();
  const auto it = members.find("order");
  if (it == members.end() || !it->second.is_array()) return;
  auto& items = it->second.get_ref<Json::array_t&>();
  // Drops each entry that is exactly "ir" and keeps the rest in their relative order, including
  // unknown names and non-string entries.
  std::erase_if(items, [](const Json& e) { return e.is_string() && e.get_ref<const std::string&>() == "ir"; });
}

}  // namespace

std::string legacy_fx_text(const json::Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return {};
  return ascii_lower(v->get_ref<const std::string&>());
}

void legacy_fx_set_number(json::Json& object, std::string_view key, double value) {
  set_value(object, key, std::isfinite(value) ? Json(value) : Json(nullptr));
}

void legacy_fx_copy_number(json::Json& object, std::string_view from, std::string_view to, double min,
                           double max) {
  // An infinite source is held to the nearer bound, so only NaN can end up as null.
  if (const auto v = number_of(object, from)) legacy_fx_set_number(object, to, limit(*v, min, max));
}

std::optional<double> legacy_rev7_delay_a(const json::Json& object) { return number_of(object, "reverbRev7DelayA"); }

// The reverb is switched off before the early return, so that happens whether or not the unit was
// already on. Callers needing the unit's earlier state must read it first.
void legacy_reverb_to_effect(json::Json& object, std::string_view on_key, std::string_view mix_key, double mix) {
  set_value(object, "reverbType", Json("room"));
  set_value(object, "reverbOn", Json(false));
  if (is_true(object, on_key)) return;
  set_value(object, on_key, Json(true));
  legacy_fx_set_number(object, mix_key, limit(mix, 0.0, 100.0));
}

void legacy_rev7_reverb(json::Json& object, std::string_view type_word) {
  set_value(object, "reverbType", Json(type_word));
  legacy_fx_copy_number(object, "reverbRev7Time", "reverbTime", 0.12, 90.0);
  legacy_fx_copy_number(object, "reverbRev7Size", "reverbSize", 0.0, 128.0);
  legacy_fx_copy_number(object, "reverbRev7Predelay", "reverbPredelay", 0.5, 250.0);
  legacy_fx_copy_number(object, "reverbRev7Diffusion", "reverbDiffusion", 0.0, 128.0);
  legacy_fx_copy_number(object, "reverbRev7Er", "reverbErLevel", 0.0, 128.0);
  legacy_fx_copy_number(object, "reverbRev7Width", "reverbWidth", 0.0, 128.0);
  // More high end means less damping: 0 gives 112, 50 gives 72 and 100 gives 32.
  if (const auto high = number_of(object, "reverbRev7High"))
    legacy_fx_set_number(object, "reverbHiDamp", limit(112.0 - 0.8 * limit(*high, 0.0, 100.0), 0.0, 128.0));
}

// The object check here is what lets the two removal steps take the member map without testing for
// themselves.
void migrate_legacy_fx(json::Json& value) {
  if (!value.is_object()) return;
  migrate_reverb_model(value);
  migrate_ir(value);
  remove_legacy_keys(value);
  remove_ir_slot(value);
}

}  // namespace moravox
