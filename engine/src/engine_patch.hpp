// The engine-ready form of a patch at one sample rate: every value already parsed, held to
// its range and laid out as the engine plays it. The instrument builder makes one from a
// parameter set (on a non-audio thread: it also fetches every shared table the engine will
// need, so the audio thread never has to); tests make one directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "soundfont/zonebank.hpp"

#include "sequencing/arp.hpp"
#include "fx/fx.hpp"
#include "wavetables/mip.hpp"
#include "modulation/modmatrix.hpp"
#include "modulation/modulation.hpp"
#include "fx/particle.hpp"
#include "soundfont/soundfont_preset.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/tuning.hpp"
#include "voice/voice.hpp"
#include "wavetables/wavetable.hpp"

namespace moravox {

inline constexpr std::size_t kOscCount = 8;
inline constexpr std::size_t kNoiseCount = 2;
inline constexpr std::size_t kEnvCount = 5;
inline constexpr std::size_t kLfoCount = 5;
inline constexpr std::size_t kSixOpOperators = 6;
inline constexpr std::size_t kMaxPatchRoutes = 32;
inline constexpr int kMaxVoices = 32;

// The wave position every built patch carries, for the patch and for every wavetable.
inline constexpr float kDefaultWavePosition = 127.5f;

// One operator of the six-operator source.
struct SixOpOperatorPatch {
  float ratio = 1.0f;    // 0.5..15
  float detune = 0.0f;   // cents
  float level = 0.8f;    // 0..1
  float attack = 0.002f;  // s
  float decay = 0.8f;    // s
  float sustain = 0.5f;  // 0..1
  float release = 0.8f;  // s
};

// One oscillator template.
struct OscPatch {
  OscSource kind = OscSource::Wave;
  // Wave selection: a built-in wave, or the oscillator's own wavetable when the handle is set.
  OscWave wave = OscWave::Sine;
  WavetableMipsHandle wavetable;
  float framePosition = kDefaultWavePosition;
  // Pitch: `pitchMode` says how `pitchValue` reads (semitone offset, ratio or Hz).
  std::uint8_t pitchMode = 0;  // PitchMode code
  float pitchValue = 0.0f;
  float keytrack = 1.0f;       // -2..2
  float phase = 0.0f;          // start phase, cycles
  float width = 0.5f;          // 0.02..0.98
  float feedback = 0.0f;       // 0..1
  float level = 0.0f;          // mix level 0..2
  float initialLevel = 128.0f;  // 0..128
  float envLevel = 0.0f;        // -128..128
  float velocity = 0.0f;        // -64..64
  float polyat = 0.0f;          // -64..64
  float pan = 0.0f;             // -1..1
  bool invert = false;
  bool on = true;
  std::uint8_t envSource = 0;   // EnvSource code
  FmMode mode = FmMode::Frequency;
  Envelope env{};
  // Super source.
  float superDetune = 0.5f;
  float superMix = 0.6f;
  // Pluck source.
  std::uint8_t ksExcite = 0;  // 0 guitar, 1 piano, 2 metal, 3 glass
  bool ksSub = false;
  float ksDamping = 0.3f;
  float ksBrightness = 0.5f;
  float ksDispersion = 0.3f;
  float ksDecay = 0.5f;
  // Six-operator source.
  std::uint8_t dx7Algorithm = 0;  // 0..31
  float dx7Feedback = 0.3f;       // 0..1
  std::array<SixOpOperatorPatch, kSixOpOperators> operators{};
  // Sample-zone source: the loaded SoundFont preset.
  SoundFontPresetHandle preset;
};

struct NoisePatch {
  float level = 0.0f;  // 0..1
  float pan = 0.5f;    // 0..1
  float initialLevel = 128.0f;
  float envLevel = 0.0f;
  float velocity = 0.0f;
  float polyat = 0.0f;
  std::uint8_t kind = 0;       // NoiseColor code
  std::uint8_t envSource = 0;  // EnvSource code
  bool invert = false;
  bool on = false;
  Envelope env{};
};

struct LfoPatch {
  std::array<float, Lfo::kMaxSteps> stepValues{};
  float rate = 4.0f;    // Hz
  float amount = 0.0f;  // direct destination depth
  float delay = 0.0f;   // 0..60 s
  float fadeIn = 0.0f;  // 0..600 s
  float phase = 0.0f;   // cycles, 0..1
  float level = 1.0f;   // 0..1
  float smooth = 0.0f;  // 0..0.999
  float steps = 8.0f;
  float quantize = 0.0f;
  float div = 10.0f;    // sync division index
  bool oneShot = false;
  bool semiLock = false;
  bool sync = false;
  bool midiTempo = false;
  std::uint8_t trigSync = 0;  // TrigSync code
  std::uint8_t dest = 0;      // LfoDest code
  std::uint8_t wave = 0;      // Lfo::Wave code
};

struct DFilterPatch {
  std::uint8_t kind = 14;  // FilterKind code, "lpStn12"
  bool post = false;       // drive after the filter
  float morphDrive = 0.0f;
  float cutoff = 128.0f;
  float reso = 0.0f;
  float level = 64.0f;
  float envAmt = 0.0f;
  float lfoAmt = 0.0f;
  float keytrack = 0.0f;
  bool bypass = false;
};

struct AFilterPatch {
  float preDrive = 16.0f;
  float cutoff = 128.0f;
  float reso = 0.0f;
  float envAmt = 0.0f;
  float lfoAmt = 0.0f;
  float keytrack = 100.0f;
  std::uint8_t model = 0;  // FilterModel code
  bool bypass = false;
};

struct VcaPatch {
  float oscsLevel = 128.0f;
  float vcaLevel = 128.0f;
  float initialLevel = 0.0f;
  float lfo3Amount = 0.0f;
  float velocityEnv = 64.0f;
  float polyat = 0.0f;
};

// The whole engine-ready patch. The defaults are those the builder gives a patch that sets
// nothing: one silent voice set-up with every section at its initial value.
struct EnginePatch {
  int voices = 8;                 // the engine takes 1..32
  float sampleRate = 44100.0f;
  bool randomise = true;          // set in every built patch
  // The engine plays this patch and no other (a player's slot, replaced whole when its patch
  // changes): it leaves out what only a later patch could use, the particle layer's capture
  // when the layer is silent here and the voice records beyond this patch's polyphony. Never
  // set on an engine that takes patch changes (one that does keeps at most these voices).
  bool fixedPatch = false;
  float level = 1.0f;             // patch level, 1 = unity
  float pan = 0.5f;
  float glide = 0.0f;             // s, 0..5
  float bendRange = 2.0f;         // semitones, 0..24
  float globalPitch = 0.0f;       // semitones, -24..24
  float pitchOffset = 0.0f;       // the second pitch offset, semitones
  bool mono = false;
  TuningTable tuning{};           // cents per scale degree
  std::uint8_t tuningRoot = 0;    // 0..11
  // Switched sections (0 when switched off).
  float modIndex = 1.0f;
  std::uint32_t algorithm = 1;
  float ringAmount = 0.0f;
  float analog = 0.0f;
  float wavePosition = kDefaultWavePosition;

  ControllerBlock controllers = default_controller_block();  // 0 everywhere, expression 1
  std::array<OscPatch, kOscCount> oscs = default_osc_templates();
  std::array<NoisePatch, kNoiseCount> noise{};
  std::array<Envelope, kEnvCount> envs{};
  std::array<LfoPatch, kLfoCount> lfos{};
  std::vector<ModRoute> mods;  // the built-in env1 -> level route first, at most 32
  DFilterPatch dfilter{};
  AFilterPatch afilter{};
  VcaPatch vca{};
  ParticlePatch particle{};
  ArpSettings arp{};
  SeqSettings seq{};
  FxParams fx{};

  // The band-limited tables for `sampleRate`, fetched by the builder ahead of the audio
  // thread. An engine given a patch without them fetches them itself at construction; a
  // patch applied to a running engine at another rate without them keeps the old tables.
  SharedMipTablesHandle mipTables;

  // Line storage for the effect units this patch switches on, made by the builder of the
  // command that applies it (fx_line_stock); a running engine moves in what its rack lacks
  // and hands the rest back with the previous patch. Empty in every other patch.
  std::vector<SampleBuffer> fx_lines;
  // Line storage for the pluck oscillator of every voice, made by the builder of the command
  // that applies a patch which switches that oscillator on (pluck_line_stock); an engine that
  // has none yet moves it in, and the rest goes back with the previous patch.
  PluckLineStock pluck_lines;
  // Likewise the zone voice storage of oscillators 1 to 3 of every voice, for a patch that
  // plays a sample zone there (zone_room_stock).
  ZoneRoomStock zone_rooms;

  // The per-position source kinds: 1-3 wave (or sample zone), 4-6 super, 7 pluck, 8 six-op.
  static std::array<OscPatch, kOscCount> default_osc_templates();
};

// The plain envelope record a built patch carries for a given set of times (settings
// only; the running state stays as voice start expects it).
Envelope make_envelope(float delay, float attack, float hold, float decay, float sustain, float release);

}  // namespace moravox
