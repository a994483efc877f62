/*
 * Turns a stream of pseudo-random draws into synth voices, renders them offline to set their
 * loudness, and gathers them into tables with unique names. The stage functions take their draws
 * from a state passed by reference, so the order of calls decides the values. A table is drawn
 * serially, levelled on workers, then named serially. Levelling renders a note through the engine,
 * takes its peak in dB and turns the distance from a target into the final gain.
 */
#include "volumes/generated_voice.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>

#include "moravox_engine.hpp"
#include "json/utf8.hpp"
#include "params/patch_repair.hpp"
#include "patch/lfo.hpp"
#include "util/unicode_case.hpp"

namespace moravox {

namespace {

// The same start as the process-wide counter, so a levelling render sounds like the first
// note of a fresh process.
constexpr std::uint32_t kLevelVoiceDrawStart = 0x12345678u;
// Keeps the logarithm finite: a silent render reads as 20 × log10(0.000001) = -120 dB instead of
// minus infinity.
constexpr float kPeakFloor = 0.000001f;

template <std::size_t N>
const char* pick(const std::array<const char*, N>& words, std::uint64_t index) {
  return words[static_cast<std::size_t>(index % N)];
}

// A draw selects by position here and in the tables below, so reordering or resizing one changes
// the voices that existing seeds give.
constexpr std::array<const char*, 8> kDigitalKinds = {"lpLdr24", "lpLdr12", "lpFat24", "lpFat12",
                                                      "lpMs20",  "lpStn12", "lp3Ler",  "semLpBpHp"};
constexpr std::array<const char*, 4> kAnalogModels = {"mini", "sem", "acid", "arp"};
constexpr std::array<const char*, 3> kChorusModes = {"classic", "junoi", "ensemble"};
constexpr std::array<const char*, 3> kReverbTypes = {"plate", "hall", "room"};

}  // namespace

// ---- Draws -------------------------------------------------------------------------------

std::uint64_t next_draw(std::uint64_t& state) {
  // The generator works on a copy of the state; writing it back is what moves the caller's stream
  // on by one step.
  SplitMix64 g{state};
  const std::uint64_t z = g.next();
  state = g.state;
  return z;
}

// Gives steps of 1/10000 from 0 to 0.9999, never 1: z = 12345 leaves 2345 and becomes 0.2345.
float draw_unit(std::uint64_t z) { return static_cast<float>(z % 10000) / 10000.0f; }

float draw_span(float low, float high) { return high - low; }

// With low 30, high 100 and u 0.5 the result is 30 + 35 = 65; u = 0 gives low itself.
float draw_in(float low, float high, float u) {
  const float scaled = draw_span(low, high) * u;
  return low + scaled;
}

// Costs exactly one step of the stream whatever the bounds are, so changing a range leaves the
// later draws alone.
float draw_range(std::uint64_t& state, float low, float high) {
  return draw_in(low, high, draw_unit(next_draw(state)));
}

// ---- Stages ------------------------------------------------------------------------------

void set_voice_envelopes(SynthParams& params, float attack, float decay, float sustain, float release) {
  // Holds the settings both envelopes share; the copies below add their own times, sustain and
  // velocity amount.
  EnvDto base;
  base.envLoop = "off";
  base.stageLoop = "delayAttack";
  base.delay = 0.0f;
  base.hold = 0.0f;
  base.attackCurve = 0.0f;
  base.decayCurve = 0.0f;
  base.releaseCurve = 0.0f;
  base.quantize = 0.0f;
  base.level = 128.0f;
  base.velCurve = 0.0f;
  base.legato = false;
  base.reset = false;
  base.freerun = false;
  base.invert = false;

  EnvDto amp = base;
  amp.attack = attack;
  amp.decay = decay;
  amp.sustain = sustain;
  amp.release = release;
  amp.velEnv = 32.0f;

  EnvDto filter = base;
  // The filter envelope follows the amp's times within limits: an attack of 0.001 scales to 0.0006
  // and is raised to 0.001, a decay of 0.02 scales to 0.028 and is raised to 0.05. Sustain 0 lets
  // the filter movement die away while the note is held.
  filter.attack = std::max(0.6f * attack, 0.001f);
  filter.decay = std::max(1.4f * decay, 0.05f);
  filter.sustain = 0.0f;
  filter.release = std::min(release, 0.6f);
  filter.velEnv = 0.0f;

  // The entries are replaced, not added: `envs` must already hold two, since at() throws on a
  // missing index.
  params.envs.at(0) = std::move(amp);
  params.envs.at(1) = std::move(filter);
}

// Takes ten steps from `state`, numbered in the trailing comments. Inserting, dropping or swapping
// a draw shifts everything drawn afterwards from the same stream.
void voice_filter_stage(SynthParams& params, std::uint64_t& state, std::size_t k, float cutoff, float reso,
                        float env_amount) {
  DFilterDto& d = params.dfilter;
  // Eight kinds make the mask cover the table exactly; pick's own modulo then changes nothing.
  d.kind = pick(kDigitalKinds, next_draw(state) & 7);  // 1
  d.on = true;
  d.cutoff = std::clamp(cutoff, 20.0f, 120.0f);
  d.reso = std::clamp(reso, 0.0f, 60.0f);
  d.envAmt = env_amount;
  d.lfoAmt = 0.0f;
  d.level = 64.0f;
  d.keytrack = draw_range(state, 30.0f, 100.0f);   // 2
  d.morphDrive = draw_range(state, 0.0f, 30.0f);   // 3

  AFilterDto& a = params.afilter;
  a.model = pick(kAnalogModels, next_draw(state) & 3);  // 4
  a.on = true;
  a.preDrive = draw_range(state, 8.0f, 48.0f);    // 5
  a.cutoff = draw_range(state, 96.0f, 124.0f);    // 6
  a.reso = draw_range(state, 0.0f, 28.0f);        // 7
  a.envAmt = 0.0f;
  a.lfoAmt = 0.0f;
  a.keytrack = 100.0f;

  // Earlier routes are dropped first, so running the stage again does not pile up duplicates.
  params.mods.clear();
  params.mods.push_back(new_mod_dto("env2", "cutoff", env_amount));
  params.mods.push_back(new_mod_dto("pitchbend", "pitch", 1.0f));
  params.mods.push_back(new_mod_dto("polyat", "cutoff", 24.0f));

  LfoDto lfo = default_lfo();
  lfo.wave = "Sine";
  lfo.dest = "cutoff";
  lfo.rate = draw_range(state, 0.15f, 0.7f);     // 8
  lfo.amount = draw_range(state, 60.0f, 150.0f);  // 9
  lfo.fadeIn = draw_range(state, 0.4f, 1.2f);     // 10
  params.lfos.at(0) = std::move(lfo);

  // The flag changes at k = 60: 59 passes false, 60 passes true.
  add_modwheel_route(params, k >= 60, "cutoff");
}

// Consumes 15 steps without a delay and 18 with one, so whatever is drawn next from this state
// depends on that outcome.
void voice_effects_stage(SynthParams& params, std::uint64_t& state) {
  FxDto& fx = params.fx;
  // The chorus settings below are drawn even when the chorus stays off, which keeps the number of
  // steps up to the delay decision fixed.
  fx.chorusOn = draw_percent(next_draw(state)) < 70;             // 1
  fx.chorusMode = pick(kChorusModes, next_draw(state) % 3);      // 2
  fx.chorusDepth = draw_range(state, 30.0f, 70.0f);               // 3
  fx.chorusRate = draw_range(state, 0.2f, 1.2f);                  // 4
  fx.chorusMix = draw_range(state, 20.0f, 45.0f);                 // 5
  fx.reverbOn = true;
  fx.reverbType = pick(kReverbTypes, next_draw(state) % 3);      // 6
  fx.reverbTime = draw_range(state, 1.4f, 3.2f);                  // 7
  fx.reverbSize = draw_range(state, 72.0f, 96.0f);                // 8
  fx.reverbMix = draw_range(state, 18.0f, 34.0f);                 // 9
  fx.reverbPredelay = draw_range(state, 8.0f, 28.0f);             // 10
  fx.reverbDiffusion = draw_range(state, 60.0f, 78.0f);           // 11
  fx.reverbWidth = 100.0f;
  fx.reverbTone = draw_range(state, 45.0f, 75.0f);                // 12
  fx.reverbHiDamp = draw_range(state, 35.0f, 68.0f);              // 13
  fx.reverbLoDamp = draw_range(state, 20.0f, 40.0f);              // 14
  // A value of 32 still gets a delay, 33 does not. On this return the delay fields keep what the
  // caller had in them.
  if (draw_percent(next_draw(state)) > 32) return;               // 15
  fx.delayOn = true;
  fx.delayTime = draw_range(state, 0.22f, 0.44f);                 // 16
  fx.delayFeedback = draw_range(state, 20.0f, 45.0f);             // 17
  fx.delayMix = draw_range(state, 10.0f, 22.0f);                  // 18
  fx.delayPan = "bounce";
}

// ---- Workers -----------------------------------------------------------------------------

std::size_t volume_worker_count() {
  // The core count may be reported as 0 when unknown; 0 and 1 both give one worker. Otherwise one
  // core is left free, up to eight workers: 4 cores give 3, 16 give 8.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
}

// ---- Levelling ---------------------------------------------------------------------------

void render_offline_note(const SynthParams& params, const WavetableMap& wavetables, const OfflineNote& note,
                         const OfflineBlockSink& sink) {
  EnginePatch patch = build_instrument(params, wavetables, note.rate);
  // No clock-seeded start phases: the level must not depend on when or where it is taken.
  patch.randomise = false;
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(std::move(patch)));
  // Set before note_on, so that the note's own draws already start from the given value.
  engines.front()->use_own_voice_draws(note.draw_start);
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(note.mix_gain);
  stack.set_final_gain(params.finalGain);
  stack.set_limiter_bypassed(note.bypass_limiter);
  stack.set_trace(note.trace);
  // Fetched back from the stack because the local vector was moved into it.
  Engine& engine = *stack.engines().front();
  engine.note_on(note.key, note.velocity);

  // A block of 0 would give empty slices, and the loop below would never advance.
  const std::size_t block = std::max<std::size_t>(note.block, 1);
  std::vector<float> left(block, 0.0f);
  std::vector<float> right(block, 0.0f);
  const std::size_t total = note.held_frames + note.release_frames;
  for (std::size_t pos = 0; pos < total;) {
    // Relies on the cut below, which makes a slice end exactly at the release. With 100 held
    // frames and blocks of 64 the slices are 64 and 36, then the key goes up. With no release
    // frames the loop ends before any note-off.
    if (pos == note.held_frames) engine.note_off(note.key);
    std::size_t len = std::min(block, total - pos);
    if (pos < note.held_frames) len = std::min(len, note.held_frames - pos);
    const std::span<float> l(left.data(), len);
    const std::span<float> r(right.data(), len);
    stack.render(l, r);
    stack.drain_released();
    // Both spans view buffers that the next slice overwrites, so the sink must use or copy the
    // samples before it returns.
    sink(l, r);
    pos += len;
  }
  stack.set_trace(nullptr);
}

std::vector<float> render_voice_mono(const SynthParams& params, const WavetableMap& wavetables, float seconds) {
  const double wanted = static_cast<double>(seconds) * static_cast<double>(kVoiceLevelRate);
  OfflineNote note;
  note.draw_start = kLevelVoiceDrawStart;
  // Whole blocks until at least the wanted frames exist.
  if (wanted > 0.0) {
    // Rounds up, so 2.1 blocks become 3 and the result can be longer than asked. Zero, negative
    // and NaN lengths fail the test above and never reach the cast.
    const double blocks = std::ceil(wanted / static_cast<double>(kVoiceLevelBlock));
    note.held_frames = saturating_cast<std::size_t>(blocks) * kVoiceLevelBlock;
  }
  std::vector<float> mono;
  mono.reserve(note.held_frames);
  render_offline_note(params, wavetables, note, [&](std::span<const float> l, std::span<const float> r) {
    // Averaging keeps the level of a signal equal on both sides; opposite signals cancel out.
    for (std::size_t i = 0; i < l.size(); ++i) mono.push_back((l[i] + r[i]) * 0.5f);
  });
  return mono;
}

// Measures the peak of the mono mix, not of either side: 1.0 reads as 0 dB, 0.5 as about -6 dB.
float measure_voice_level(const SynthParams& params, const WavetableMap& wavetables, float seconds) {
  float peak = 0.0f;
  for (const float s : render_voice_mono(params, wavetables, seconds)) {
    const float m = std::fabs(s);
    if (m > peak) peak = m;  // NaN never compares greater
  }
  return 20.0f * std::log10(std::max(peak, kPeakFloor));
}

// The window reaches 0.3 s past the amp attack, within 1.1 to 1.8 s: an attack of 0.5 gives 1.1,
// 1.0 gives 1.3, 2.0 gives 1.8. NaN is tested separately because clamp would hand it back.
float voice_level_seconds(const SynthParams& params) {
  const float attack = params.envs.empty() ? 0.0f : params.envs.front().attack;
  const float seconds = attack + 0.3f;
  return std::isnan(seconds) ? 1.1f : std::clamp(seconds, 1.1f, 1.8f);
}

float levelled_final_gain(float peak_db, float current) {
  // Written as a negation so that a NaN peak also keeps the current gain, as does a peak within
  // the tolerance.
  if (!(std::fabs(peak_db - kVoiceLevelTargetDb) > kVoiceLevelToleranceDb)) return current;
  // A peak 6 dB below the target gives 10^(6/20), about 2.0. The clamp stops a nearly silent voice
  // from getting an enormous gain.
  const double gain = std::pow(10.0, (static_cast<double>(kVoiceLevelTargetDb) - peak_db) / 20.0);
  return static_cast<float>(std::clamp(gain, static_cast<double>(kVoiceGainMin), static_cast<double>(kVoiceGainMax)));
}

void level_voice(SynthParams& params, const VoiceLevelMeter& meter) {
  // The meter sees the parameters before the gain is replaced, so it must run first.
  const float peak = meter(params, voice_level_seconds(params));
  params.finalGain = levelled_final_gain(peak, params.finalGain);
}

void level_voice(SynthParams& params, const WavetableMap& wavetables) {
  level_voice(params, [&](const SynthParams& p, float seconds) { return measure_voice_level(p, wavetables, seconds); });
}

// ---- Tables ------------------------------------------------------------------------------

std::vector<GeneratedVoice> build_generated_table(
    std::size_t categories, std::size_t per_category, const std::function<std::uint64_t(std::size_t)>& seed_of,
    const std::function<GeneratedVoice(std::size_t, std::size_t, std::uint64_t&)>& draw_voice,
    const VoiceLevelMeter& meter) {
  std::vector<GeneratedVoice> voices;
  voices.reserve(categories * per_category);
  for (std::size_t f = 0; f < categories; ++f) {
    // Each category starts its own stream, so a change in how many draws one takes cannot alter
    // another.
    std::uint64_t state = seed_of(f);
    // Must stay serial and in order: each voice continues from the state its predecessor left.
    for (std::size_t k = 0; k < per_category; ++k) voices.push_back(draw_voice(f, k, state));
  }
  // Each task changes only its own voice, so the order of completion does not matter. The meter is
  // shared between the tasks and must tolerate concurrent calls.
  run_on_workers(voices.size(), [&](std::size_t i) { level_voice(voices[i].params, meter); });

  // Names are compared across all categories at once, in table order, so the earliest voice keeps
  // the plain name.
  std::vector<std::string> names;
  names.reserve(voices.size());
  for (GeneratedVoice& v : voices) names.push_back(std::move(v.name));
  make_names_unique(names);
  for (std::size_t i = 0; i < voices.size(); ++i) voices[i].name = std::move(names[i]);
  return voices;
}

WavetableMap build_generated_wavetable_map(std::size_t count, std::uint64_t first_id,
                                           const std::function<std::optional<Wavetable>(std::size_t)>& build) {
  // One slot per index lets the workers store results without sharing the map; a table that could
  // not be built leaves its slot null.
  std::vector<WavetableMipsHandle> built(count);
  run_on_workers(count, [&](std::size_t i) {
    if (auto table = build(i)) built[i] = std::make_shared<const WavetableMips>(build_wavetable_mips(*table));
  });
  WavetableMap map;
  for (std::size_t i = 0; i < count; ++i) {
    // Ids follow the index, not the number of successes: with first_id 100 and index 1 failed, the
    // map holds 100 and 102.
    if (built[i]) map.emplace(first_id + i, std::move(built[i]));
  }
  return map;
}

// ---- Names -------------------------------------------------------------------------------

namespace {

// Works on code points, not bytes, so letters outside ASCII change case too.
void append_title_piece(std::string& out, std::string_view piece) {
  const std::vector<std::uint32_t> cps = utf8_to_code_points(piece);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const std::uint32_t cp = cps[i];
    if (i == 0) {
      append_upper_case(out, cp);
    } else if (cp == 0x03A3) {  // capital sigma: the final form at the end of a word
      // Looks one code point either way: a sigma after a letter with none following becomes the
      // final form, otherwise the ordinary small one. The index i - 1 is valid because the first
      // code point took the branch above.
      const bool before_letter = i + 1 < cps.size() && unicode_is_cased_letter(cps[i + 1]);
      json::append_utf8(out, unicode_is_cased_letter(cps[i - 1]) && !before_letter ? 0x03C2 : 0x03C3);
    } else {
      append_lower_case(out, cp);
    }
  }
}

// Starts at II because the unsuffixed name counts as the first, and stops at XIII so that the
// plain numbers can go on from 14.
constexpr std::array<const char*, 12> kRomanSuffixes = {"II",  "III", "IV", "V",  "VI",  "VII",
                                                        "VIII", "IX", "X",  "XI", "XII", "XIII"};
constexpr std::uint64_t kFirstNumberSuffix = 14;

}  // namespace

// Only a space starts a new word, so "lo-fi pad" becomes "Lo-fi Pad". Repeated, leading and
// trailing spaces survive, since an empty piece adds nothing.
std::string title_case_words(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    append_title_piece(out, text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    out.push_back(' ');
    start = space + 1;
  }
  return out;
}

// Checks each name against the earlier results only: "Glow", "Glow", "Glow II" becomes "Glow",
// "Glow II", "Glow II II".
void make_names_unique(std::vector<std::string>& names) {
  std::unordered_set<std::string> taken;
  taken.reserve(names.size() * 2);
  for (std::string& name : names) {
    if (taken.insert(name).second) continue;
    std::string chosen;
    for (const char* suffix : kRomanSuffixes) {
      std::string candidate = name + " " + suffix;
      if (!taken.contains(candidate)) {
        chosen = std::move(candidate);
        break;
      }
    }
    // Runs only when every Roman suffix is taken, and ends because the set of taken names is
    // finite.
    for (std::uint64_t n = kFirstNumberSuffix; chosen.empty(); ++n) {
      std::array<char, 24> digits{};
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
      std::string candidate = name + " " + std::string(digits.data(), end);
      if (!taken.contains(candidate)) chosen = std::move(candidate);
    }
    // The new name is recorded before it is moved away, so later entries cannot receive it again.
    taken.insert(chosen);
    name = std::move(chosen);
  }
}

}  // namespace moravox
