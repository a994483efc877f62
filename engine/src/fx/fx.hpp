// The effects rack: fifteen slots, one unit of each effect kind, run in the order the
// patch gives over every block an engine renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fx/amp.hpp"
#include "fx/bbd.hpp"
#include "drums/drumbox.hpp"
#include "drums/drumbox_seq.hpp"
#include "fx/echo.hpp"
#include "fx/distortion.hpp"
#include "fx/equaliser.hpp"
#include "fx/chorus.hpp"
#include "fx/flanger.hpp"
#include "fx/lofi.hpp"
#include "fx/phaser.hpp"
#include "fx/rotary.hpp"
#include "fx/tremolo.hpp"
#include "fx/vibrato.hpp"
#include "fx/sample_buffer.hpp"
#include "fx/wah.hpp"
#include "fx/vintage.hpp"

namespace moravox {

// One byte naming an effect kind; the values are the bytes of `FxParams::order`.
enum class FxKind : std::uint8_t {
  Chorus = 0,
  Flanger = 1,
  Phaser = 2,
  Dist = 3,
  Amp = 4,
  Lofi = 5,
  Rotary = 6,
  Tremolo = 7,
  Vibrato = 8,
  Wah = 9,
  Eq = 10,
  Echo = 11,
  Bbd = 12,
  Reverb = 13,
  Drumbox = 14,
};

inline constexpr std::size_t kFxSlotCount = 15;
// What `fx_kind_from_name` answers for a text that names no effect; never part of an order.
inline constexpr std::uint8_t kFxKindNone = 255;

// The program's word for each kind, indexed by the kind's byte.
inline constexpr std::array<std::string_view, kFxSlotCount> kFxKindNames = {
    "chorus", "flanger", "phaser", "dist", "amp",  "lofi", "rotary", "tremolo",
    "vibrato", "wah",    "eq",     "echo", "bbd", "reverb", "drumbox"};

// The default slot order; also the order in which the instrument builder appends kinds
// that a patch's order list leaves out.
inline constexpr std::array<std::uint8_t, kFxSlotCount> kDefaultFxOrder = {
    14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// The effect kind a text names (after trimming white space, ASCII case-insensitive, with
// the aliases "rig", "guitar", "drum", "delay", "analog", "distortion" and the like), or
// kFxKindNone.
std::uint8_t fx_kind_from_name(std::string_view name);

// The effect parameter block of an engine patch: read, never written, by the rack. Field
// names are the keys of the effect settings they come from; the instrument builder has
// already held every number to its range (the units hold them again). The defaults are
// those of a fresh patch's effect settings, every unit switched off.
struct FxParams {
  float chorusRate = 0.5f;
  float chorusDepth = 64.0f;
  float chorusOffset = 180.0f;
  float chorusFeedback = 0.0f;
  float chorusMix = 50.0f;
  float flangerRate = 0.25f;
  float flangerDepth = 72.0f;
  float flangerOffset = 90.0f;
  float flangerFeedback = 30.0f;
  float flangerMix = 50.0f;
  float phaserRate = 0.3f;
  float phaserDepth = 80.0f;
  float phaserOffset = 90.0f;
  float phaserFeedback = 30.0f;
  float phaserStages = 6.0f;
  float phaserMix = 50.0f;
  float distDrive = 32.0f;
  float distTone = 0.0f;  // carried for the settings and the page; the distortion ignores it
  float distAsym = 0.0f;
  float distCurve = 24.0f;
  float distOutput = 0.0f;
  float distMix = 100.0f;
  float lofiBits = 8.0f;
  float lofiRate = 11025.0f;
  float lofiTone = 6000.0f;
  float lofiMix = 100.0f;
  float delayTime = 0.35f;  // replaced each block by the synced time while delaySync is on
  float delayFeedback = 64.0f;
  float delayWetTone = 0.0f;
  float delayFeedbackTone = 64.0f;
  float delayTaps = 3.0f;
  float delayMix = 30.0f;
  float delayPanSpeed = 0.0f;
  float delayLeftCount = 1.0f;
  float delayRightCount = 1.0f;
  float effectTempo = 120.0f;  // beats per minute, set each block by the caller
  float bbdTime = 160.0f;
  float bbdStages = 4096.0f;  // copied unclamped; the bucket-brigade delay limits it
  float bbdFilter = 3000.0f;
  float bbdFeedback = 48.0f;
  float bbdMix = 30.0f;
  float bbdModDepth = 16.0f;
  float bbdModRate = 0.55f;
  float reverbPredelay = 20.0f;
  float reverbTime = 2.0f;
  float reverbSize = 64.0f;
  float reverbDiffusion = 64.0f;
  float reverbDensity = 64.0f;
  float reverbErLevel = 64.0f;
  float reverbModDepth = 32.0f;
  float reverbModRate = 0.6f;
  float reverbWidth = 96.0f;
  float reverbTone = 0.0f;
  float reverbHiDamp = 64.0f;
  float reverbLoDamp = 32.0f;
  float reverbMix = 25.0f;
  float reverbShimmerPitch = 12.0f;
  float rotarySpeed = 64.0f;
  float rotaryCrossover = 800.0f;
  float rotaryDepth = 64.0f;
  float rotaryInertia = 40.0f;
  float rotarySpread = 64.0f;
  float rotaryMix = 80.0f;
  float tremoloRate = 5.0f;
  float tremoloDepth = 64.0f;
  float tremoloMix = 100.0f;
  float vibratoRate = 5.0f;
  float vibratoDepth = 64.0f;
  float vibratoMix = 100.0f;
  // The equaliser's and the amplifier rig's defaults have their home with the units.
  float eqLowGain = kEqualiserDefaults.eqLowGain;
  float eqLowFreq = kEqualiserDefaults.eqLowFreq;
  float eqP1Gain = kEqualiserDefaults.eqP1Gain;
  float eqP1Freq = kEqualiserDefaults.eqP1Freq;
  float eqP1Q = kEqualiserDefaults.eqP1Q;
  float eqP2Gain = kEqualiserDefaults.eqP2Gain;
  float eqP2Freq = kEqualiserDefaults.eqP2Freq;
  float eqP2Q = kEqualiserDefaults.eqP2Q;
  float eqP3Gain = kEqualiserDefaults.eqP3Gain;
  float eqP3Freq = kEqualiserDefaults.eqP3Freq;
  float eqP3Q = kEqualiserDefaults.eqP3Q;
  float eqHighGain = kEqualiserDefaults.eqHighGain;
  float eqHighFreq = kEqualiserDefaults.eqHighFreq;
  float eqMix = kEqualiserDefaults.eqMix;
  float wahRate = 1.5f;
  float wahDepth = 0.8f;
  float wahCutoff = 1000.0f;
  float wahQ = 5.0f;
  float wahMix = 100.0f;
  float ampDrive = kAmpDefaults.ampDrive;
  float ampPedalDrive = kAmpDefaults.ampPedalDrive;
  float ampPedalTone = kAmpDefaults.ampPedalTone;
  float ampPedalLevel = kAmpDefaults.ampPedalLevel;
  float ampBass = kAmpDefaults.ampBass;
  float ampMid = kAmpDefaults.ampMid;
  float ampTreble = kAmpDefaults.ampTreble;
  float ampPresence = kAmpDefaults.ampPresence;
  float ampDepth = kAmpDefaults.ampDepth;
  float ampMaster = kAmpDefaults.ampMaster;
  float ampSag = kAmpDefaults.ampSag;
  float ampSpeaker = kAmpDefaults.ampSpeaker;
  float ampGate = kAmpDefaults.ampGate;
  float ampOut = kAmpDefaults.ampOut;
  float ampMix = 100.0f;
  float drumboxVolume = 1.0f;
  float drumboxTone = 0.5f;
  float drumboxDrift = 1.0f;
  float drumTempo = 0.0f;  // beats per minute for the drum box, set each block by the caller
  std::uint16_t drumboxButtons = 32;  // bit n = rhythm button n
  std::uint8_t drumboxEnabled = 0;
  std::uint8_t drumboxMulti = 0;
  std::uint8_t drumboxVariation = 0;
  std::uint8_t drumboxMidiTempo = 0;
  std::uint8_t drumboxMidiGm = 0;
  std::uint8_t delayDiv = 10;
  std::uint8_t delayLeftDiv = 10;
  std::uint8_t delayRightDiv = 10;
  std::array<std::uint8_t, kFxSlotCount> order = kDefaultFxOrder;  // slot 1 first
  std::uint8_t ampModel = kAmpDefaults.model;
  std::uint8_t ampPedal = kAmpDefaults.pedal;
  std::uint8_t ampCab = kAmpDefaults.cabinet;
  std::uint8_t reverbType = 1;  // "hall"
  std::uint8_t chorusMode = 0;  // "classic"
  std::uint8_t delayPan = 0;    // "off"
  std::uint8_t delayFirst = 0;  // "left"
  std::uint8_t chorusOn = 0;
  std::uint8_t flangerOn = 0;
  std::uint8_t phaserOn = 0;
  std::uint8_t distOn = 0;
  std::uint8_t lofiOn = 0;
  std::uint8_t delayOn = 0;
  std::uint8_t delaySync = 0;
  std::uint8_t delayMidiTempo = 0;
  std::uint8_t delayPattern = 0;
  std::uint8_t delayPingPong = 0;
  std::uint8_t bbdOn = 0;
  std::uint8_t bbdCompand = 1;
  std::uint8_t reverbOn = 0;
  std::uint8_t reverbShimmerFat = 0;
  std::uint8_t rotaryOn = 0;
  std::uint8_t rotaryMode = 0;  // "cabinet"
  std::uint8_t tremoloOn = 0;
  std::uint8_t vibratoOn = 0;
  std::uint8_t eqOn = 0;
  std::uint8_t wahOn = 0;
  std::uint8_t wahMode = 0;  // "auto"
  std::uint8_t ampOn = 0;
  std::uint8_t ampCascade = kAmpDefaults.ampCascade ? 1 : 0;
};

// The chain of fifteen effect units of one engine (or of the engine stack's master bus),
// built for one sample rate. Every buffer a unit needs is allocated here; processing a
// block allocates nothing.
class FxRack {
 public:
  // Racks are built for real audio rates; the rate is held to this range so that every
  // unit's design limits (0.45 and 0.49 of the rate above 20 Hz) hold.
  static constexpr float kMinSampleRate = 1000.0f;
  static constexpr float kMaxSampleRate = 1536000.0f;

  explicit FxRack(float sample_rate);
  // A rack whose line storage (echo, reverb, delay-line units) is built only for the units
  // `used` switches on; the others get theirs through take_lines or provision_lines once a
  // later patch switches them on. Every line built is resident at once (fx/rack_lines.cpp).
  FxRack(float sample_rate, const FxParams& used);
  // Whether every unit `used` switches on has its lines.
  bool has_lines_for(const FxParams& used);
  // Gives the units `used` switches on the lines they lack, from `stock` (made for this
  // rack's rate by fx_line_stock); allocates nothing. Answers has_lines_for(used).
  bool take_lines(const FxParams& used, std::span<SampleBuffer> stock) noexcept;
  // Builds the lines the units `used` switches on lack. Allocates: off the audio thread.
  void provision_lines(const FxParams& used);
  // Fresh resident buffers for every line this rack lacks for `used`, in walk order.
  std::vector<SampleBuffer> line_stock_for(const FxParams& used);

  // Processes min(left.size(), right.size()) frames in place; the rest of the longer buffer
  // is left alone. Every output sample is held to +-4.
  void process(std::span<float> left, std::span<float> right, const FxParams& params);

  float sample_rate() const { return sample_rate_; }
  // The rig receives the user cabinet between blocks.
  AmpRig& amp_rig() { return amp_; }
  // The drum box's transport, fill-ins and status; hits from keys and commands go through
  // drum_hit so the lamps light.
  DrumSequencer& drum_sequencer() { return drum_seq_; }
  const DrumSequencer& drum_sequencer() const { return drum_seq_; }
  void drum_hit(int voice, float velocity);
  // Start phases (turns) of the chorus, flanger, phaser, tremolo, vibrato and wah LFOs,
  // then the rotary's horn and drum angles (radians): a new engine of a randomised patch
  // starts its modulation effects at these instead of at zero.
  void set_modulation_phases(const std::array<float, 8>& phases);

  // A stage run after the last slot and before the output guard, for tests that need a unit
  // to leave a non-finite sample behind (no unit does that from finite input). Null: none.
  using AfterSlotsStage = void (*)(std::span<float> left, std::span<float> right);
  void set_after_slots_stage_for_test(AfterSlotsStage stage) { after_slots_ = stage; }

 private:
  FxRack(float sample_rate, const SampleBuffer::Deferred& deferred);
  template <typename F>
  void for_each_line(const FxParams& used, F&& f);
  void set_up_block(const FxParams& params);
  void run_slot(std::uint8_t kind, std::span<float> left, std::span<float> right,
                const FxParams& params);
  void process_chunk(std::span<float> left, std::span<float> right, const FxParams& params);

  float sample_rate_;
  Distortion distortion_;
  LoFi lofi_;
  Equaliser equaliser_;
  AmpRig amp_;
  Reverb reverb_;
  DrumBox drum_box_;
  DrumSequencer drum_seq_;
  Echo echo_;
  Bbd bbd_;
  Chorus chorus_;
  Flanger flanger_;
  Phaser phaser_;
  Rotary rotary_;
  Tremolo tremolo_;
  Vibrato vibrato_;
  Wah wah_;
  AmpParams amp_params_{};
  // The drum box renders a whole block into these before the slot walk; its slot adds them.
  // Only the length of the longest block played becomes resident.
  SampleBuffer drum_left_;
  SampleBuffer drum_right_;
  // The drum box is switched off and its last rendered block was silent: it is not rendered.
  bool drum_quiet_ = false;
  AfterSlotsStage after_slots_ = nullptr;
};

}  // namespace moravox
