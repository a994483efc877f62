/*
 * Turns route words into modulation routes, and compiles a table of routes into flat source and
 * sum slots that run_mod_matrix walks per sample. Words go through parse_mod_source_word and
 * parse_mod_dest_word into make_mod_route, which keeps family numbers counted from 0; only the
 * compile step holds those indexes to the slots that exist. compile_mod_matrix also fills the
 * static part of the value array and leaves the slots below kStatic to its caller.
 * recompile_mod_matrix skips the compile for an unchanged table, so its matrix, values and seen
 * table must stay together between calls. run_lfo_direct adds to the same sums as the routes.
 */
#include "modulation/modmatrix.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace moravox {

namespace {

// Decimal digits without sign or leading zero (a lone "0" is fine); no value otherwise or
// on overflow.
std::optional<std::uint64_t> parse_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  // One spelling per number: "env01" is refused, so it cannot stand for the same source as "env1".
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  // Checking the characters first leaves overflow as the one way from_chars can still fail: 2^64
  // and above come back with an error code.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// "<prefix><N><suffix>" with N in lo..hi: N, else no value.
std::optional<std::uint64_t> numbered(std::string_view word, std::string_view prefix,
                                      std::string_view suffix, std::uint64_t lo,
                                      std::uint64_t hi) {
  // Demands at least one character between prefix and suffix. It also stops the two from
  // overlapping in a short word and keeps the length subtraction below from wrapping. "osc10Ratio"
  // has 10 characters, less 3 and 5, which leaves the two digits "10".
  if (word.size() <= prefix.size() + suffix.size()) return std::nullopt;
  if (!word.starts_with(prefix) || !word.ends_with(suffix)) return std::nullopt;
  const std::string_view digits =
      word.substr(prefix.size(), word.size() - prefix.size() - suffix.size());
  const auto n = parse_number(digits);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

// The largest 64-bit value as upper bound, so the range test passes whatever number parse_number
// could hold.
constexpr std::uint64_t kAnyNumber = ~std::uint64_t{0};

struct PlainSource {
  std::string_view word;
  ModSource source;
};
// "voicemod+" and "mpey+" have to be here as whole words: the later branch for words ending in '+'
// knows only the lfo family.
constexpr std::array<PlainSource, 16> kPlainSources{{
    {"velocity", ModSource::Velocity},
    {"notenum", ModSource::NoteNum},
    {"keytrack", ModSource::Keytrack},
    {"polyat", ModSource::PolyAt},
    {"monoat", ModSource::MonoAt},
    {"modwheel", ModSource::ModWheel},
    {"pitchbend", ModSource::PitchBend},
    {"expr", ModSource::Expr},
    {"sus", ModSource::Sus},
    {"voicemod", ModSource::VoiceMod},
    {"voicemod+", ModSource::VoiceModUnipolar},
    {"mpex", ModSource::MpeX},
    {"mpey", ModSource::MpeY},
    {"mpey+", ModSource::MpeYUnipolar},
    {"seqmod", ModSource::SeqMod},
    {"constant", ModSource::Constant},
}};

struct PlainDest {
  std::string_view word;
  ModDest dest;
  std::uint64_t index;
};
// Several words share a target, such as "cutoff" and "dCutoff", or "noise1Level" and "osc9Level",
// so a route does not tell which word made it. The index is stored from 0 as it stands, with no
// subtraction afterwards.
constexpr std::array<PlainDest, 30> kPlainDests{{
    {"pitch", ModDest::Pitch, 0},
    {"noise1Level", ModDest::NoiseLevel, 0},
    {"noise2Level", ModDest::NoiseLevel, 1},
    {"ring", ModDest::Ring, 0},
    {"allOscInitial", ModDest::AllOscInitial, 0},
    {"allOscRatio", ModDest::AllOscRatio, 0},
    {"allOscLevel", ModDest::AllOscLevel, 0},
    {"cutoff", ModDest::Cutoff, 0},
    {"dCutoff", ModDest::Cutoff, 0},
    {"dReso", ModDest::DReso, 0},
    {"resonance", ModDest::DReso, 0},
    {"dMorph", ModDest::DMorph, 0},
    {"dDrive", ModDest::DDrive, 0},
    {"dEnvAmt", ModDest::DEnvAmt, 0},
    {"dLfoAmt", ModDest::DLfoAmt, 0},
    {"dLevel", ModDest::DLevel, 0},
    {"aCutoff", ModDest::ACutoff, 0},
    {"aReso", ModDest::AReso, 0},
    {"aPreDrive", ModDest::APreDrive, 0},
    {"aEnvAmt", ModDest::AEnvAmt, 0},
    {"aLfoAmt", ModDest::ALfoAmt, 0},
    {"vcaLevel", ModDest::VcaLevel, 0},
    {"vcaLfo3", ModDest::VcaLfo3, 0},
    {"level", ModDest::Level, 0},
    {"pan", ModDest::Pan, 0},
    {"scan", ModDest::Scan, 0},
    {"osc9Level", ModDest::NoiseLevel, 0},
    {"osc10Level", ModDest::NoiseLevel, 1},
    {"osc9Pan", ModDest::NoisePan, 0},
    {"osc10Pan", ModDest::NoisePan, 1},
}};

// A family of words made of prefix, number and suffix, with numbers from 1 to hi.
struct NumberedDest {
  std::string_view prefix;
  std::string_view suffix;
  ModDest dest;
  std::uint64_t hi;
};
// The order of the rows does not matter, because what lies between prefix and suffix must be
// digits only: "osc3EnvLevel" fits one row. Ratio, Feedback, Width and Detune accept 9 and 10 as
// well, but dest_slot holds their index to 7, so "osc10Ratio" ends in the same sum as "osc8Ratio".
constexpr std::array<NumberedDest, 9> kNumberedDests{{
    {"osc", "InitialLevel", ModDest::OscInitialLevel, 10},
    {"osc", "EnvLevel", ModDest::OscEnvLevel, 10},
    {"osc", "Ratio", ModDest::OscRatio, 10},
    {"osc", "Feedback", ModDest::OscFeedback, 10},
    {"osc", "Width", ModDest::OscWidth, 10},
    {"osc", "Detune", ModDest::OscDetune, 10},
    {"lfo", "Rate", ModDest::LfoRate, 5},
    {"lfo", "Level", ModDest::LfoLevel, 5},
    {"lfo", "Depth", ModDest::LfoDepth, 5},
}};

}  // namespace

std::optional<ModSource> parse_plain_mod_source(std::string_view word) {
  for (const PlainSource& p : kPlainSources) {
    if (word == p.word) return p.source;
  }
  return std::nullopt;
}

std::optional<ModSourceWord> parse_mod_source_word(std::string_view word) {
  if (const auto plain = parse_plain_mod_source(word)) return ModSourceWord{*plain, 0, 0};
  if (auto n = numbered(word, "oscenv", "", 1, 10)) {
    return ModSourceWord{ModSource::OscEnv, 0, *n - 1};
  }
  // Large numbers are accepted here and limited at compile time: "env9" gives index 8, which
  // compile_mod_matrix holds to 4, the fifth envelope.
  if (auto n = numbered(word, "env", "", 1, kAnyNumber)) {
    return ModSourceWord{ModSource::Env, 0, *n - 1};
  }
  // A word ending in '+' is settled in this branch: "lfo2+" gives LfoUnipolar with index 1, and
  // "env1+" gives no value.
  if (word.ends_with('+')) {
    if (auto n = numbered(word, "lfo", "+", 1, kAnyNumber)) {
      return ModSourceWord{ModSource::LfoUnipolar, 0, *n - 1};
    }
    return std::nullopt;
  }
  if (auto n = numbered(word, "lfo", "", 1, kAnyNumber)) {
    return ModSourceWord{ModSource::Lfo, 0, *n - 1};
  }
  // Controllers count from 0, so nothing is subtracted, and the number goes into the cc field
  // while the index stays 0. The bound of 127 makes the narrowing to 8 bits exact.
  if (auto n = numbered(word, "cc", "", 0, 127)) {
    return ModSourceWord{ModSource::Cc, static_cast<std::uint8_t>(*n), 0};
  }
  return std::nullopt;
}

std::optional<ModDestWord> parse_mod_dest_word(std::string_view word) {
  for (const PlainDest& p : kPlainDests) {
    if (word == p.word) return ModDestWord{p.dest, p.index};
  }
  for (const NumberedDest& d : kNumberedDests) {
    if (auto n = numbered(word, d.prefix, d.suffix, 1, d.hi)) {
      return ModDestWord{d.dest, *n - 1};
    }
  }
  return std::nullopt;
}

std::optional<ModRoute> make_mod_route(std::string_view source, std::string_view dest,
                                       float amount) {
  const auto s = parse_mod_source_word(source);
  const auto d = parse_mod_dest_word(dest);
  if (!s || !d) return std::nullopt;
  return ModRoute{d->dest, d->index, s->source, s->cc, s->index, amount};
}

float mod_static_source_value(const ModRoute& route, const ModStaticInputs& in) {
  // Without a controller array the controllers read as 0. With one, entries up to 132 are read, so
  // it must hold at least 133 values.
  const auto ctl = [&](std::size_t i) { return in.controllers ? in.controllers[i] : 0.0f; };
  switch (route.source) {
    case ModSource::Velocity: return in.velocity;
    case ModSource::NoteNum: return static_cast<float>(in.key) / 127.0f;
    // Zero at key 60 and 1 per 60 keys: key 0 gives -1, key 120 gives 1, and key 127 goes slightly
    // past 1.
    case ModSource::Keytrack: return (static_cast<float>(in.key) - 60.0f) / 60.0f;
    case ModSource::PolyAt: return in.poly_pressure;
    case ModSource::MonoAt: return ctl(132);
    case ModSource::ModWheel: return ctl(128);
    case ModSource::PitchBend: return ctl(129);
    case ModSource::Expr: return ctl(130);
    case ModSource::Sus: return ctl(131);
    case ModSource::VoiceMod: return in.voicemod;
    // Maps -1..1 onto 0..1; a voicemod of -0.5 gives 0.25.
    case ModSource::VoiceModUnipolar: return 0.5f * in.voicemod + 0.5f;
    case ModSource::MpeX: return in.mpe_bend;
    case ModSource::MpeY: return in.mpe_timbre;
    case ModSource::MpeYUnipolar: return in.mpe_timbre_unipolar;
    case ModSource::SeqMod: return in.seqmod;
    // The remainder keeps a cc number out of the entries from 128 up, which hold the wheel, bend
    // and pressure values: 130 reads entry 2.
    case ModSource::Cc: return ctl(route.cc % 128u);
    case ModSource::Constant: return 1.0f;
    default: return 0.0f;  // per-sample sources and unknown codes
  }
}

namespace {

// Takes the minimum in 64 bits before converting, so a huge index cannot wrap to a small one where
// size_t is narrower.
std::size_t clamp_index(std::uint64_t i, std::uint64_t last) {
  return static_cast<std::size_t>(std::min(i, last));
}

// The sum slot of a route's destination.
std::size_t dest_slot(const ModRoute& r) {
  using namespace mod_sum;
  // The index limits keep a route inside its own family, since the families lie next to each other
  // in the sums. With kRatio at 21 and kFeedback at 29, a ratio index of 9 would land on 30, the
  // second oscillator's feedback; held to 7 it lands on 28.
  switch (r.dest) {
    case ModDest::Pitch: return kPitch;
    case ModDest::OscInitialLevel: return kInitialLevel + clamp_index(r.dest_index, 9);
    case ModDest::OscEnvLevel: return kEnvLevel + clamp_index(r.dest_index, 9);
    case ModDest::OscRatio: return kRatio + clamp_index(r.dest_index, 7);
    case ModDest::OscFeedback: return kFeedback + clamp_index(r.dest_index, 7);
    case ModDest::OscWidth: return kWidth + clamp_index(r.dest_index, 7);
    case ModDest::OscDetune: return kDetune + clamp_index(r.dest_index, 7);
    case ModDest::NoiseLevel: return kNoiseLevel + (r.dest_index == 0 ? 0 : 1);
    case ModDest::NoisePan: return kNoisePan + (r.dest_index == 0 ? 0 : 1);
    case ModDest::Ring: return kRing;
    case ModDest::AllOscInitial: return kAllOscInitial;
    case ModDest::AllOscRatio: return kAllOscRatio;
    case ModDest::AllOscLevel: return kAllOscLevel;
    case ModDest::Cutoff: return kCutoff;
    case ModDest::DReso: return kDReso;
    case ModDest::DMorph: return kDMorph;
    case ModDest::DDrive: return kDDrive;
    case ModDest::DEnvAmt: return kDEnvAmt;
    case ModDest::DLfoAmt: return kDLfoAmt;
    case ModDest::DLevel: return kDLevel;
    case ModDest::ACutoff: return kACutoff;
    case ModDest::AReso: return kAReso;
    case ModDest::APreDrive: return kAPreDrive;
    case ModDest::AEnvAmt: return kAEnvAmt;
    case ModDest::ALfoAmt: return kALfoAmt;
    case ModDest::VcaLevel: return kVcaLevel;
    case ModDest::VcaLfo3: return kVcaLfo3;
    case ModDest::Level: return kLevel;
    case ModDest::Pan: return kPan;
    case ModDest::Scan: return kScan;
    case ModDest::LfoRate: return kLfoRate + clamp_index(r.dest_index, 4);
    case ModDest::LfoLevel: return kLfoLevel + clamp_index(r.dest_index, 4);
    case ModDest::LfoDepth: return kLfoDepth + clamp_index(r.dest_index, 4);
    // A real element of the sums, so the sample loop can write ignored routes without testing for
    // them.
    default: return kDiscard;  // codes 33, 34 and anything unknown
  }
}

}  // namespace

void compile_mod_matrix(const ModRouteTable& table, const ModStaticInputs& in,
                        CompiledMatrix& out, ModSourceValues& values) {
  // Entry r always belongs to route r. The limit keeps r inside the entries and kStatic + r inside
  // the value array.
  out.count = std::min(table.count, kMaxModRoutes);
  // The matrix is reused from one compile to the next, so stale flags would keep a modulator
  // marked as used after its last route is gone.
  out.lfo_depth_routed.fill(false);
  out.env_used.fill(false);
  out.lfo_used.fill(false);
  out.osc_env_used.fill(false);
  out.dst_used.fill(false);
  for (std::size_t r = 0; r < out.count; ++r) {
    const ModRoute& route = table.routes[r];
    CompiledMatrix::Entry& e = out.entries[r];
    const std::size_t dst = dest_slot(route);
    e.dst = static_cast<std::uint16_t>(dst);
    e.amount = route.amount;
    out.dst_used[dst] = true;
    // Set by the presence of the route, even when its amount is 0.
    if (route.dest == ModDest::LfoDepth) out.lfo_depth_routed[clamp_index(route.dest_index, 4)] = true;
    switch (route.source) {
      case ModSource::Env: {
        const std::size_t k = clamp_index(route.source_index, 4);
        out.env_used[k] = true;
        // Envelope 1 to the amplitude reads the plain envelope, the built-in route included.
        e.src = static_cast<std::uint16_t>(k == 0 && route.dest == ModDest::Level
                                               ? mod_src::kEnv1Plain
                                               : mod_src::kEnv + k);
        break;
      }
      case ModSource::Lfo: {
        const std::size_t k = clamp_index(route.source_index, 4);
        out.lfo_used[k] = true;
        e.src = static_cast<std::uint16_t>(mod_src::kLfo + k);
        break;
      }
      // The bipolar and unipolar forms come from the same LFO, so both mark the same lfo_used flag
      // and differ only in the slot they read.
      case ModSource::LfoUnipolar: {
        const std::size_t k = clamp_index(route.source_index, 4);
        out.lfo_used[k] = true;
        e.src = static_cast<std::uint16_t>(mod_src::kLfoUnipolar + k);
        break;
      }
      case ModSource::OscEnv: {
        const std::size_t k = clamp_index(route.source_index, 9);
        out.osc_env_used[k] = true;
        e.src = static_cast<std::uint16_t>(mod_src::kOscEnv + k);
        break;
      }
      default:
        // The slot belongs to the route, not the source: two routes from velocity hold the value
        // twice. An unknown source code also lands here and reads 0.
        e.src = static_cast<std::uint16_t>(mod_src::kStatic + r);
        values[mod_src::kStatic + r] = mod_static_source_value(route, in);
        break;
    }
  }
}

static_assert(std::is_trivially_copyable_v<ModRoute>, "routes are compared and copied as bytes");

bool recompile_mod_matrix(const ModRouteTable& table, const ModStaticInputs& in, CompiledMatrix& out,
                          ModSourceValues& values, ModRouteTable& seen) {
  // The routes compared as bytes: the same bytes are the same fields. (Padding between the
  // fields may differ between equal routes; that only costs a fresh compile.)
  const std::size_t count = std::min(table.count, kMaxModRoutes);
  // The byte comparison covers only the routes in use. It tells -0 from +0 in an amount, which
  // merely causes a compile. A match proves that the table equals `seen`, not that `out` was
  // compiled from it; the caller has to keep that pairing.
  const bool same = table.count == seen.count && out.count == count &&
                    std::memcmp(table.routes.data(), seen.routes.data(), count * sizeof(ModRoute)) == 0;
  if (!same) {
    compile_mod_matrix(table, in, out, values);
    // The count is kept unlimited because the test above compares it with table.count as given.
    // Stored as 32, a table claiming 40 would never match and would compile on every call.
    seen.count = table.count;
    std::memcpy(seen.routes.data(), table.routes.data(), count * sizeof(ModRoute));
    return false;
  }
  // The compiled entries hold; the static sources' values follow the voice.
  for (std::size_t r = 0; r < out.count; ++r) {
    // Only static entries have slots from kStatic up, and theirs is kStatic + r, so the per-sample
    // values below stay untouched.
    if (out.entries[r].src >= mod_src::kStatic) values[mod_src::kStatic + r] = mod_static_source_value(table.routes[r], in);
  }
  return true;
}

float run_lfo_direct(const CompiledLfoDirect& d, const std::array<float, 5>& lfo_values,
                     ModSums& sums) {
  float amp = 1.0f;
  for (std::size_t i = 0; i < d.count; ++i) {
    const CompiledLfoDirect::Entry& e = d.entries[i];
    const float v = e.amount * lfo_values[e.lfo];
    if (e.dest == LfoDest::Level) {
      // The limit keeps each factor within 0.02..1.98, so one LFO can neither silence nor invert
      // the amplitude. Several level LFOs multiply: contributions of 0.5 and -0.5 give 1.5 x 0.5 =
      // 0.75.
      amp *= 1.0f + std::clamp(v, -0.98f, 0.98f);
      continue;
    }
    const std::size_t slot = lfo_direct_sum_slot(e.dest);
    // These are the slots the routes write too, so a direct pitch LFO and a pitch route add up in
    // one sum. Destinations without a slot are skipped here instead of being written to kDiscard.
    if (slot != mod_sum::kDiscard) sums[slot] += v;
  }
  return amp;
}

}  // namespace moravox
