#include "voice/voice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/dsp_common.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moravox {

FmMode parse_fm_mode(std::string_view word) {
  struct Entry {
    std::string_view word;
    FmMode mode;
  };
  static constexpr std::array<Entry, 7> kModes{{
      {"phase", FmMode::Phase},
      {"ring", FmMode::Ring},
      {"pw", FmMode::PulseWidth},
      {"sync", FmMode::Sync},
      {"pdsq", FmMode::PdSquare},
      {"pdsaw", FmMode::PdSaw},
      {"pdpulse", FmMode::PdPulse},
  }};
  for (const Entry& e : kModes) {
    if (equals_ascii_nocase(word, e.word)) return e.mode;
  }
  return FmMode::Frequency;
}

void Voice::release_note() {
  for (Envelope& e : envs) e.release_note();
  for (VoiceOsc& o : oscs) {
    o.env.release_note();
    switch (o.source.kind) {
      case OscSource::SixOp:
        o.source.six_op.key_held = false;
        for (Envelope& e : o.op_envs) e.release_note();
        break;
      case OscSource::SampleZone:
        if (!o.source.zones.released()) o.source.zones.release();
        break;
      default:
        break;
    }
  }
  for (VoiceNoise& nz : noises) nz.env.release_note();
  released = true;
}

void Voice::settle_smoothing() {
  smoothing.target[VoiceSmoothing::kDCutoff] = dfilter.cutoff;
  smoothing.target[VoiceSmoothing::kDReso] = dfilter.reso;
  smoothing.target[VoiceSmoothing::kACutoff] = afilter.cutoff;
  smoothing.target[VoiceSmoothing::kAReso] = afilter.reso;
  smoothing.target[VoiceSmoothing::kVcaLevel] = amp.vca_level;
  smoothing.target[VoiceSmoothing::kFmDepth] = fm_depth;
  smoothing.active = false;
}

void Voice::set_smoothing_targets(float d_cutoff, float d_reso, float a_cutoff, float a_reso,
                                  float vca_level, float fm_depth_target) {
  smoothing.target[VoiceSmoothing::kDCutoff] = d_cutoff;
  smoothing.target[VoiceSmoothing::kDReso] = d_reso;
  smoothing.target[VoiceSmoothing::kACutoff] = a_cutoff;
  smoothing.target[VoiceSmoothing::kAReso] = a_reso;
  smoothing.target[VoiceSmoothing::kVcaLevel] = vca_level;
  smoothing.target[VoiceSmoothing::kFmDepth] = fm_depth_target;
  smoothing.active = true;
}

namespace {

constexpr float kOneOver128 = 1.0f / 128.0f;
constexpr float kKeytrackScale = 1.0666667f;  // 128/120 of a step per semitone

// clamp_finite's rule (NaN gives lo) in a form the compiler turns into max/min instructions.
inline float clampf(float v, float lo, float hi) {
  const float t = v > lo ? v : lo;
  return t < hi ? t : hi;
}
inline float max0(float v) { return v > 0.0f ? v : 0.0f; }

// 20 * 1000^(c/128): the 0..128 cutoff scale in Hz.
inline float cutoff_hz(float c) { return 20.0f * std::pow(1000.0f, c / 128.0f); }

// One smoothing step of v towards its target; true while it moved without arriving.
inline bool smooth_step(float& v, float target, float k, float threshold) {
  const float diff = target - v;
  if (std::fabs(diff) <= threshold) {
    v = target;
    return false;
  }
  const float next = v + k * diff;
  if (next == v) {
    v = target;
    return false;
  }
  v = next;
  return true;
}

// One wrap into 0..1 per sample: -1 at or above 1, +1 below 0.
inline float wrap_once(float p) {
  if (p >= 1.0f) return p - 1.0f;
  if (p < 0.0f) return p + 1.0f;
  return p;
}

// The eight oscillators' phases and FM sums as two sets of four lanes, for the per-sample
// loop of the layouts whose modulators only add to phases or phase sums.
typedef float OscLanes __attribute__((vector_size(16)));
typedef std::int32_t OscLaneMask __attribute__((vector_size(16)));

inline OscLanes load_lanes(const float* p) {
  OscLanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store_lanes(float* p, OscLanes v) { __builtin_memcpy(p, &v, sizeof v); }

// wrap_once in each lane (a NaN stays as it is).
inline OscLanes wrap_once_lanes(OscLanes p) {
  const OscLanes down = p - 1.0f;
  const OscLanes up = p + 1.0f;
  const OscLanes low = p < 0.0f ? up : p;
  return p >= 1.0f ? down : low;
}

inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The stored sign of an FM value: +1 for positive and +0, -1 for a negative sign, NaN kept.
inline float fm_sign_of(float v) {
  if (v != v) return v;
  return std::signbit(v) ? -1.0f : 1.0f;
}

// The mixer's sums for one oscillator over a chunk (each sample's sum takes the oscillators
// in order; the buffers do not overlap, so the loops run in vector lanes).
inline void add_wave_mix(double* __restrict ml, double* __restrict mr, const float* __restrict w,
                         const float* __restrict mu, double mix_m, double gl, double gr, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    const double s = static_cast<double>(w[i] * mu[i]) * mix_m;
    ml[i] += s * gl;
    mr[i] += s * gr;
  }
}
inline void add_source_mix(double* __restrict ml, double* __restrict mr, const float* __restrict sl,
                           const float* __restrict sr, const float* __restrict lam, const float* __restrict mu,
                           double mix_m, double gl, double gr, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    ml[i] += static_cast<double>(sl[i] * lam[i] * mu[i]) * mix_m * gl;
    mr[i] += static_cast<double>(sr[i] * lam[i] * mu[i]) * mix_m * gr;
  }
}

typedef float PeakLanes __attribute__((vector_size(16)));

// The running peak `pk` (a value from 0 up) taken on over a chunk of a source's mono outputs,
// as pk = max(pk, |lam (l + r) / 2 x mu|) sample by sample. Every term is +0 or above and a
// NaN term leaves the running value as it is, so the result is the largest of pk and the
// terms that are numbers, whatever their order: four lanes keep partial peaks.
inline float source_chunk_peak(float pk, const float* lam, const float* sl, const float* sr, const float* mu,
                               std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (m >= 4) {
    const PeakLanes magnitude = reinterpret_cast<PeakLanes>(
        _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    PeakLanes p = {pk, pk, pk, pk};
    for (; i + 4 <= m; i += 4) {
      PeakLanes a, l, r, u;
      __builtin_memcpy(&a, lam + i, sizeof a);
      __builtin_memcpy(&l, sl + i, sizeof l);
      __builtin_memcpy(&r, sr + i, sizeof r);
      __builtin_memcpy(&u, mu + i, sizeof u);
      const PeakLanes mono_out = a * (l + r) / 2.0f;
      const PeakLanes t = reinterpret_cast<PeakLanes>(_mm_and_ps(mono_out * u, magnitude));
      p = _mm_max_ps(t, p);  // a NaN t keeps p
    }
    for (int k = 0; k < 4; ++k) pk = std::max(pk, p[k]);
  }
#endif
  for (; i < m; ++i) {
    const float mono_out = lam[i] * (sl[i] + sr[i]) / 2.0f;
    pk = std::max(pk, std::fabs(mono_out * mu[i]));
  }
  return pk;
}

// The running peak taken on over a chunk of a plain wave's mixer inputs w (its outputs, the
// ring factor being 1) as pk = max(pk, |w x mu|) sample by sample; the same in four lanes as
// source_chunk_peak.
inline float wave_chunk_peak(float pk, const float* w, const float* mu, std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (m >= 4) {
    const PeakLanes magnitude = reinterpret_cast<PeakLanes>(_mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    PeakLanes p = {pk, pk, pk, pk};
    for (; i + 4 <= m; i += 4) {
      PeakLanes a, u;
      __builtin_memcpy(&a, w + i, sizeof a);
      __builtin_memcpy(&u, mu + i, sizeof u);
      const PeakLanes t = reinterpret_cast<PeakLanes>(_mm_and_ps(a * u, magnitude));
      p = _mm_max_ps(t, p);  // a NaN t keeps p
    }
    for (int k = 0; k < 4; ++k) pk = std::max(pk, p[k]);
  }
#endif
  for (; i < m; ++i) pk = std::max(pk, std::fabs(w[i] * mu[i]));
  return pk;
}

// The square roots of p and 1 - p over a column of pans held to 0..1 (no negative root is
// taken, so the lane root gives the bits of the single one).
inline void pan_roots(const float* p, float* root_l, float* root_r, std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= m; i += 4) {
    __m128 v = _mm_loadu_ps(p + i);
    _mm_storeu_ps(root_l + i, _mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), v)));
    _mm_storeu_ps(root_r + i, _mm_sqrt_ps(v));
  }
#endif
  for (; i < m; ++i) {
    root_l[i] = std::sqrt(1.0f - p[i]);
    root_r[i] = std::sqrt(p[i]);
  }
}

// Constant columns for values nothing moves.
constexpr std::array<float, kVoiceChunk> kZeroColumn{};
constexpr std::array<float, kVoiceChunk> make_one_column() {
  std::array<float, kVoiceChunk> c{};
  for (float& x : c) x = 1.0f;
  return c;
}
constexpr std::array<float, kVoiceChunk> kOneColumn = make_one_column();

// The analog stage of a voice's chunk as a group driver may run it together with other
// voices' ones: the two records, the chunk's channels and settings, whether the stage is on,
// whether the voice was mono when the chunk began, and how many of the chunk's first samples
// it stayed mono for.
struct AnalogStage {
  AnalogFilter* left_filter;
  AnalogFilter* right_filter;
  float* xl;
  float* xr;
  const float* hz;
  const float* reso;
  const float* pre;
  const bool* on;
  const bool* mono_at_chunk;
  const std::size_t* split;
};

// The six-operator sources of a voice's chunk as a group driver may run them together with
// other voices' ones: each source's record, envelopes, frequency and output columns (the
// front stage fills the frequencies, the mix stage takes the outputs).
struct SixOpStage {
  const SixOpGroupItem* items;
  std::size_t count;
};

// The digital filter pair of a voice's chunk as a group driver may run it together with
// other voices' pairs: the records, the channel buffers and the setting columns, and the
// voice's switch and mono split as the mix stage leaves them.
struct DigitalStage {
  DigitalFilter* left_filter;
  DigitalFilter* right_filter;
  float* xl;
  float* xr;
  const float* hz;
  const float* reso;
  const float* morph;
  const float* drive;
  const float* level;
  const bool* on;
  const std::size_t* split;
};

template <typename Front, typename Sources, typename Mix, typename Digital, typename Analog, typename Output>
struct VoiceStages {
  Front& front;
  Sources& sources;
  Mix& mix;
  Digital& digital;
  Analog& analog;
  Output& output;
  std::size_t n_run;
  AnalogStage analog_stage;
  SixOpStage six_op_stage;
  DigitalStage digital_stage;
};

template <typename Stages>
void run_alone(Stages& s) {
  for (std::size_t base = 0; base < s.n_run; base += kVoiceChunk) {
    const std::size_t m = std::min(kVoiceChunk, s.n_run - base);
    s.front(base, m);
    s.sources(m);
    s.mix(m);
    s.digital(m);
    s.analog(m);
    s.output(base, m);
  }
}

// A voice's chunk stages behind plain function pointers, so that one group driver holds the
// stages of several voices and the render is instantiated once for every voice of a group.
struct ErasedStages {
  void* ctx;
  void (*front)(void*, std::size_t, std::size_t);
  void (*sources)(void*, std::size_t);
  void (*mix)(void*, std::size_t);
  void (*digital)(void*, std::size_t);
  void (*analog)(void*, std::size_t);
  void (*output)(void*, std::size_t, std::size_t);
  std::size_t n_run;
  AnalogStage analog_stage;
  SixOpStage six_op_stage;
  DigitalStage digital_stage;
};

template <typename Stages>
ErasedStages erase_stages(Stages& s) {
  return ErasedStages{
      &s,
      [](void* p, std::size_t base, std::size_t m) { static_cast<Stages*>(p)->front(base, m); },
      [](void* p, std::size_t m) { static_cast<Stages*>(p)->sources(m); },
      [](void* p, std::size_t m) { static_cast<Stages*>(p)->mix(m); },
      [](void* p, std::size_t m) { static_cast<Stages*>(p)->digital(m); },
      [](void* p, std::size_t m) { static_cast<Stages*>(p)->analog(m); },
      [](void* p, std::size_t base, std::size_t m) { static_cast<Stages*>(p)->output(base, m); },
      s.n_run,
      s.analog_stage,
      s.six_op_stage,
      s.digital_stage};
}

// A group of voices chunk by chunk, each voice's stages in their order; a voice whose run
// ends early (a fade) drops out after its last chunk. The six-operator sources of the
// voices that run the whole chunk share one group render (its sources of one layout run in
// vector lanes); a voice in a shorter chunk renders its own. The analog ladders of the voices that
// run the whole chunk through them (a stereo voice's two, a mono voice's one) share one
// group run; every other analog stage runs on its own. The voices only meet in the output
// buffers, and each chunk's outputs are added in the group's order, so each sample still
// receives the voices one after the other.
void run_group(const ErasedStages* st, std::size_t count) {
  std::size_t n_max = 0;
  for (std::size_t v = 0; v < count; ++v) n_max = std::max(n_max, st[v].n_run);
  for (std::size_t base = 0; base < n_max; base += kVoiceChunk) {
    const std::size_t m_full = std::min(kVoiceChunk, n_max - base);
    std::array<std::size_t, kVoiceGroupMax> m{};
    for (std::size_t v = 0; v < count; ++v) {
      m[v] = base < st[v].n_run ? std::min(kVoiceChunk, st[v].n_run - base) : 0;
    }
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) st[v].front(st[v].ctx, base, m[v]);
    }
    std::array<SixOpGroupItem, kVoiceGroupMax * kVoiceOscCount> six_op_items;
    std::size_t six_op_count = 0;
    for (std::size_t v = 0; v < count; ++v) {
      const SixOpStage& so = st[v].six_op_stage;
      if (!m[v] || so.count == 0) continue;
      if (m[v] == m_full) {
        for (std::size_t j = 0; j < so.count; ++j) six_op_items[six_op_count++] = so.items[j];
      } else {
        st[v].sources(st[v].ctx, m[v]);
      }
    }
    if (six_op_count) render_six_op_group(six_op_items.data(), six_op_count, m_full);
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) st[v].mix(st[v].ctx, m[v]);
    }
    // The digital pairs of the voices that are stereo over the whole chunk run together; a
    // voice that is mono for part of it, or runs a shorter chunk, filters on its own.
    std::array<DigitalFilter::PairRun, kVoiceGroupMax> pairs;
    std::size_t pair_count = 0;
    for (std::size_t v = 0; v < count; ++v) {
      if (!m[v]) continue;
      const DigitalStage& d = st[v].digital_stage;
      if (m[v] == m_full && *d.on && *d.split == 0) {
        pairs[pair_count++] = {d.left_filter, d.right_filter, d.xl, d.xr, d.hz, d.reso, d.morph, d.drive, d.level};
      } else {
        st[v].digital(st[v].ctx, m[v]);
      }
    }
    if (pair_count) DigitalFilter::process_block_pairs(pairs.data(), pair_count, m_full);
    std::array<AnalogFilter::LadderRun, 2 * kVoiceGroupMax> runs;
    std::size_t run_count = 0;
    std::array<bool, kVoiceGroupMax> mono_run{};
    for (std::size_t v = 0; v < count; ++v) {
      if (!m[v]) continue;
      const AnalogStage& a = st[v].analog_stage;
      bool taken = false;
      if (m[v] == m_full && *a.on && a.left_filter->model == AnalogFilter::kLadder) {
        if (!*a.mono_at_chunk && a.right_filter->model == AnalogFilter::kLadder) {
          runs[run_count++] = {a.left_filter, a.xl, a.hz, a.reso, a.pre};
          runs[run_count++] = {a.right_filter, a.xr, a.hz, a.reso, a.pre};
          taken = true;
        } else if (*a.mono_at_chunk && *a.split == m[v]) {
          runs[run_count++] = {a.left_filter, a.xl, a.hz, a.reso, a.pre};
          mono_run[v] = true;
          taken = true;
        }
      }
      if (!taken) st[v].analog(st[v].ctx, m[v]);
    }
    if (run_count) AnalogFilter::process_block_ladders(runs.data(), run_count, m_full);
    for (std::size_t v = 0; v < count; ++v) {
      if (mono_run[v]) std::copy(st[v].analog_stage.xl, st[v].analog_stage.xl + m[v], st[v].analog_stage.xr);
    }
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) st[v].output(st[v].ctx, base, m[v]);
    }
  }
}

// The voices of a group set up their blocks one inside the other: the first voice that
// reaches its chunk loop hands its stages on and sets up the next voices inside that call;
// the innermost level runs the group. A voice that renders nothing (no usable rate, an
// empty block) finishes at once and the next one takes its place.
struct GroupNest {
  Voice* const* voices;
  std::size_t count;
  float* left;
  float* right;
  std::size_t n;
  float level;
  std::array<ErasedStages, kVoiceGroupMax> stages;
  std::size_t ready = 0;
};

void nest_group(GroupNest& g, std::size_t next);

struct GroupDrive {
  GroupNest* group;
  std::size_t next;
  bool* reached;
  template <typename Stages>
  void operator()(Stages& s) const {
    *reached = true;
    group->stages[group->ready++] = erase_stages(s);
    nest_group(*group, next);
  }
};

}  // namespace

template <typename Drive>
void Voice::render_block(float* __restrict left, float* __restrict right, std::size_t n, float block_level,
                         Drive&& run_chunks) {
  if (!(block_level >= 0.0f)) block_level = 0.0f;  // the engine floors it at 0; NaN too
  // A voice without a usable rate renders nothing (its meters still fall).
  if (!(sample_rate > 0.0f) || !std::isfinite(sample_rate)) n = 0;

  // One counted reference to the shared tables for the length of the block.
  const SharedMipTablesHandle tables_ref = tables;
  const SharedMipTables* mt = tables_ref.get();

  // ---- Block set-up ----------------------------------------------------------------------
  ModSourceValues src{};
  CompiledMatrix matrix;
  const ModStaticInputs static_inputs{velocity, key, poly_pressure, controllers.data(),
                                      voicemod, mpe_bend, mpe_timbre, mpe_timbre_unipolar,
                                      seqmod};
  compile_mod_matrix(routes, static_inputs, matrix, src);

  CompiledLfoDirect direct;
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    if (lfo_dest[k] != LfoDest::Off && lfo_amount[k] != 0.0f &&
        static_cast<std::uint8_t>(lfo_dest[k]) < kLfoDestCount) {
      direct.entries[direct.count++] = {static_cast<std::uint8_t>(k), lfo_dest[k], lfo_amount[k]};
    }
  }

  // Which modulators must be computed this block.
  std::array<bool, kVoiceEnvCount> env_needed = matrix.env_used;
  env_needed[0] = true;
  std::array<bool, kVoiceLfoCount> lfo_needed = matrix.lfo_used;
  for (std::size_t i = 0; i < direct.count; ++i) lfo_needed[direct.entries[i].lfo] = true;
  if (dfilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kDLfoAmt]) lfo_needed[0] = true;
  if (afilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kALfoAmt]) lfo_needed[1] = true;
  if (afilter.env_amt != 0.0f || matrix.dst_used[mod_sum::kAEnvAmt]) env_needed[1] = true;
  if (amp.lfo3_amount != 0.0f || matrix.dst_used[mod_sum::kVcaLfo3]) lfo_needed[2] = true;
  std::array<bool, kVoiceMeterCount> own_env_needed = matrix.osc_env_used;
  const auto mark_env_source = [&](EnvSource s, std::size_t own) {
    switch (s) {
      case EnvSource::Self: own_env_needed[own] = true; break;
      case EnvSource::Env2: env_needed[1] = true; break;
      case EnvSource::Env3: env_needed[2] = true; break;
      default: break;
    }
  };
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (oscs[o].on) mark_env_source(oscs[o].env_source, o);
  }
  for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
    if (noises[k].on) mark_env_source(noises[k].env_source, kVoiceOscCount + k);
  }

  // Drive follower coefficient (30 ms).
  const float drive_coeff = 1.0f - std::exp(-1.0f / (0.03f * sample_rate));

  // Patch level: the first block takes it at once, later changes glide.
  float& level_target = smoothing.target[VoiceSmoothing::kPatchLevel];
  if (level_target != level_target) patch_level = block_level;
  if (block_level != level_target) {
    level_target = block_level;
    smoothing.active = true;
  }

  std::array<float, kVoiceMeterCount> peaks{};

  if (n > 0) {
    // Block constants.
    const float pp = poly_pressure;
    const float vel = velocity;
    std::array<float, kVoiceOscCount> osc_vp{};
    std::array<float, kVoiceOscCount> osc_gain_l{};
    std::array<float, kVoiceOscCount> osc_gain_r{};
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      const VoiceOsc& os = oscs[o];
      osc_vp[o] = max0(1.0f + os.polyat / 64.0f * pp) *
                  max0(1.0f + os.velocity / 64.0f * (vel - 1.0f));
      if (os.source.kind == OscSource::SampleZone) {
        const float q = clampf(os.pan, -1.0f, 1.0f);
        const float a = (q + 1.0f) * static_cast<float>(kPi) / 4.0f;
        osc_gain_r[o] = std::sqrt(2.0f) * std::sin(a);
        osc_gain_l[o] = std::sqrt(2.0f) * std::cos(a);
      } else if (os.source.kind == OscSource::Wave) {
        const float q = clampf(os.pan, -1.0f, 1.0f);  // the record holds -1..1 already
        osc_gain_r[o] = std::sqrt((1.0f + q) / 2.0f);
        osc_gain_l[o] = std::sqrt((1.0f - q) / 2.0f);
      } else {
        osc_gain_r[o] = 1.0f;
        osc_gain_l[o] = 1.0f;
      }
    }
    // Super waves: channel gains of the mix and, unless routes move it, the detune spread.
    std::array<SuperVoiceGains, kVoiceOscCount> super_gains{};
    std::array<float, kVoiceOscCount> super_spread{};
    std::array<bool, kVoiceOscCount> super_detune_moves{};
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      if (oscs[o].source.kind != OscSource::Super) continue;
      const SuperSourceState& ss = oscs[o].source.super_source;
      super_gains[o] = super_voice_gains(ss.mix);
      super_detune_moves[o] = matrix.dst_used[mod_sum::kDetune + o];
      super_spread[o] = super_detune_spread(clampf(ss.detune, 0.0f, 1.0f));
    }
    std::array<float, kVoiceNoiseCount> noise_pat{};
    std::array<float, kVoiceNoiseCount> noise_vel{};
    std::array<float, kVoiceNoiseCount> noise_gain{};
    for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
      noise_pat[k] = max0(1.0f + noises[k].polyat / 64.0f * pp);
      noise_vel[k] = max0(1.0f + noises[k].velocity / 64.0f * (vel - 1.0f));
      noise_gain[k] = noise_color_gain(noises[k].kind);
    }
    const double mix_m = static_cast<double>(max0(amp.oscs_level / 128.0f));
    const float amp_vel = max0(1.0f + (vel - 1.0f) * clampf(amp.velocity_env / 64.0f, -1.0f, 1.0f));
    const float amp_pat = max0(1.0f + amp.polyat / 64.0f * pp);
    const float amp_init = max0(amp.initial_level / 128.0f);
    const float key_f = static_cast<float>(key);
    const float d_key = (key_f - 36.0f) * (dfilter.keytrack / 100.0f) * kKeytrackScale;
    const float a_key = (key_f - 36.0f) * (afilter.keytrack / 100.0f) * kKeytrackScale;
    const bool d_kind_drives = dfilter.kind >= 2 && dfilter.kind <= 16;
    const float ring_step = std::exp2((ring_note - 69.0f) / 12.0f);
    const float drive_gain = 3.0f * drive + 1.0f;
    const float analog_hi = 0.49f * sample_rate;

    // The FM section of this layout: wave-source modulators in processing order, the last
    // pulse-width modulator, and the pulse carriers it reaches.
    std::array<std::uint8_t, kVoiceOscCount> fm_mods{};
    std::size_t fm_mod_count = 0;
    int pw_mod = -1;
    for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
      const std::size_t m = layout.order[j] & 7u;
      if (layout.carriers[m] || oscs[m].source.kind != OscSource::Wave) continue;
      fm_mods[fm_mod_count++] = static_cast<std::uint8_t>(m);
      if (oscs[m].fm_mode == FmMode::PulseWidth) pw_mod = static_cast<int>(m);
    }
    // The oscillators each modulator feeds, in ascending order.
    std::array<std::array<std::uint8_t, kVoiceOscCount>, kVoiceOscCount> fm_links{};
    std::array<std::size_t, kVoiceOscCount> fm_link_count{};
    for (std::size_t j = 0; j < fm_mod_count; ++j) {
      for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
        if (layout.links[fm_mods[j]][c]) fm_links[j][fm_link_count[j]++] = static_cast<std::uint8_t>(c);
      }
    }
    std::array<std::uint8_t, kVoiceOscCount> pw_carriers{};
    std::size_t pw_carrier_count = 0;
    if (pw_mod >= 0) {
      for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
        const VoiceOsc& os = oscs[c];
        if (layout.carriers[c] && os.on && os.source.kind == OscSource::Wave && os.wave == OscWave::Pulse &&
            !os.wavetable) {
          pw_carriers[pw_carrier_count++] = static_cast<std::uint8_t>(c);
        }
      }
    }
    std::array<float, kVoiceOscCount> share{};
    for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
      share[c] = layout.modulator_counts[c] >= 2 ? 1.0f / static_cast<float>(layout.modulator_counts[c])
                                                 : 1.0f;
    }

    // The analog model is a block constant: a new one clears the filter state.
    afilters[0].set_model(afilter.model);
    if (!mono) afilters[1].set_model(afilter.model);

    float d_cut_prev = std::numeric_limits<float>::quiet_NaN();
    float d_cut_hz = 0.0f;
    float a_cut_prev = std::numeric_limits<float>::quiet_NaN();
    float a_cut_hz = 0.0f;

    // The sums start at 0 every sample. Slots nothing writes stay 0 all block; the slots of
    // the direct destinations are cleared each sample; a slot that only routes write is set
    // by its first route (0 + amount x value, the same bits as a cleared slot plus the
    // product) and the later routes add to it in route order. Routes to different slots are
    // independent, so running the first writers ahead of the others changes no sum.
    ModSums sums{};
    std::array<std::uint16_t, 5> direct_slots{};
    std::size_t direct_slot_count = 0;
    std::array<bool, mod_sum::kCount> slot_taken{};
    for (std::size_t d = 0; d < direct.count; ++d) {
      const std::size_t slot = lfo_direct_sum_slot(direct.entries[d].dest);
      if (slot == mod_sum::kDiscard) continue;  // the level destination scales the amplitude
      if (!slot_taken[slot]) {
        slot_taken[slot] = true;
        direct_slots[direct_slot_count++] = static_cast<std::uint16_t>(slot);
      }
    }
    // The routes to an LFO's rate, level or depth run sample by sample with the LFOs they
    // control; the others run as columns over a chunk. Either way a slot's first writer sets
    // it and the later ones add in route order.
    std::array<CompiledMatrix::Entry, kMaxModRoutes> ctl_routes{};
    std::array<bool, kMaxModRoutes> ctl_first{};
    std::size_t ctl_count = 0;
    std::array<CompiledMatrix::Entry, kMaxModRoutes> col_routes{};
    std::array<bool, kMaxModRoutes> col_first{};
    std::size_t col_count = 0;
    std::array<std::uint16_t, mod_sum::kCount> sum_slots{};
    std::size_t sum_slot_count = 0;
    for (std::size_t w = 0; w < direct_slot_count; ++w) sum_slots[sum_slot_count++] = direct_slots[w];
    for (std::size_t r = 0; r < matrix.count; ++r) {
      const CompiledMatrix::Entry& e = matrix.entries[r];
      const bool first = !slot_taken[e.dst];
      slot_taken[e.dst] = true;
      if (e.dst >= mod_sum::kLfoRate && e.dst < mod_sum::kDiscard) {
        ctl_first[ctl_count] = first;
        ctl_routes[ctl_count++] = e;
      } else {
        col_first[col_count] = first;
        col_routes[col_count++] = e;
        if (first) sum_slots[sum_slot_count++] = e.dst;
      }
    }
    std::array<bool, mod_sum::kCount> slot_written{};
    for (std::size_t w = 0; w < sum_slot_count; ++w) slot_written[sum_slots[w]] = true;

    // LFOs no route controls: their rate and depth control gives the same values in every
    // sample, so it runs once, after the block's first sample.
    std::array<bool, kVoiceLfoCount> lfo_controlled{};
    for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
      lfo_controlled[k] = matrix.dst_used[mod_sum::kLfoRate + k] ||
                          matrix.dst_used[mod_sum::kLfoLevel + k] ||
                          matrix.dst_used[mod_sum::kLfoDepth + k];
    }
    // The output pan is a block constant unless routes or an LFO move it.
    bool pan_moves = matrix.dst_used[mod_sum::kPan];
    for (std::size_t d = 0; d < direct.count; ++d) pan_moves |= direct.entries[d].dest == LfoDest::Pan;
    const float fixed_pan = clampf(pan, 0.0f, 1.0f);
    const float fixed_out_l = std::sqrt(1.0f - fixed_pan);
    const float fixed_out_r = std::sqrt(fixed_pan);

    std::array<float, kVoiceOscCount> o_mono{};
    std::array<float, kVoiceOscCount> ring_factor{};
    std::array<float, kVoiceOscCount> pd_sum{};
    std::array<std::uint8_t, kVoiceOscCount> pd_shape{};
    ring_factor.fill(1.0f);

    // What the sample loop visits: the envelopes it steps, the oscillators that are on (in
    // processing order), those the mixer takes, and the own envelopes it steps.
    std::array<std::uint8_t, kVoiceEnvCount> env_list{};
    std::size_t env_list_count = 0;
    for (std::size_t e = 0; e < kVoiceEnvCount; ++e) {
      if (env_needed[e]) env_list[env_list_count++] = static_cast<std::uint8_t>(e);
    }
    std::array<std::uint8_t, kVoiceOscCount> on_order{};
    std::size_t on_count = 0;
    for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
      const std::size_t o = layout.order[j] & 7u;
      if (oscs[o].on) on_order[on_count++] = static_cast<std::uint8_t>(o);
    }
    std::array<std::uint8_t, kVoiceOscCount> mix_list{};
    std::size_t mix_count = 0;
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      if (oscs[o].on && (oscs[o].source.kind != OscSource::Wave || layout.carriers[o])) {
        mix_list[mix_count++] = static_cast<std::uint8_t>(o);
      }
    }
    std::array<std::uint8_t, kVoiceNoiseCount> noise_on_list{};
    std::size_t noise_on_count = 0;
    for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
      if (noises[k].on) noise_on_list[noise_on_count++] = static_cast<std::uint8_t>(k);
    }
    // Phase distortion needs a phase-distortion modulator in the FM pass.
    bool pd_possible = false;
    for (std::size_t j = 0; j < fm_mod_count; ++j) {
      const FmMode m = oscs[fm_mods[j]].fm_mode;
      pd_possible |= m == FmMode::PdSquare || m == FmMode::PdSaw || m == FmMode::PdPulse;
    }
    std::array<std::uint8_t, kVoiceMeterCount> own_env_list{};
    std::size_t own_env_count = 0;
    for (std::size_t j = 0; j < kVoiceMeterCount; ++j) {
      if (own_env_needed[j]) own_env_list[own_env_count++] = static_cast<std::uint8_t>(j);
    }

    const MipTable* saw = mt ? &mt->saw : nullptr;
    const float* const sine_tab = sine_table().data();
    const MipTable* tri = mt ? &mt->triangle : nullptr;

    // The running values the sample loop changes live in locals for the block (the output
    // buffers could otherwise alias them and force a reload after every store).
    float fade_g = fade_gain;
    const float fade_dec = fade_step;
    float glide = glide_offset;
    const float glide_k = glide_factor;
    float level_now = patch_level;
    float ring_ph = ring_phase;
    float pin = drive_pin;
    float pout = drive_pout;
    float depth = fm_depth;
    bool is_mono = mono;
    bool smoothing_on = smoothing.active;
    std::uint64_t count = samples;
    float d_cut = dfilter.cutoff;
    float d_res = dfilter.reso;
    float a_cut = afilter.cutoff;
    float a_res = afilter.reso;
    float vca = amp.vca_level;

    // A fade that ends the voice inside this block: the samples up to the one where the fade
    // gain reaches 0 are rendered, nothing after it.
    std::size_t n_run = n;
    bool fade_ends = false;
    if (fade_dec > 0.0f) {
      float g = fade_g;
      for (std::size_t i = 0; i < n; ++i) {
        g -= fade_dec;
        if (g <= 0.0f) {
          n_run = i + 1;
          fade_ends = true;
          break;
        }
      }
    }

    // The block runs in chunks; each stage of the sample order runs over a whole chunk before
    // the next one starts. The stages only hand values forward (modulation to the sources,
    // the sources to the mixer, the mixer to the filters, the filters to the output), so
    // every sample still gets the same operations in the same order.
    constexpr std::size_t kChunk = kVoiceChunk;
    float env_buf[kVoiceEnvCount][kChunk];
    float own_buf[kVoiceMeterCount][kChunk];
    float lfo_buf[kVoiceLfoCount][kChunk];
    float d_hz[kChunk], d_rs[kChunk], d_mo[kChunk], d_dr[kChunk], d_lv[kChunk];
    float a_hz[kChunk], a_rs[kChunk], a_pr[kChunk];
    float gain_buf[kChunk], outl_buf[kChunk], outr_buf[kChunk], pitch_buf[kChunk], ring_buf[kChunk];
    float f_buf[kVoiceOscCount][kChunk];
    float det_buf[kVoiceOscCount][kChunk];
    float lam_buf[kVoiceOscCount][kChunk];
    float mu_buf[kVoiceOscCount][kChunk];
    float wave_buf[kVoiceOscCount][kChunk];
    float srcl_buf[kVoiceOscCount][kChunk];
    float srcr_buf[kVoiceOscCount][kChunk];
    float nz_nu[kVoiceNoiseCount][kChunk], nz_al[kVoiceNoiseCount][kChunk], nz_p[kVoiceNoiseCount][kChunk];
    float nz_gl[kVoiceNoiseCount][kChunk], nz_gr[kVoiceNoiseCount][kChunk];
    float xl_buf[kChunk], xr_buf[kChunk];
    float env_col[kVoiceEnvCount][kChunk];
    float uni_col[kVoiceLfoCount][kChunk];
    float sum_col[mod_sum::kCount][kChunk];
    // The column of a sum slot; slots no route or LFO writes read 0.
    const auto sum_or_zero = [&](std::size_t slot) -> const float* {
      return slot_written[slot] ? sum_col[slot] : kZeroColumn.data();
    };
    float amp_col[kChunk];
    float sm_dcut[kChunk], sm_dres[kChunk], sm_acut[kChunk], sm_ares[kChunk], sm_vca[kChunk], sm_depth[kChunk],
        sm_level[kChunk];
    float cut_col[kChunk], wpos_col[kChunk];
    double mixl_buf[kChunk], mixr_buf[kChunk];
    float rho_buf[kVoiceOscCount][kChunk];
    // The ratio column each oscillator's phase moves by (1 for those that are off).
    std::array<const float*, kVoiceOscCount> rho_of{};
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) rho_of[o] = oscs[o].on ? rho_buf[o] : kOneColumn.data();
    // The plain waves the mixer takes.
    std::array<std::uint8_t, kVoiceOscCount> wave_mix_list{};
    std::size_t wave_mix_count = 0;
    for (std::size_t j = 0; j < mix_count; ++j) {
      if (oscs[mix_list[j]].source.kind == OscSource::Wave) wave_mix_list[wave_mix_count++] = mix_list[j];
    }

    // The sources other than the plain wave take only their frequency from the sample loop.
    std::array<std::uint8_t, kVoiceOscCount> source_list{};
    std::size_t source_count = 0;
    for (std::size_t j = 0; j < on_count; ++j) {
      if (oscs[on_order[j]].source.kind != OscSource::Wave) source_list[source_count++] = on_order[j];
    }
    // The six-operator ones among them, rendered in a stage of their own.
    std::array<SixOpGroupItem, kVoiceOscCount> six_op_items{};
    std::array<std::uint8_t, kVoiceOscCount> six_op_list{};
    std::size_t six_op_count = 0;
    for (std::size_t j = 0; j < source_count; ++j) {
      const std::size_t o = source_list[j];
      VoiceOsc& os = oscs[o];
      if (os.source.kind != OscSource::SixOp) continue;
      six_op_items[six_op_count] = {&os.source.six_op, &os.op_envs, srcr_buf[o], released, srcl_buf[o]};
      six_op_list[six_op_count++] = static_cast<std::uint8_t>(o);
    }
    // LFOs no route controls run ahead over the chunk; the others run in the sample loop,
    // whose route sums control them.
    std::array<std::uint8_t, kVoiceLfoCount> free_lfos{};
    std::size_t free_lfo_count = 0;
    std::array<std::uint8_t, kVoiceLfoCount> ctl_step{};
    std::size_t ctl_step_count = 0;
    std::array<std::uint8_t, kVoiceLfoCount> ctl_idle{};
    std::size_t ctl_idle_count = 0;
    for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
      if (!lfo_controlled[k]) {
        free_lfos[free_lfo_count++] = static_cast<std::uint8_t>(k);
      } else if (lfo_needed[k]) {
        ctl_step[ctl_step_count++] = static_cast<std::uint8_t>(k);
      } else {
        ctl_idle[ctl_idle_count++] = static_cast<std::uint8_t>(k);
      }
    }
    // Whether the LFO control sums can run as columns ahead of the controlled LFOs: no
    // route that controls an LFO reads a controlled LFO's output.
    bool ctl_sums_ahead = front_lanes;
    for (std::size_t r = 0; r < ctl_count; ++r) {
      const std::size_t sl = ctl_routes[r].src;
      if (sl >= mod_src::kLfo && sl < mod_src::kLfoUnipolar && lfo_controlled[sl - mod_src::kLfo]) {
        ctl_sums_ahead = false;
      }
      if (sl >= mod_src::kLfoUnipolar && sl < mod_src::kOscEnv && lfo_controlled[sl - mod_src::kLfoUnipolar]) {
        ctl_sums_ahead = false;
      }
    }
    const bool d_on = !dfilter.bypass;

    // The lane form of the per-sample loop serves the layouts whose modulators all work in
    // phase or frequency mode (no sync, ring, pulse-width or phase-distortion pass); the
    // others take the general loop. The plain waves it reads are the on ones in processing
    // order.
    bool lanes_front = front_lanes && !pd_possible && pw_mod < 0;
    for (std::size_t j = 0; j < fm_mod_count; ++j) {
      const FmMode mode = oscs[fm_mods[j]].fm_mode;
      lanes_front &= mode == FmMode::Phase || mode == FmMode::Frequency;
    }
    alignas(16) std::array<std::int32_t, kVoiceOscCount> lane_on{};
    alignas(16) std::array<float, kVoiceOscCount> lane_inc{};
    alignas(16) std::array<float, kVoiceOscCount> lane_share{};
    alignas(16) std::array<std::array<std::int32_t, kVoiceOscCount>, kVoiceOscCount> lane_link{};
    std::array<bool, kVoiceOscCount> lane_phase_mode{};
    std::array<std::uint8_t, kVoiceOscCount> lane_waves{};
    constexpr std::uint8_t kLaneKindOther = 0, kLaneKindOne = 1, kLaneKindPulse = 2;
    std::array<std::uint8_t, kVoiceOscCount> lane_kind{};
    std::size_t lane_wave_count = 0;
    bool ratio_moves = slot_written[mod_sum::kAllOscRatio];
    if (lanes_front) {
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        lane_on[o] = oscs[o].on ? -1 : 0;
        lane_inc[o] = oscs[o].increment;
        lane_share[o] = share[o];
        ratio_moves |= oscs[o].on && slot_written[mod_sum::kRatio + o];
      }
      for (std::size_t j = 0; j < fm_mod_count; ++j) {
        lane_phase_mode[j] = oscs[fm_mods[j]].fm_mode == FmMode::Phase;
        for (std::size_t t = 0; t < fm_link_count[j]; ++t) lane_link[j][fm_links[j][t]] = -1;
      }
      for (std::size_t j = 0; j < on_count; ++j) {
        const std::size_t o = on_order[j];
        const VoiceOsc& os = oscs[o];
        if (os.source.kind != OscSource::Wave) continue;
        lane_waves[lane_wave_count++] = static_cast<std::uint8_t>(o);
        // Saw, triangle and pulse from the mip tables take their reads straight; sine and
        // wavetables go through the general read.
        if (!os.wavetable && saw && !saw->levels.empty()) {
          if (os.wave == OscWave::Pulse) {
            lane_kind[o] = kLaneKindPulse;
          } else if (os.wave == OscWave::Saw || (os.wave == OscWave::Triangle && !tri->levels.empty())) {
            lane_kind[o] = kLaneKindOne;
          }
        }
      }
    }
    const bool a_on = !afilter.bypass;

    // The chunk stages. `front` runs everything up to the digital filter, `analog` the
    // analog filter, `output` adds the chunk into the buffers; the driver runs them in
    // order for each chunk (and may run another voice's stages in between).
    std::size_t split = 0;
    bool mono_at_chunk = false;
    const auto front = [&](std::size_t base, std::size_t m) {

      // Envelopes (1..5, then the oscillators' and noises' own) and the free LFOs.
      for (std::size_t j = 0; j < env_list_count; ++j) envs[env_list[j]].render(env_buf[env_list[j]], m);
      for (std::size_t j = 0; j < own_env_count; ++j) {
        const std::size_t idx = own_env_list[j];
        Envelope& e = idx < kVoiceOscCount ? oscs[idx].env : noises[idx - kVoiceOscCount].env;
        e.render(own_buf[idx], m);
      }
      for (std::size_t j = 0; j < free_lfo_count; ++j) {
        const std::size_t k = free_lfos[j];
        Lfo& lfo = lfos[k];
        float* out = lfo_buf[k];
        std::size_t i = 0;
        if (base == 0) {
          // Their rate and depth control gives the same values in every sample: it runs once,
          // after the block's first sample (no route writes its sums: they read 0).
          if (lfo_needed[k]) {
            out[0] = lfo.scaled(lfo.step());
          } else {
            lfo.advance();
          }
          lfo.apply_control(0.0f, 0.0f, 0.0f, matrix.lfo_depth_routed[k]);
          i = 1;
        }
        // The rest of the chunk through the LFO's block entry points (the same values and
        // record as the per-sample calls).
        if (lfo_needed[k]) {
          lfo.render(out + i, m - i);
        } else {
          lfo.advance(m - i);
        }
      }

      // The sources as the routes see them, as columns over the chunk: envelopes (inverted
      // where asked), LFOs and their unipolar forms, own envelopes; the block constants
      // stay single values.
      for (std::size_t e = 0; e < kVoiceEnvCount; ++e) {
        float* col = env_col[e];
        if (!env_needed[e]) {
          std::fill(col, col + m, envs[e].invert ? 1.0f : 0.0f);
        } else if (envs[e].invert) {
          for (std::size_t i = 0; i < m; ++i) col[i] = 1.0f - env_buf[e][i];
        } else {
          std::copy(env_buf[e], env_buf[e] + m, col);
        }
      }
      for (std::size_t j = 0; j < free_lfo_count; ++j) {
        const std::size_t k = free_lfos[j];
        if (!lfo_needed[k]) continue;
        for (std::size_t i = 0; i < m; ++i) uni_col[k][i] = 0.5f * lfo_buf[k][i] + 0.5f;
      }
      const auto column_of = [&](std::size_t slot) -> const float* {
        if (slot < mod_src::kEnv1Plain) return env_col[slot - mod_src::kEnv];
        if (slot == mod_src::kEnv1Plain) return env_buf[0];
        if (slot < mod_src::kLfoUnipolar) return lfo_buf[slot - mod_src::kLfo];
        if (slot < mod_src::kOscEnv) return uni_col[slot - mod_src::kLfoUnipolar];
        if (slot < mod_src::kStatic) return own_buf[slot - mod_src::kOscEnv];
        return nullptr;
      };

      // The LFOs that routes control, with the routes that control them, sample by sample:
      // an LFO's value feeds the routes of its sample, whose sums set the LFO's rate and
      // depth for the next one.
      if (ctl_step_count + ctl_idle_count > 0 && ctl_sums_ahead) {
        // No route that controls an LFO reads a controlled LFO: the control sums are columns
        // of values ready before the loop (each slot in route order), and each controlled
        // LFO then runs its chunk on its own, step by step with its control.
        for (std::size_t r = 0; r < ctl_count; ++r) {
          const CompiledMatrix::Entry& e = ctl_routes[r];
          float* col = sum_col[e.dst];
          const float amount = e.amount;
          const float* sc = column_of(e.src);
          if (ctl_first[r]) {
            if (sc) {
              for (std::size_t i = 0; i < m; ++i) col[i] = 0.0f + amount * sc[i];
            } else {
              std::fill(col, col + m, 0.0f + amount * src[e.src]);
            }
          } else if (sc) {
            for (std::size_t i = 0; i < m; ++i) col[i] += amount * sc[i];
          } else {
            const float v = amount * src[e.src];
            for (std::size_t i = 0; i < m; ++i) col[i] += v;
          }
        }
        const auto ctl_sum = [&](std::size_t slot) -> const float* {
          return slot_taken[slot] ? sum_col[slot] : kZeroColumn.data();
        };
        for (std::size_t j = 0; j < ctl_step_count; ++j) {
          const std::size_t k = ctl_step[j];
          Lfo& lfo = lfos[k];
          const float* const rc = ctl_sum(mod_sum::kLfoRate + k);
          const float* const lc = ctl_sum(mod_sum::kLfoLevel + k);
          const float* const dc = ctl_sum(mod_sum::kLfoDepth + k);
          const bool routed = matrix.lfo_depth_routed[k];
          float* const out = lfo_buf[k];
          // Each sample's scaled(step()), then apply_control with that sample's sums.
          lfo.render_controlled(out, m, rc, lc, dc, routed);
          for (std::size_t i = 0; i < m; ++i) uni_col[k][i] = 0.5f * out[i] + 0.5f;
        }
        for (std::size_t j = 0; j < ctl_idle_count; ++j) {
          const std::size_t k = ctl_idle[j];
          Lfo& lfo = lfos[k];
          const float* const rc = ctl_sum(mod_sum::kLfoRate + k);
          const float* const lc = ctl_sum(mod_sum::kLfoLevel + k);
          const float* const dc = ctl_sum(mod_sum::kLfoDepth + k);
          const bool routed = matrix.lfo_depth_routed[k];
          for (std::size_t i = 0; i < m; ++i) {
            lfo.advance();
            lfo.apply_control(rc[i], lc[i], dc[i], routed);
          }
        }
      } else if (ctl_step_count + ctl_idle_count > 0) {
        std::array<const float*, kMaxModRoutes> ctl_col{};
        for (std::size_t r = 0; r < ctl_count; ++r) ctl_col[r] = column_of(ctl_routes[r].src);
        for (std::size_t i = 0; i < m; ++i) {
          for (std::size_t j = 0; j < ctl_step_count; ++j) {
            const std::size_t k = ctl_step[j];
            Lfo& lfo = lfos[k];
            const float v = lfo.scaled(lfo.step());
            lfo_buf[k][i] = v;
            uni_col[k][i] = 0.5f * v + 0.5f;
          }
          for (std::size_t j = 0; j < ctl_idle_count; ++j) lfos[ctl_idle[j]].advance();
          for (std::size_t r = 0; r < ctl_count; ++r) {
            const CompiledMatrix::Entry& e = ctl_routes[r];
            const float v = ctl_col[r] ? ctl_col[r][i] : src[e.src];
            if (ctl_first[r]) {
              sums[e.dst] = 0.0f + e.amount * v;
            } else {
              sums[e.dst] += e.amount * v;
            }
          }
          for (std::size_t j = 0; j < ctl_step_count; ++j) {
            const std::size_t k = ctl_step[j];
            lfos[k].apply_control(sums[mod_sum::kLfoRate + k], sums[mod_sum::kLfoLevel + k],
                                  sums[mod_sum::kLfoDepth + k], matrix.lfo_depth_routed[k]);
          }
          for (std::size_t j = 0; j < ctl_idle_count; ++j) {
            const std::size_t k = ctl_idle[j];
            lfos[k].apply_control(sums[mod_sum::kLfoRate + k], sums[mod_sum::kLfoLevel + k],
                                  sums[mod_sum::kLfoDepth + k], matrix.lfo_depth_routed[k]);
          }
        }
      }

      // The other sums as columns: the direct destinations first, then the routes, each
      // slot in route order.
      for (std::size_t w = 0; w < direct_slot_count; ++w) std::fill(sum_col[direct_slots[w]], sum_col[direct_slots[w]] + m, 0.0f);
      if (direct.count) {
        std::fill(amp_col, amp_col + m, 1.0f);
        for (std::size_t d = 0; d < direct.count; ++d) {
          const CompiledLfoDirect::Entry& de = direct.entries[d];
          const float* lv = lfo_buf[de.lfo];
          const float amount = de.amount;
          if (de.dest == LfoDest::Level) {
            for (std::size_t i = 0; i < m; ++i) amp_col[i] *= 1.0f + std::clamp(amount * lv[i], -0.98f, 0.98f);
            continue;
          }
          const std::size_t slot = lfo_direct_sum_slot(de.dest);
          if (slot == mod_sum::kDiscard) continue;
          float* col = sum_col[slot];
          for (std::size_t i = 0; i < m; ++i) col[i] += amount * lv[i];
        }
      }
      for (std::size_t r = 0; r < col_count; ++r) {
        const CompiledMatrix::Entry& e = col_routes[r];
        float* col = sum_col[e.dst];
        const float amount = e.amount;
        const float* s = column_of(e.src);
        if (col_first[r]) {
          if (s) {
            for (std::size_t i = 0; i < m; ++i) col[i] = 0.0f + amount * s[i];
          } else {
            std::fill(col, col + m, 0.0f + amount * src[e.src]);
          }
        } else if (s) {
          for (std::size_t i = 0; i < m; ++i) col[i] += amount * s[i];
        } else {
          const float v = amount * src[e.src];
          for (std::size_t i = 0; i < m; ++i) col[i] += v;
        }
      }

      // The smoothed values and the pitch factor, sample by sample (both are recurrences).
      const float* const s_pitch = sum_or_zero(mod_sum::kPitch);
      // The pitch factor of the last sum seen: a pitch that holds still takes its power of
      // two once (equal sums give the same bits).
      float pitch_last = std::numeric_limits<float>::quiet_NaN();
      float pitch_factor = 1.0f;
      for (std::size_t i = 0; i < m; ++i) {
        // 1. Smoothing of live patch changes.
        if (smoothing_on) {
          const float k = smoothing.coeff;
          const auto& t = smoothing.target;
          bool moving = false;
          moving |= smooth_step(d_cut, t[VoiceSmoothing::kDCutoff], k, 0.001f);
          moving |= smooth_step(d_res, t[VoiceSmoothing::kDReso], k, 0.001f);
          moving |= smooth_step(a_cut, t[VoiceSmoothing::kACutoff], k, 0.001f);
          moving |= smooth_step(a_res, t[VoiceSmoothing::kAReso], k, 0.001f);
          moving |= smooth_step(vca, t[VoiceSmoothing::kVcaLevel], k, 0.001f);
          moving |= smooth_step(depth, t[VoiceSmoothing::kFmDepth], k, 0.000001f);
          moving |= smooth_step(level_now, t[VoiceSmoothing::kPatchLevel], k, 0.000001f);
          smoothing_on = moving;
        }
        sm_dcut[i] = d_cut;
        sm_dres[i] = d_res;
        sm_acut[i] = a_cut;
        sm_ares[i] = a_res;
        sm_vca[i] = vca;
        sm_depth[i] = depth;
        sm_level[i] = level_now;
        // 7. (pitch) The glide decays towards 0 and snaps to it.
        if (glide != 0.0f) {
          glide *= glide_k;
          if (std::fabs(glide) < 0.0001f) glide = 0.0f;
        }
        const float pitch_s = glide + s_pitch[i] + mpe_bend;
        if (!(pitch_s == pitch_last)) {
          pitch_last = pitch_s;
          pitch_factor = std::fabs(pitch_s) > 0.0001f ? std::exp2(pitch_s / 12.0f) : 1.0f;
        }
        pitch_buf[i] = pitch_factor;
      }

      // 6. Filter settings (a bypassed filter is not set: nothing reads its record until it
      // is switched on, and then the next sample sets it afresh).
      const float* const e1 = env_col[0];
      const float* const e2 = env_col[1];
      const float* const lfo1 = lfo_needed[0] ? lfo_buf[0] : kZeroColumn.data();
      const float* const lfo2 = lfo_needed[1] ? lfo_buf[1] : kZeroColumn.data();
      const float* const lfo3 = lfo_needed[2] ? lfo_buf[2] : kZeroColumn.data();
      if (d_on) {
        const float* const sc = sum_or_zero(mod_sum::kCutoff);
        const float* const se = sum_or_zero(mod_sum::kDEnvAmt);
        const float* const sl = sum_or_zero(mod_sum::kDLfoAmt);
        const float* const sr = sum_or_zero(mod_sum::kDReso);
        const float* const sm = sum_or_zero(mod_sum::kDMorph);
        const float* const sd = sum_or_zero(mod_sum::kDDrive);
        const float* const sv = sum_or_zero(mod_sum::kDLevel);
        const float env_amt = dfilter.env_amt;
        const float lfo_amt = dfilter.lfo_amt;
        const float morph_drive = dfilter.morph_drive;
        const float lvl = dfilter.level;
        for (std::size_t i = 0; i < m; ++i) {
          cut_col[i] = clampf(sc[i] + (se[i] + env_amt) * e1[i] + (sl[i] + lfo_amt) * lfo1[i] + d_key + sm_dcut[i],
                              0.0f, 128.0f);
        }
        for (std::size_t i = 0; i < m; ++i) d_rs[i] = clampf(sr[i] + sm_dres[i], 0.0f, 128.0f) / 128.0f;
        for (std::size_t i = 0; i < m; ++i) d_mo[i] = clampf(sm[i] + morph_drive, 0.0f, 128.0f) / 128.0f;
        if (d_kind_drives) {
          for (std::size_t i = 0; i < m; ++i) d_dr[i] = clampf((morph_drive + sd[i]) / 128.0f, 0.0f, 1.0f);
        } else {
          std::fill(d_dr, d_dr + m, 0.0f);
        }
        for (std::size_t i = 0; i < m; ++i) d_lv[i] = clampf((sv[i] + lvl) / 64.0f, 0.0f, 2.0f);
        for (std::size_t i = 0; i < m; ++i) {
          const float c = cut_col[i];
          if (!(c == d_cut_prev)) {
            d_cut_prev = c;
            d_cut_hz = cutoff_hz(c);
          }
          d_hz[i] = d_cut_hz;
        }
      }
      if (a_on) {
        const float* const sc = sum_or_zero(mod_sum::kACutoff);
        const float* const se = sum_or_zero(mod_sum::kAEnvAmt);
        const float* const sl = sum_or_zero(mod_sum::kALfoAmt);
        const float* const sr = sum_or_zero(mod_sum::kAReso);
        const float* const sp = sum_or_zero(mod_sum::kAPreDrive);
        const float env_amt = afilter.env_amt;
        const float lfo_amt = afilter.lfo_amt;
        const float pre = afilter.pre_drive;
        for (std::size_t i = 0; i < m; ++i) {
          cut_col[i] = clampf(sc[i] + (se[i] + env_amt) * e2[i] + (sl[i] + lfo_amt) * lfo2[i] + a_key + sm_acut[i],
                              0.0f, 128.0f);
        }
        for (std::size_t i = 0; i < m; ++i) a_pr[i] = clampf((sp[i] + pre) / 128.0f, 0.0f, 1.0f);
        for (std::size_t i = 0; i < m; ++i) a_rs[i] = clampf(clampf(sr[i] + sm_ares[i], 0.0f, 128.0f) / 128.0f, 0.0f, 1.0f);
        for (std::size_t i = 0; i < m; ++i) {
          const float a = cut_col[i];
          if (!(a == a_cut_prev)) {
            a_cut_prev = a;
            a_cut_hz = cutoff_hz(a);
          }
          a_hz[i] = clampf(a_cut_hz, 10.0f, analog_hi);
        }
      }

      // 7. Amplifier gain, pan and wave position.
      {
        const float* const sg = sum_or_zero(mod_sum::kVcaLevel);
        const float* const sa = sum_or_zero(mod_sum::kLevel);
        const float* const s3 = sum_or_zero(mod_sum::kVcaLfo3);
        const float* const af = direct.count ? amp_col : kOneColumn.data();
        const float lfo3_amount = amp.lfo3_amount;
        for (std::size_t i = 0; i < m; ++i) {
          const float L = sm_level[i];
          const float G = clampf(clampf(sm_vca[i] / 128.0f, 0.0f, 1.0f) + sg[i] / 128.0f, 0.0f, 1.0f);
          const float cap = G * L;
          const float A = clampf(sa[i], 0.0f, 1.0f) * amp_vel * amp_pat *
                              max0(1.0f + (s3[i] + lfo3_amount) / 64.0f * lfo3[i]) +
                          amp_init;
          gain_buf[i] = std::min(max0(G * A * L * af[i]), cap);
        }
        if (pan_moves) {
          const float* const sp = sum_or_zero(mod_sum::kPan);
          for (std::size_t i = 0; i < m; ++i) outr_buf[i] = clampf(sp[i] + pan, 0.0f, 1.0f);
          for (std::size_t i = 0; i < m; ++i) outl_buf[i] = std::sqrt(1.0f - outr_buf[i]);
          for (std::size_t i = 0; i < m; ++i) outr_buf[i] = std::sqrt(outr_buf[i]);
        } else {
          std::fill(outl_buf, outl_buf + m, fixed_out_l);
          std::fill(outr_buf, outr_buf + m, fixed_out_r);
        }
        const float* const ss = sum_or_zero(mod_sum::kScan);
        for (std::size_t i = 0; i < m; ++i) wpos_col[i] = max0(ss[i] + wave_pos_base);
      }

      // 8. (levels and frequencies) Each oscillator's level, ratio, frequency and mix level.
      for (std::size_t j = 0; j < on_count; ++j) {
        const std::size_t o = on_order[j];
        const VoiceOsc& os = oscs[o];
        const float* e;
        switch (os.env_source) {
          case EnvSource::Self: e = own_buf[o]; break;
          case EnvSource::Env2: e = env_buf[1]; break;
          case EnvSource::Env3: e = env_buf[2]; break;
          default: e = env_buf[0]; break;
        }
        const float* const sai = sum_or_zero(mod_sum::kAllOscInitial);
        const float* const si = sum_or_zero(mod_sum::kInitialLevel + o);
        const float* const se = sum_or_zero(mod_sum::kEnvLevel + o);
        const float* const sal = sum_or_zero(mod_sum::kAllOscLevel);
        const float vp = osc_vp[o];
        const float init = os.initial_level;
        const float env_level = os.env_level;
        const float level = os.level;
        float* const lam = lam_buf[o];
        float* const mu = mu_buf[o];
        // One output per loop: each loop then vectorises (the optimiser checks every pair of
        // buffers for overlap, and gives up past a few).
        for (std::size_t i = 0; i < m; ++i) {
          lam[i] = clampf(vp * (sai[i] + init + si[i]) + e[i] * (env_level + se[i]), 0.0f, 128.0f) / 128.0f;
        }
        for (std::size_t i = 0; i < m; ++i) mu[i] = clampf(sal[i] + level, 0.0f, 2.0f);
        float* const rho = rho_buf[o];
        if (slot_written[mod_sum::kAllOscRatio] || slot_written[mod_sum::kRatio + o]) {
          const float* const sar = sum_or_zero(mod_sum::kAllOscRatio);
          const float* const sr = sum_or_zero(mod_sum::kRatio + o);
          // A ratio that holds still (routes from block constants) takes its power of two
          // once: equal sums give the same bits.
          float rx_last = std::numeric_limits<float>::quiet_NaN();
          float rho_last = 1.0f;
          for (std::size_t i = 0; i < m; ++i) {
            const float rx = sar[i] + sr[i];
            if (!(rx == rx_last)) {
              rx_last = rx;
              rho_last = std::fabs(rx) > 0.0001f ? std::exp2(rx / 12.0f) : 1.0f;
            }
            rho[i] = rho_last;
          }
        } else {
          std::fill(rho, rho + m, 1.0f);
        }
        const float inc = os.increment;
        float* const f = f_buf[o];
        for (std::size_t i = 0; i < m; ++i) f[i] = rho[i] * inc * pitch_buf[i];
        if (os.source.kind == OscSource::Super) {
          float* const d = det_buf[o];
          if (super_detune_moves[o]) {
            const float* const sd = sum_or_zero(mod_sum::kDetune + o);
            const float detune = os.source.super_source.detune;
            for (std::size_t i = 0; i < m; ++i) d[i] = super_detune_spread(clampf(detune + sd[i], 0.0f, 1.0f));
          } else {
            std::fill(d, d + m, super_spread[o]);
          }
        }
      }

      // What the mixer takes of the noises, and the ring amount.
      for (std::size_t j = 0; j < noise_on_count; ++j) {
        const std::size_t k = noise_on_list[j];
        const VoiceNoise& nz = noises[k];
        const std::size_t idx = kVoiceOscCount + k;
        const float* e;
        switch (nz.env_source) {
          case EnvSource::Self: e = own_buf[idx]; break;
          case EnvSource::Env2: e = env_buf[1]; break;
          case EnvSource::Env3: e = env_buf[2]; break;
          default: e = env_buf[0]; break;
        }
        const float* const sn = sum_or_zero(mod_sum::kNoiseLevel + k);
        const float* const si = sum_or_zero(mod_sum::kInitialLevel + idx);
        const float* const se = sum_or_zero(mod_sum::kEnvLevel + idx);
        const float* const sp = sum_or_zero(mod_sum::kNoisePan + k);
        const float level = nz.level;
        const float pat = noise_pat[k];
        const float vel = noise_vel[k];
        const float init = nz.initial_level;
        const float env_level = nz.env_level;
        const float npan = nz.pan;
        for (std::size_t i = 0; i < m; ++i) nz_nu[k][i] = clampf(level + sn[i], 0.0f, 1.0f);
        for (std::size_t i = 0; i < m; ++i) {
          nz_al[k][i] = clampf(pat * (init + si[i]) * vel + e[i] * (env_level + se[i]), 0.0f, 128.0f);
        }
        for (std::size_t i = 0; i < m; ++i) nz_p[k][i] = clampf(npan + sp[i], 0.0f, 1.0f);
        pan_roots(nz_p[k], nz_gl[k], nz_gr[k], m);
      }
      {
        const float* const sr = sum_or_zero(mod_sum::kRing);
        for (std::size_t i = 0; i < m; ++i) ring_buf[i] = clampf(sr[i] + ring_amount, 0.0f, 1.0f);
      }

      // One plain wave's sample at theta (before the inversion); the table level follows fa.
      const auto plain_wave = [&](VoiceOsc& os, std::size_t o, std::size_t i, float theta, float fa,
                                  float wave_pos) __attribute__((always_inline)) -> float {
        float s = 0.0f;
        if (os.wavetable) {
          const WavetableMips* w = os.wavetable_mips.get();
          if (w && !w->levels.empty()) {
            const std::uint64_t lv = cached_table_level(
                os.table_level, os.table_freq, fa, [w](float x) -> std::uint64_t {
                  const std::size_t count = w->levels.size();
                  for (std::size_t l = 0; l < count; ++l) {
                    if (w->levels[l].top > x) return l;
                  }
                  return count - 1;
                });
            s = read_wavetable(*w, static_cast<std::size_t>(lv), wave_pos, theta);
          }
        } else {
          switch (os.wave) {
            case OscWave::Sine:
              s = sine_read(sine_tab, theta);
              break;
            case OscWave::Triangle:
            case OscWave::Saw:
            case OscWave::Pulse: {
              if (!saw || saw->levels.empty()) break;
              const std::uint64_t lv = cached_table_level(
                  os.table_level, os.table_freq, fa,
                  [saw](float x) { return mip_level_choice(*saw, x); });
              if (os.wave == OscWave::Pulse) {
                const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
                s = pulse_read(tab.data(), tab.size(), theta,
                               clampf(os.width + sum_or_zero(mod_sum::kWidth + o)[i], 0.02f, 0.98f));
              } else {
                const MipTable& t = os.wave == OscWave::Saw ? *saw : *tri;
                if (!t.levels.empty()) {
                  const auto& tab =
                      t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
                  s = table_read(tab.data(), tab.size(), theta);
                }
              }
              break;
            }
          }
        }
        return s;
      };

      // The plain waves, the FM section and the phases, sample by sample.
      if (lanes_front) {
        // Within a sample the oscillators' reads are independent of each other (the FM pass
        // and the advance act on the next sample's phases), so the phase work runs in lanes
        // and the reads take the phases from a row.
        alignas(16) float ph[kVoiceOscCount];
        alignas(16) float prev[kVoiceOscCount];
        for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
          ph[o] = oscs[o].phase;
          prev[o] = oscs[o].prev_out;
        }
        OscLanes ph0 = load_lanes(ph), ph1 = load_lanes(ph + 4);
        float sum_row[kVoiceOscCount], app_row[kVoiceOscCount];
        for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
          sum_row[o] = oscs[o].pm_sum;
          app_row[o] = oscs[o].pm_applied;
        }
        OscLanes pms0 = load_lanes(sum_row), pms1 = load_lanes(sum_row + 4);
        OscLanes pma0 = load_lanes(app_row), pma1 = load_lanes(app_row + 4);
        OscLaneMask on0, on1;
        __builtin_memcpy(&on0, lane_on.data(), sizeof on0);
        __builtin_memcpy(&on1, lane_on.data() + 4, sizeof on1);
        const OscLanes inc0 = load_lanes(lane_inc.data()), inc1 = load_lanes(lane_inc.data() + 4);
        const OscLanes sh0 = load_lanes(lane_share.data()), sh1 = load_lanes(lane_share.data() + 4);
        std::array<const float*, kVoiceOscCount> fb_col{};
        for (std::size_t o = 0; o < kVoiceOscCount; ++o) fb_col[o] = sum_or_zero(mod_sum::kFeedback + o);
        // Per mip-table wave: the pulse-width sums, the level cache's frequency column and
        // its test against the frequency cached when the chunk begins (1 % either way).
        std::array<const float*, kVoiceOscCount> width_col{};
        alignas(16) float fa_col[kVoiceOscCount][kChunk];
        std::uint8_t keep_col[kVoiceOscCount][kChunk];
        std::array<float, kVoiceOscCount> keep_freq{};
        for (std::size_t j = 0; j < lane_wave_count; ++j) {
          const std::size_t o = lane_waves[j];
          width_col[o] = sum_or_zero(mod_sum::kWidth + o);
          const float* const f = f_buf[o];
          float* const fa = fa_col[o];
          for (std::size_t i = 0; i < m; ++i) fa[i] = std::max(std::fabs(f[i]), 1e-9f);
          if (lane_kind[o] == kLaneKindOther) continue;
          const float cached = oscs[o].table_freq;
          keep_freq[o] = cached;
          std::uint8_t* const keep = keep_col[o];
          if (cached > 0.0f) {
            for (std::size_t i = 0; i < m; ++i) {
              const float r = fa[i] / cached - 1.0f;
              keep[i] = r < 0.01f && r > -0.01f;
            }
          } else {
            std::fill(keep, keep + m, std::uint8_t{0});
          }
        }
        // The ratio columns as rows of eight, when a route moves a ratio (else every ratio is
        // 1 and the step is P x increment as it stands).
        alignas(16) float rho_row[kChunk][kVoiceOscCount];
        if (ratio_moves) {
          for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
            for (std::size_t i = 0; i < m; ++i) rho_row[i][o] = rho_of[o][i];
          }
        }
        for (std::size_t i = 0; i < m; ++i) {
          const float P = pitch_buf[i];
          const float wave_pos = wpos_col[i];
          // 8. Oscillator pass: the phase-modulation step of the oscillators that are on, then
          // the plain waves.
          ph0 = on0 ? ph0 + (pms0 - pma0) : ph0;
          ph1 = on1 ? ph1 + (pms1 - pma1) : ph1;
          pma0 = on0 ? pms0 : pma0;
          pma1 = on1 ? pms1 : pma1;
          store_lanes(ph, ph0);
          store_lanes(ph + 4, ph1);
          for (std::size_t j = 0; j < lane_wave_count; ++j) {
            const std::size_t o = lane_waves[j];
            VoiceOsc& os = oscs[o];
            const float lambda = lam_buf[o][i];
            const float fa = fa_col[o][i];
            const float theta = ph[o] + clampf(os.feedback + fb_col[o][i], 0.0f, 1.0f) * prev[o];
            float s;
            if (lane_kind[o] == kLaneKindOther) {
              s = plain_wave(os, o, i, theta, fa, wave_pos);
            } else {
              // The level the cache keeps while the frequency it was chosen for stands (the
              // test ran ahead over the chunk), else the cache's own choice.
              const std::uint64_t lv =
                  same_bits(os.table_freq, keep_freq[o]) && keep_col[o][i]
                      ? os.table_level
                      : cached_table_level(os.table_level, os.table_freq, fa,
                                           [saw](float x) { return mip_level_choice(*saw, x); });
              if (lane_kind[o] == kLaneKindPulse) {
                const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
                s = pulse_read(tab.data(), tab.size(), theta, clampf(os.width + width_col[o][i], 0.02f, 0.98f));
              } else {
                const MipTable& t = os.wave == OscWave::Saw ? *saw : *tri;
                const auto& tab = t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
                s = table_read(tab.data(), tab.size(), theta);
              }
            }
            if (os.invert) s = -s;
            prev[o] = s;
            const float mono_out = s * lambda;
            o_mono[o] = mono_out;
          }
          // 9. FM pass: each modulator in turn adds to its carriers' phases or phase sums.
          if (fm_mod_count) {
            const float D = sm_depth[i];
            pms0 = OscLanes{};
            pms1 = OscLanes{};
            for (std::size_t j = 0; j < fm_mod_count; ++j) {
              const std::size_t mm = fm_mods[j];
              VoiceOsc& mo = oscs[mm];
              const float v = mo.on ? D * mu_buf[mm][i] * o_mono[mm] : 0.0f;
              OscLaneMask l0, l1;
              __builtin_memcpy(&l0, lane_link[j].data(), sizeof l0);
              __builtin_memcpy(&l1, lane_link[j].data() + 4, sizeof l1);
              const OscLanes vs0 = v * sh0, vs1 = v * sh1;
              if (lane_phase_mode[j]) {
                pms0 = l0 ? pms0 + vs0 : pms0;
                pms1 = l1 ? pms1 + vs1 : pms1;
              } else {
                ph0 = l0 ? ph0 + vs0 * inc0 : ph0;
                ph1 = l1 ? ph1 + vs1 * inc1 : ph1;
              }
              mo.fm_sign = fm_sign_of(v);
            }
          }
          // What the mixer takes of the plain waves (no ring pass: the factors stay 1).
          for (std::size_t j = 0; j < wave_mix_count; ++j) {
            const std::size_t o = wave_mix_list[j];
            wave_buf[o][i] = o_mono[o] * ring_factor[o];
          }
          // 16. Phase advance at speed 1.
          OscLanes st0 = P * inc0, st1 = P * inc1;
          if (ratio_moves) {
            st0 *= load_lanes(rho_row[i]);
            st1 *= load_lanes(rho_row[i] + 4);
          }
          ph0 = wrap_once_lanes(ph0 + st0);
          ph1 = wrap_once_lanes(ph1 + st1);
        }
        count += m;
        // The carriers' peaks over the chunk (their mixer inputs are their outputs).
        for (std::size_t j = 0; j < wave_mix_count; ++j) {
          const std::size_t o = wave_mix_list[j];
          peaks[o] = wave_chunk_peak(peaks[o], wave_buf[o], mu_buf[o], m);
        }
        store_lanes(ph, ph0);
        store_lanes(ph + 4, ph1);
        store_lanes(sum_row, pms0);
        store_lanes(sum_row + 4, pms1);
        store_lanes(app_row, pma0);
        store_lanes(app_row + 4, pma1);
        for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
          oscs[o].phase = ph[o];
          oscs[o].prev_out = prev[o];
          oscs[o].pm_sum = sum_row[o];
          oscs[o].pm_applied = app_row[o];
        }
      } else {
        for (std::size_t i = 0; i < m; ++i) {
          const float P = pitch_buf[i];
          const float wave_pos = wpos_col[i];

          // 8. Oscillator pass, in the layout's processing order (the other sources play
          // after the loop).
          for (std::size_t j = 0; j < on_count; ++j) {
            const std::size_t o = on_order[j];
            VoiceOsc& os = oscs[o];
            os.phase += os.pm_sum - os.pm_applied;
            os.pm_applied = os.pm_sum;
            if (os.source.kind != OscSource::Wave) continue;

            const float lambda = lam_buf[o][i];
            const float fa = std::max(std::fabs(f_buf[o][i]), 1e-9f);
            const float theta =
                os.phase + clampf(os.feedback + sum_or_zero(mod_sum::kFeedback + o)[i], 0.0f, 1.0f) * os.prev_out;
            float s = plain_wave(os, o, i, theta, fa, wave_pos);
            if (os.invert) s = -s;
            os.prev_out = s;
            const float mono_out = s * lambda;
            o_mono[o] = mono_out;
            if (layout.carriers[o]) peaks[o] = std::max(peaks[o], std::fabs(mono_out * mu_buf[o][i]));
          }

          // 9. FM pass and pulse-width pass.
          if (fm_mod_count) {
            ring_factor.fill(1.0f);
            pd_sum.fill(0.0f);
            pd_shape.fill(0);
            const float D = sm_depth[i];
            for (std::size_t c = 0; c < kVoiceOscCount; ++c) oscs[c].pm_sum = 0.0f;
            for (std::size_t j = 0; j < fm_mod_count; ++j) {
              const std::size_t mm = fm_mods[j];
              VoiceOsc& mo = oscs[mm];
              const float mu_m = mo.on ? mu_buf[mm][i] : 0.0f;
              const float v = mo.on ? D * mu_m * o_mono[mm] : 0.0f;
              const bool active = mo.on && mu_m > 0.000001f && D > 0.000001f;
              const bool rising = v > 0.0f && mo.fm_sign <= 0.0f;
              const FmMode mode = mo.fm_mode;
              // The mode is the modulator's: one loop over its carriers per mode (each
              // carrier's update stands alone, in the same order as before).
              const std::uint8_t* const links = fm_links[j].data();
              const std::size_t link_count = fm_link_count[j];
              switch (mode) {
                case FmMode::Phase:
                  for (std::size_t t = 0; t < link_count; ++t) {
                    const std::size_t c = links[t];
                    oscs[c].pm_sum += v * share[c];
                  }
                  break;
                case FmMode::Ring:
                  if (active) {
                    for (std::size_t t = 0; t < link_count; ++t) ring_factor[links[t]] *= v;
                  }
                  break;
                case FmMode::PulseWidth: break;
                case FmMode::Sync:
                  if (rising) {
                    for (std::size_t t = 0; t < link_count; ++t) oscs[links[t]].phase = oscs[links[t]].start_phase;
                  }
                  break;
                case FmMode::PdSquare:
                case FmMode::PdSaw:
                case FmMode::PdPulse:
                  for (std::size_t t = 0; t < link_count; ++t) {
                    const std::size_t c = links[t];
                    pd_sum[c] += std::fabs(v * share[c]);
                    pd_shape[c] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) - 4);
                  }
                  break;
                case FmMode::Frequency:
                default:
                  for (std::size_t t = 0; t < link_count; ++t) {
                    VoiceOsc& co = oscs[links[t]];
                    co.phase += v * share[links[t]] * co.increment;
                  }
                  break;
              }
              mo.fm_sign = fm_sign_of(v);
            }
            if (pw_mod >= 0) {
              const std::size_t mm = static_cast<std::size_t>(pw_mod);
              const float a = oscs[mm].on ? D * o_mono[mm] * mu_buf[mm][i] * 0.5f : 0.0f;
              for (std::size_t j = 0; j < pw_carrier_count; ++j) {
                const std::size_t c = pw_carriers[j];
                VoiceOsc& co = oscs[c];
                const float w = clampf(clampf(co.width + sum_or_zero(mod_sum::kWidth + c)[i], 0.02f, 0.98f) + a,
                                       0.02f, 0.98f);
                if (!saw || saw->levels.empty()) continue;
                const std::uint64_t lv = cached_table_level(
                    co.table_level, co.table_freq, std::fabs(P * co.increment),
                    [saw](float x) { return mip_level_choice(*saw, x); });
                const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
                float out = pulse_read(tab.data(), tab.size(), co.phase, w) * lam_buf[c][i];
                if (co.invert) out = -out;
                o_mono[c] = out;
              }
            }
          }
          // What the mixer takes of the plain waves.
          for (std::size_t j = 0; j < wave_mix_count; ++j) {
            const std::size_t o = wave_mix_list[j];
            wave_buf[o][i] = o_mono[o] * ring_factor[o];
          }

          // 16. Phase advance (phase distortion included); an oscillator that is off moves at
          // its base increment.
          if (pd_possible) {
            for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
              VoiceOsc& os = oscs[o];
              float speed = 1.0f;
              if (pd_shape[o] != 0) {
                const float dd = std::min(pd_sum[o], 1.0f);
                if (dd > 0.0001f) {
                  const float p = clampf(os.phase, 0.0f, 0.9999f);
                  const float z = 2.0f * p - 1.0f;
                  const float q = p < 0.5f ? 1.0f : -1.0f;
                  const float y = pd_shape[o] == 1 ? q : (pd_shape[o] == 2 ? z : z * q);
                  speed = clampf(1.0f + 2.0f * dd * y, 0.05f, 4.0f);
                }
              }
              os.phase = wrap_once(os.phase + speed * P * os.increment * rho_of[o][i]);
            }
          } else {
            // Speed 1: 1 x P x increment x ratio is exactly P x increment x ratio.
            for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
              VoiceOsc& os = oscs[o];
              os.phase = wrap_once(os.phase + P * os.increment * rho_of[o][i]);
            }
          }

          // 17.
          ++count;
        }
      }

      // The other sources over the chunk.
      for (std::size_t j = 0; j < source_count; ++j) {
        const std::size_t o = source_list[j];
        VoiceOsc& os = oscs[o];
        float* sl = srcl_buf[o];
        float* sr = srcr_buf[o];
        const float* f = f_buf[o];
        switch (os.source.kind) {
          case OscSource::Super:
            render_super_block(os.source.super_source, f, det_buf[o], super_gains[o], os.frame_position, sl,
                               sr, m);
            break;
          case OscSource::Pluck: {
            float hz[kChunk];
            for (std::size_t i = 0; i < m; ++i) hz[i] = f[i] * sample_rate;
            render_pluck_source_block(os.source.pluck, hz, os.pluck_sub, sl, m);
            std::copy(sl, sl + m, sr);
            break;
          }
          case OscSource::SixOp:
            // Its frequency column only: the sources stage renders it (alone or with other
            // voices' ones) and the mix stage finishes it.
            for (std::size_t i = 0; i < m; ++i) sr[i] = f[i] * sample_rate;
            continue;
          case OscSource::SampleZone:
            for (std::size_t i = 0; i < m; ++i) {
              const StereoSample st = os.source.zones.render(f[i] * sample_rate);
              sl[i] = st.left;
              sr[i] = st.right;
            }
            break;
          default:
            std::fill(sl, sl + m, 0.0f);
            std::fill(sr, sr + m, 0.0f);
            break;
        }
        if (os.invert) {
          for (std::size_t i = 0; i < m; ++i) {
            sl[i] = -sl[i];
            sr[i] = -sr[i];
          }
        }
      }
    };
    const auto sources = [&](std::size_t m) {
      for (std::size_t j = 0; j < six_op_count; ++j) {
        const SixOpGroupItem& it = six_op_items[j];
        render_six_op_block(*it.state, *it.envs, it.f_hz, it.released, it.out, m);
      }
    };
    const auto mix = [&](std::size_t m) {
      // The six-operator sources' outputs as the other sources leave theirs.
      for (std::size_t j = 0; j < six_op_count; ++j) {
        const std::size_t o = six_op_list[j];
        float* const sl = srcl_buf[o];
        float* const sr = srcr_buf[o];
        std::copy(sl, sl + m, sr);
        if (oscs[o].invert) {
          for (std::size_t i = 0; i < m; ++i) {
            sl[i] = -sl[i];
            sr[i] = -sr[i];
          }
        }
      }
      // 10. Mixer: the oscillators one after the other over the chunk (each sample's sum
      // still takes them in order), then per sample the noises (64-bit sums); 11. ring
      // modulator and drive.
      std::fill(mixl_buf, mixl_buf + m, 0.0);
      std::fill(mixr_buf, mixr_buf + m, 0.0);
      for (std::size_t j = 0; j < mix_count; ++j) {
        const std::size_t o = mix_list[j];
        const float* const mu = mu_buf[o];
        const double gl = osc_gain_l[o];
        const double gr = osc_gain_r[o];
        if (oscs[o].source.kind == OscSource::Wave) {
          add_wave_mix(mixl_buf, mixr_buf, wave_buf[o], mu, mix_m, gl, gr, m);
        } else {
          const float* const lam = lam_buf[o];
          const float* const sl = srcl_buf[o];
          const float* const sr = srcr_buf[o];
          peaks[o] = source_chunk_peak(peaks[o], lam, sl, sr, mu, m);
          add_source_mix(mixl_buf, mixr_buf, sl, sr, lam, mu, mix_m, gl, gr, m);
        }
      }
      for (std::size_t i = 0; i < m; ++i) {
        double mix_l = mixl_buf[i];
        double mix_r = mixr_buf[i];
        for (std::size_t j = 0; j < noise_on_count; ++j) {
          const std::size_t k = noise_on_list[j];
          const float nu = nz_nu[k][i];
          if (nu <= 0.0005f) continue;
          VoiceNoise& nz = noises[k];
          const float z = nz.gen.next(nz.kind);
          float sample = nu * z * noise_gain[k] * nz_al[k][i] / 128.0f;
          if (nz.invert) sample = -sample;
          mix_l += static_cast<double>(sample) * nz_gl[k][i];
          mix_r += static_cast<double>(sample) * nz_gr[k][i];
          const std::size_t idx = kVoiceOscCount + k;
          peaks[idx] = std::max(peaks[idx], std::min(std::fabs(sample), 1.0f));
        }
        const float ring = ring_buf[i];
        if (ring > 0.001f) {
          const double fac = static_cast<double>((1.0f - ring) + ring * sine_read(sine_tab, ring_ph));
          mix_l *= fac;
          mix_r *= fac;
          ring_ph += pitch_buf[i] * 440.0f * ring_step / sample_rate;
          if (ring_ph >= 1.0f) ring_ph -= 1.0f;
        }
        float xl = static_cast<float>(mix_l);
        float xr = static_cast<float>(mix_r);
        if (drive > 0.0001f) {
          const float yl = soft_tanh(drive_gain * xl);
          const float yr = soft_tanh(drive_gain * xr);
          pin += drive_coeff * ((xl * xl + xr * xr) / 2.0f - pin);
          pout += drive_coeff * ((yl * yl + yr * yr) / 2.0f - pout);
          const float comp = pout > 1e-12f ? clampf(std::sqrt(pin / pout), 0.1f, 1.0f) : 1.0f / drive_gain;
          xl = clampf(comp * yl, -1.0f, 1.0f);
          xr = clampf(comp * yr, -1.0f, 1.0f);
        }
        xl_buf[i] = xl;
        xr_buf[i] = xr;
      }

      // 12. Filters: digital, then analog; one pass while the voice is mono. The first
      // sample whose channels differ makes the right-hand records copies of the left-hand
      // ones for the rest of the voice's life.
      split = 0;
      mono_at_chunk = is_mono;
      if (is_mono) {
        while (split < m && same_bits(xl_buf[split], xr_buf[split])) ++split;
        if (d_on) dfilters[0].process_block(xl_buf, split, d_hz, d_rs, d_mo, d_dr, d_lv);
        if (split < m) {
          dfilters[1] = dfilters[0];
          is_mono = false;
        }
      }
    };
    // The stereo part of the chunk through the digital pair.
    const auto digital = [&](std::size_t m) {
      if (split < m && d_on) {
        DigitalFilter::process_block_pair(dfilters[0], dfilters[1], xl_buf + split, xr_buf + split, m - split,
                                          d_hz + split, d_rs + split, d_mo + split, d_dr + split, d_lv + split);
      }
    };
    const auto analog = [&](std::size_t m) {
      if (split > 0) {
        if (a_on) afilters[0].process_block(xl_buf, split, a_hz, a_rs, a_pr);
        std::copy(xl_buf, xl_buf + split, xr_buf);
      }
      if (split < m) {
        if (mono_at_chunk) afilters[1] = afilters[0];
        if (a_on) {
          AnalogFilter::process_block_pair(afilters[0], afilters[1], xl_buf + split, xr_buf + split, m - split,
                                           a_hz + split, a_rs + split, a_pr + split);
        }
      }
    };
    const auto output = [&](std::size_t base, std::size_t m) {
      // 13. Output; 14. fade.
      float* const lo = left + base;
      float* const ro = right + base;
      if (fade_dec > 0.0f) {
        for (std::size_t i = 0; i < m; ++i) {
          const float g = gain_buf[i];
          lo[i] += xl_buf[i] * fade_g * g * outl_buf[i];
          ro[i] += xr_buf[i] * fade_g * g * outr_buf[i];
          fade_g -= fade_dec;
          if (fade_g <= 0.0f) fade_g = 0.0f;
        }
      } else {
        // No fade: the fade gain is a constant of the chunk and the loop runs in lanes.
        const float fg = fade_g;
        for (std::size_t i = 0; i < m; ++i) {
          const float g = gain_buf[i];
          lo[i] += xl_buf[i] * fg * g * outl_buf[i];
          ro[i] += xr_buf[i] * fg * g * outr_buf[i];
        }
      }
    };
    VoiceStages<decltype(front), decltype(sources), decltype(mix), decltype(digital), decltype(analog),
                decltype(output)>
        stages{front,
               sources,
               mix,
               digital,
               analog,
               output,
               n_run,
               AnalogStage{&afilters[0], &afilters[1], xl_buf, xr_buf, a_hz, a_rs, a_pr, &a_on, &mono_at_chunk,
                           &split},
               SixOpStage{six_op_items.data(), six_op_count},
               DigitalStage{&dfilters[0], &dfilters[1], xl_buf, xr_buf, d_hz, d_rs, d_mo, d_dr, d_lv, &d_on, &split}};
    run_chunks(stages);
    if (fade_ends) --count;  // the sample the fade ends on is not counted
    fade_gain = fade_g;
    glide_offset = glide;
    patch_level = level_now;
    ring_phase = ring_ph;
    drive_pin = pin;
    drive_pout = pout;
    fm_depth = depth;
    mono = is_mono;
    smoothing.active = smoothing_on;
    samples = count;
    dfilter.cutoff = d_cut;
    dfilter.reso = d_res;
    afilter.cutoff = a_cut;
    afilter.reso = a_res;
    amp.vca_level = vca;
  }

  // E. Meters: follow rising peaks at once, fall by 0.86 per block.
  for (std::size_t j = 0; j < kVoiceMeterCount; ++j) {
    const float p = std::min(peaks[j], 1.0f);
    if (meters[j] < p) {
      meters[j] = p;
    } else {
      meters[j] *= 0.86f;
    }
  }
}

void Voice::render(float* left, float* right, std::size_t n, float block_level) {
  render_block(left, right, n, block_level, [](auto& s) { run_alone(s); });
}

namespace {

void nest_group(GroupNest& g, std::size_t next) {
  for (std::size_t v = next; v < g.count; ++v) {
    bool reached = false;
    g.voices[v]->render_block(g.left, g.right, g.n, g.level, GroupDrive{&g, v + 1, &reached});
    if (reached) return;
  }
  run_group(g.stages.data(), g.ready);
}

}  // namespace

void Voice::render_group(Voice* const* voices, std::size_t count, float* left, float* right, std::size_t n,
                         float block_level) {
  for (std::size_t first = 0; first < count; first += kVoiceGroupMax) {
    const std::size_t size = std::min(kVoiceGroupMax, count - first);
    if (size == 1) {
      voices[first]->render(left, right, n, block_level);
      continue;
    }
    GroupNest g{voices + first, size, left, right, n, block_level, {}, 0};
    nest_group(g, 0);
  }
}

void Voice::render_two(Voice& a, Voice& b, float* left, float* right, std::size_t n, float block_level) {
  Voice* const voices[2] = {&a, &b};
  render_group(voices, 2, left, right, n, block_level);
}

}  // namespace moravox
