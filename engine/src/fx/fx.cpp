#include "fx/fx.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace detail {

// White space that trimming removes from an effect name, as UTF-8: the characters with the
// Unicode White_Space property beyond ASCII (the ASCII ones are handled byte by byte).
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.front())) return 1;
  for (auto w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.back())) return 1;
  for (auto w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

std::string_view trim_space(std::string_view s) {
  while (std::size_t k = leading_space(s)) s.remove_prefix(k);
  while (std::size_t k = trailing_space(s)) s.remove_suffix(k);
  return s;
}

struct Alias {
  std::string_view word;
  std::string_view name;
};

constexpr std::array<Alias, 14> kFxAliases = {{
    {"rig", "amp"},
    {"guitar", "amp"},
    {"drum", "drumbox"},
    {"drums", "drumbox"},
    {"rhythm", "drumbox"},
    {"vovizozer", "drumbox"},
    {"drum_machine", "drumbox"},
    {"delay", "echo"},
    {"analog", "bbd"},
    {"bucket", "bbd"},
    {"bbddelay", "bbd"},
    {"bbd_delay", "bbd"},
    {"bucketbrigade", "bbd"},
    {"distortion", "dist"},
}};

// The longest name or alias; anything longer names no effect.
constexpr std::size_t kLongestFxWord = 13;

// Runs a per-sample unit (l, r in, l, r out) over a block: a unit whose interface works one
// frame at a time is wired into its slot with this.
template <typename Frame>
inline void for_each_frame(std::span<float> left, std::span<float> right, Frame&& frame) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) frame(left[i], right[i]);
}

inline DistortionSettings distortion_settings(const FxParams& p) {
  return {p.distDrive, p.distAsym, p.distCurve, p.distOutput, p.distMix};
}

inline LoFiSettings lofi_settings(const FxParams& p) {
  return {p.lofiBits, p.lofiRate, p.lofiTone, p.lofiMix};
}

inline EqualiserSettings equaliser_settings(const FxParams& p) {
  return {p.eqLowGain, p.eqLowFreq, p.eqP1Gain, p.eqP1Freq,   p.eqP1Q,
          p.eqP2Gain,  p.eqP2Freq,  p.eqP2Q,    p.eqP3Gain,   p.eqP3Freq,
          p.eqP3Q,     p.eqHighGain, p.eqHighFreq, p.eqMix};
}

inline PhaserSettings phaser_settings(const FxParams& p) {
  return {p.phaserRate, p.phaserDepth, p.phaserOffset, p.phaserFeedback, p.phaserStages, p.phaserMix};
}

inline TremoloSettings tremolo_settings(const FxParams& p) {
  return {p.tremoloRate, p.tremoloDepth, p.tremoloMix};
}

inline WahSettings wah_settings(const FxParams& p) {
  return {p.wahRate, p.wahDepth, p.wahCutoff, p.wahQ, p.wahMix, p.wahMode};
}

inline ChorusSettings chorus_settings(const FxParams& p) {
  return {p.chorusRate, p.chorusDepth, p.chorusOffset, p.chorusFeedback, p.chorusMix, p.chorusMode};
}

inline FlangerSettings flanger_settings(const FxParams& p) {
  return {p.flangerRate, p.flangerDepth, p.flangerOffset, p.flangerFeedback, p.flangerMix};
}

inline VibratoSettings vibrato_settings(const FxParams& p) {
  return {p.vibratoRate, p.vibratoDepth, p.vibratoMix};
}

inline RotarySettings rotary_settings(const FxParams& p) {
  return {p.rotarySpeed, p.rotaryCrossover, p.rotaryDepth, p.rotaryInertia,
          p.rotarySpread, p.rotaryMix, p.rotaryMode};
}

inline DrumBoxSettings drum_settings(const FxParams& p) {
  DrumBoxSettings d;
  d.drumboxVolume = p.drumboxVolume;
  d.drumboxTone = p.drumboxTone;
  d.drumboxDrift = p.drumboxDrift;
  d.drumTempo = p.drumTempo;
  d.drumboxButtons = p.drumboxButtons;
  d.drumboxEnabled = p.drumboxEnabled;
  d.drumboxMulti = p.drumboxMulti;
  d.drumboxVariation = p.drumboxVariation;
  d.drumboxMidiTempo = p.drumboxMidiTempo;
  d.drumboxMidiGm = p.drumboxMidiGm;
  return d;
}

// The sequencer strikes the voices at step boundaries and has each chunk between them
// rendered into the rack's drum buffers. While the box is switched off and has fallen silent
// (`quiet`), its chunks are not rendered: a silent box adds exact zeros, which the cleared
// buffers already hold. Its free-running noise and metal sources pause meanwhile; a strike
// wakes it.
struct QuietDrumSink {
  DrumBox& box;
  std::span<float> left;
  std::span<float> right;
  bool& quiet;
  void trigger(int voice, float velocity) {
    quiet = false;
    box.trigger(voice, velocity);
  }
  void render(std::size_t offset, std::size_t frames) {
    if (!quiet) box.render(left.subspan(offset, frames), right.subspan(offset, frames));
  }
};

// Hits outside a block only strike; the next block renders them.
struct DrumStrikeSink {
  DrumBox& box;
  void trigger(int voice, float velocity) { box.trigger(voice, velocity); }
  void render(std::size_t, std::size_t) {}
};

inline EchoSettings echo_settings(const FxParams& p) {
  EchoSettings e;
  e.delayTime = p.delayTime;
  e.delayFeedback = p.delayFeedback;
  e.delayWetTone = p.delayWetTone;
  e.delayFeedbackTone = p.delayFeedbackTone;
  e.delayTaps = p.delayTaps;
  e.delayMix = p.delayMix;
  e.delayPanSpeed = p.delayPanSpeed;
  e.delayLeftCount = p.delayLeftCount;
  e.delayRightCount = p.delayRightCount;
  e.effectTempo = p.effectTempo;
  e.delayLeftDiv = p.delayLeftDiv;
  e.delayRightDiv = p.delayRightDiv;
  e.delayPan = p.delayPan;
  e.delayFirst = p.delayFirst;
  e.delayOn = p.delayOn != 0;
  e.delayPattern = p.delayPattern != 0;
  e.delayPingPong = p.delayPingPong != 0;
  return e;
}

inline BbdSettings bbd_settings(const FxParams& p) {
  BbdSettings b;
  b.bbdTime = p.bbdTime;
  b.bbdStages = p.bbdStages;
  b.bbdFilter = p.bbdFilter;
  b.bbdFeedback = p.bbdFeedback;
  b.bbdMix = p.bbdMix;
  b.bbdModDepth = p.bbdModDepth;
  b.bbdModRate = p.bbdModRate;
  b.bbdOn = p.bbdOn != 0;
  b.bbdCompand = p.bbdCompand != 0;
  return b;
}

inline ReverbSettings reverb_settings(const FxParams& p) {
  ReverbSettings r;
  r.reverbOn = p.reverbOn != 0;
  r.reverbType = p.reverbType;
  r.reverbPredelay = p.reverbPredelay;
  r.reverbTime = p.reverbTime;
  r.reverbSize = p.reverbSize;
  r.reverbDiffusion = p.reverbDiffusion;
  r.reverbDensity = p.reverbDensity;
  r.reverbErLevel = p.reverbErLevel;
  r.reverbModDepth = p.reverbModDepth;
  r.reverbModRate = p.reverbModRate;
  r.reverbWidth = p.reverbWidth;
  r.reverbTone = p.reverbTone;
  r.reverbHiDamp = p.reverbHiDamp;
  r.reverbLoDamp = p.reverbLoDamp;
  r.reverbMix = p.reverbMix;
  r.reverbShimmerPitch = p.reverbShimmerPitch;
  r.reverbShimmerFat = p.reverbShimmerFat != 0;
  return r;
}

inline AmpParams amp_settings(const FxParams& p) {
  AmpParams a;
  a.ampDrive = p.ampDrive;
  a.ampPedalDrive = p.ampPedalDrive;
  a.ampPedalTone = p.ampPedalTone;
  a.ampPedalLevel = p.ampPedalLevel;
  a.ampBass = p.ampBass;
  a.ampMid = p.ampMid;
  a.ampTreble = p.ampTreble;
  a.ampPresence = p.ampPresence;
  a.ampDepth = p.ampDepth;
  a.ampMaster = p.ampMaster;
  a.ampSag = p.ampSag;
  a.ampSpeaker = p.ampSpeaker;
  a.ampGate = p.ampGate;
  a.ampOut = p.ampOut;
  a.model = p.ampModel;
  a.pedal = p.ampPedal;
  a.cabinet = p.ampCab;
  a.ampCascade = p.ampCascade != 0;
  return a;
}

}  // namespace detail

std::uint8_t fx_kind_from_name(std::string_view name) {
  const std::string_view trimmed = detail::trim_space(name);
  if (trimmed.empty() || trimmed.size() > detail::kLongestFxWord) return kFxKindNone;
  std::array<char, detail::kLongestFxWord> buf{};
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view word(buf.data(), trimmed.size());
  for (const auto& a : detail::kFxAliases) {
    if (word == a.word) {
      word = a.name;
      break;
    }
  }
  for (std::size_t k = 0; k < kFxSlotCount; ++k) {
    if (word == kFxKindNames[k]) return static_cast<std::uint8_t>(k);
  }
  return kFxKindNone;
}

FxRack::FxRack(float sample_rate)
    : sample_rate_(clamp_finite(sample_rate, kMinSampleRate, kMaxSampleRate)),
      lofi_(sample_rate_),
      equaliser_(sample_rate_),
      amp_(sample_rate_),
      reverb_(sample_rate_),
      drum_box_(sample_rate_),
      drum_seq_(sample_rate_),
      echo_(sample_rate_),
      bbd_(sample_rate_),
      chorus_(sample_rate_),
      flanger_(sample_rate_),
      rotary_(sample_rate_),
      vibrato_(sample_rate_),
      drum_left_(static_cast<std::size_t>(kMaxBlockFrames)),
      drum_right_(static_cast<std::size_t>(kMaxBlockFrames)) {
  chorus_.prepare(sample_rate_);
  flanger_.prepare(sample_rate_);
  phaser_.prepare(sample_rate_);
  rotary_.prepare(sample_rate_);
  tremolo_.prepare(sample_rate_);
  vibrato_.prepare(sample_rate_);
  wah_.prepare(sample_rate_);
}

void FxRack::set_modulation_phases(const std::array<float, 8>& p) {
  chorus_.set_start_phase(p[0]);
  flanger_.set_start_phase(p[1]);
  phaser_.set_start_phase(p[2]);
  tremolo_.set_start_phase(p[3]);
  vibrato_.set_start_phase(p[4]);
  wah_.set_start_phase(p[5]);
  rotary_.set_rotor_angles(p[6], p[7]);
}

void FxRack::drum_hit(int voice, float velocity) {
  drum_quiet_ = false;
  detail::DrumStrikeSink sink{drum_box_};
  drum_seq_.hit(sink, voice, velocity);
}

void FxRack::process(std::span<float> left, std::span<float> right, const FxParams& params) {
  const std::size_t n = std::min(left.size(), right.size());
  // Blocks longer than the scratch buffers run as consecutive blocks of at most
  // kMaxBlockFrames, so no block length makes the rack allocate.
  constexpr auto kChunk = static_cast<std::size_t>(kMaxBlockFrames);
  // An empty block still runs the drum box's block and the set-up, and changes no sample.
  std::size_t start = 0;
  do {
    const std::size_t len = std::min(kChunk, n - start);
    process_chunk(left.subspan(start, len), right.subspan(start, len), params);
    start += len;
  } while (start < n);
}

void FxRack::set_up_block(const FxParams& p) {
  // Same order every block; the echo and the bucket-brigade delay keep their previous block
  // values while they are switched off, every other unit takes its values regardless.
  // Both keep their previous block values while they are off.
  echo_.set_params(detail::echo_settings(p));
  bbd_.set_params(detail::bbd_settings(p));
  reverb_.prepare(detail::reverb_settings(p));
  equaliser_.set_params(detail::equaliser_settings(p));
  wah_.setup(detail::wah_settings(p));
  vibrato_.setup(detail::vibrato_settings(p));
  tremolo_.setup(detail::tremolo_settings(p));
  rotary_.setup(detail::rotary_settings(p));
  lofi_.set_params(detail::lofi_settings(p));
  amp_params_ = detail::amp_settings(p);
  distortion_.set_params(detail::distortion_settings(p));
  phaser_.setup(detail::phaser_settings(p));
  flanger_.setup(detail::flanger_settings(p));
  chorus_.setup(detail::chorus_settings(p));
}

void FxRack::process_chunk(std::span<float> left, std::span<float> right, const FxParams& p) {
  const std::size_t n = left.size();
  const auto drum = static_cast<std::uint8_t>(FxKind::Drumbox);
  if (std::find(p.order.begin(), p.order.end(), drum) != p.order.end()) {
    std::span<float> dl(drum_left_.data(), n);
    std::span<float> dr(drum_right_.data(), n);
    std::fill(dl.begin(), dl.end(), 0.0f);
    std::fill(dr.begin(), dr.end(), 0.0f);
    drum_box_.apply_settings(detail::drum_settings(p));
    // Switched on, the box always renders; switched off, it renders until a whole block of
    // it is silent, and then not until a strike or the switch wakes it.
    if (p.drumboxEnabled != 0) drum_quiet_ = false;
    detail::QuietDrumSink sink{drum_box_, dl, dr, drum_quiet_};
    drum_seq_.clock_block(p, n, sink);
    if (p.drumboxEnabled == 0 && !drum_quiet_) {
      // Only +0 is silence here: the slot adds the box's samples, and where the mix holds -0
      // a -0 from the box keeps it, the cleared buffer's +0 would not.
      const auto plus_zero = [](float x) { return std::bit_cast<std::uint32_t>(x) == 0u; };
      drum_quiet_ = std::all_of(dl.begin(), dl.end(), plus_zero) && std::all_of(dr.begin(), dr.end(), plus_zero);
    }
  }
  set_up_block(p);

  // A NaN or an infinity from a voice or a hostile patch enters the chain as silence, as
  // every unit takes one on its own, so no unit's memory ever takes in a non-finite sample.
  auto hold_entry = [](float x) { return std::isfinite(x) ? x : 0.0f; };
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = hold_entry(left[i]);
    right[i] = hold_entry(right[i]);
  }

  // Every unit is causal and keeps only its own state, so running the block through one slot
  // after another gives exactly the samples a walk over the slots for each sample would give,
  // with the kind looked at once per block instead of once per sample.
  for (std::uint8_t kind : p.order) run_slot(kind, left, right, p);
  if (after_slots_ != nullptr) after_slots_(left, right);

  // A NaN left by a unit goes out as silence, not as the -4 the clamp would make of it.
  auto hold4 = [](float x) { return std::isnan(x) ? 0.0f : std::min(4.0f, std::max(-4.0f, x)); };
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = hold4(left[i]);
    right[i] = hold4(right[i]);
  }
}

void FxRack::run_slot(std::uint8_t kind, std::span<float> left, std::span<float> right,
                      const FxParams& p) {
  switch (static_cast<FxKind>(kind)) {
    case FxKind::Chorus:
      if (p.chorusOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { chorus_.process(l, r); });
      }
      break;
    case FxKind::Flanger:
      if (p.flangerOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { flanger_.process(l, r); });
      }
      break;
    case FxKind::Phaser:
      if (p.phaserOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { phaser_.process(l, r); });
      }
      break;
    case FxKind::Dist:
      if (p.distOn != 0) distortion_.process(left, right);
      break;
    case FxKind::Amp:
      if (p.ampOn != 0) amp_.process(left.data(), right.data(), static_cast<int>(left.size()), amp_params_, p.ampMix);
      break;
    case FxKind::Lofi:
      if (p.lofiOn != 0) lofi_.process(left, right);
      break;
    case FxKind::Rotary:
      if (p.rotaryOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { rotary_.process(l, r); });
      }
      break;
    case FxKind::Tremolo:
      if (p.tremoloOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { tremolo_.process(l, r); });
      }
      break;
    case FxKind::Vibrato:
      if (p.vibratoOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { vibrato_.process(l, r); });
      }
      break;
    case FxKind::Wah:
      if (p.wahOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { wah_.process(l, r); });
      }
      break;
    case FxKind::Eq:
      if (p.eqOn != 0) equaliser_.process(left, right);
      break;
    case FxKind::Echo:
      if (p.delayOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { echo_.process(l, r); });
      }
      break;
    case FxKind::Bbd:
      if (p.bbdOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { bbd_.process(l, r); });
      }
      break;
    case FxKind::Reverb:
      if (p.reverbOn != 0) {
        detail::for_each_frame(left, right, [this](float& l, float& r) { reverb_.process(l, r); });
      }
      break;
    case FxKind::Drumbox:
      for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += drum_left_[i];
        right[i] += drum_right_[i];
      }
      break;
    default:
      break;  // not a kind: an empty slot
  }
}

}  // namespace moravox
