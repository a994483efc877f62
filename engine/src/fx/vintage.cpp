/*
 * Turns a stereo sample into reverb tail and adds it to the dry signal, with table rows picked by
 * type byte supplying delay lengths, gains and tap patterns. Settings travel in two steps: prepare
 * derives a block of values and raises a pending flag, and the next process call applies them
 * before it touches audio, so coefficients and line lengths change between samples. From there the
 * signal runs through pre-delay, early taps and either the tank or input diffusers followed by a
 * network or comb bank, then tone and width. New storage brought in by take_lines or
 * provision_lines needs a prepare naming the same type before the next sample, because set_type
 * ignores a type whose lines are not held.
 */
#include "fx/vintage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {

using reverb_detail::Line;
using reverb_detail::one_pole_coef;

constexpr int kTypes = kReverbTypeCount;
constexpr std::uint8_t kFallbackType = static_cast<std::uint8_t>(ReverbType::Hall);

// One row per type, read through kTraits with the type byte as index, so the rows must stay in the
// order of ReverbType.
struct TypeTraits {
  // Multiplies the requested time before the gains are derived, so it also moves the freeze point:
  // a room reaches the 60 s of kFrozenTime only from a setting of about 133 s (60 / 0.45).
  float decay_factor;
  float damping_base;
  float modulation_base;
  // Sets only a floor for the input diffusers: 0.4 of it is the least coefficient prepare lets
  // through.
  float diffusion;                 // type diffusion (lx224 does not diffuse its input)
  bool network;                    // feedback-delay network (else comb and allpass, or the tank)
  std::array<float, 3> makeup_db;  // at 1 s, 2 s, 4 s
};

constexpr std::array<TypeTraits, kTypes> kTraits = {{
    {0.45f, 0.18f, 0.0f, 0.55f, true, {5.7f, 6.2f, 6.8f}},      // room
    {1.0f, 0.24f, 0.1225f, 0.35f, true, {0.0f, -1.1f, -0.8f}},  // hall
    {0.8f, 0.12f, 0.0f, 0.85f, false, {1.7f, 4.7f, 7.6f}},      // plate
    {0.65f, 0.2f, 0.0875f, 0.6f, true, {-0.2f, 0.7f, 1.2f}},    // chamber
    {1.05f, 0.22f, 0.0f, 0.5f, false, {3.5f, 6.4f, 9.4f}},      // moorer
    {1.15f, 0.22f, 0.14f, 0.4f, true, {6.3f, 1.7f, -0.1f}},     // shimmer
    {1.0f, 0.16f, 0.0f, 0.0f, false, {-9.4f, -8.2f, -7.5f}},    // lx224
}};

using LineTimes = std::array<float, 8>;
constexpr LineTimes kHallTimes = {43.7f, 53.1f, 61.3f, 71.9f, 83.3f, 94.7f, 107.9f, 122.3f};
// Indexed by type byte. The rows of types that do not run the network still count, since set_type
// gives the network lines a length for every type and the every-type capacity takes the longest of
// all rows.
constexpr std::array<LineTimes, kTypes> kNetworkTimes = {{
    {17.3f, 21.7f, 26.9f, 33.1f, 39.7f, 47.3f, 55.9f, 64.1f},
    kHallTimes,
    {23.9f, 29.3f, 34.7f, 41.1f, 47.9f, 55.3f, 63.7f, 72.1f},
    {31.1f, 37.7f, 44.3f, 52.1f, 60.7f, 69.1f, 78.7f, 88.3f},
    {48.1f, 57.7f, 67.9f, 79.3f, 91.1f, 103.3f, 117.1f, 131.9f},
    {41.3f, 50.9f, 58.7f, 69.7f, 79.3f, 90.7f, 102.1f, 115.1f},
    kHallTimes,
}};
constexpr LineTimes kCombTimes = {50.62f, 53.88f, 57.92f, 61.5f, 64.48f, 67.62f, 70.62f, 73.34f};
constexpr LineTimes kMoorerCombTimes = {47.8f, 58.6f, 69.4f, 82.2f, 95.8f, 110.6f, 127.4f, 144.2f};
constexpr std::array<float, 4> kInputAllpassMs = {4.77f, 3.59f, 6.31f, 5.23f};
constexpr std::array<float, 4> kOutputAllpassMs = {12.61f, 10.0f, 7.73f, 5.1f};
constexpr std::array<float, 2> kMoorerOutputAllpassMs = {4.1f, 6.7f};

// Delays at a size factor of 1; process multiplies them by the block's size, up to 1.85. The
// longest, 71.7 ms, then reaches about 132.6 ms, which must stay inside kEarlySeconds.
struct Tap {
  float left_ms, right_ms, gain;
};
constexpr Tap kRoomTaps[] = {
    {3.1f, 3.6f, 0.62f}, {5.7f, 5.1f, 0.48f}, {8.3f, 9.2f, 0.36f}, {11.9f, 10.8f, 0.28f}};
constexpr Tap kHallTaps[] = {{13.7f, 15.2f, 0.5f}, {21.1f, 19.4f, 0.42f}, {29.9f, 32.6f, 0.36f},
                             {41.3f, 38.7f, 0.3f}, {55.1f, 59.3f, 0.24f}, {71.7f, 67.9f, 0.18f}};
constexpr Tap kPlateTaps[] = {
    {1.7f, 2.1f, 0.4f}, {3.3f, 2.9f, 0.32f}, {4.9f, 5.6f, 0.25f}, {7.1f, 6.4f, 0.19f}};
constexpr Tap kChamberTaps[] = {{7.3f, 8.1f, 0.55f},  {11.7f, 10.6f, 0.46f}, {16.1f, 17.8f, 0.38f},
                                {21.3f, 19.7f, 0.3f}, {27.9f, 30.2f, 0.24f}, {34.1f, 32.3f, 0.18f}};
constexpr Tap kMoorerTaps[] = {
    {5.3f, 6.1f, 0.5f}, {9.7f, 8.8f, 0.4f}, {14.9f, 16.4f, 0.3f}, {21.1f, 19.6f, 0.22f}};
constexpr Tap kLx224Taps[] = {
    {3.1f, 12.6f, 0.285f},  {5.7f, 26.4f, 0.275f},  {8.4f, 6.2f, 0.265f},   {11.2f, 33.9f, 0.25f},
    {14.3f, 18.1f, 0.24f},  {17.9f, 41.7f, 0.23f},  {21.7f, 9.4f, 0.215f},  {26.1f, 48.3f, 0.205f},
    {30.8f, 22.6f, 0.195f}, {36.2f, 56.2f, 0.185f}, {42.1f, 15.8f, 0.175f}, {48.6f, 62.9f, 0.165f},
    {55.4f, 29.3f, 0.155f}, {61.2f, 68.4f, 0.145f}, {64.8f, 37.7f, 0.135f}, {66.3f, 51.1f, 0.125f}};

struct TapTable {
  const Tap* taps;
  int count;
};
template <std::size_t N>
constexpr TapTable table(const Tap (&t)[N]) {
  return {t, static_cast<int>(N)};
}
// In type order like kTraits; the sixth row makes the shimmer share the hall's taps.
constexpr std::array<TapTable, kTypes> kTapTables = {
    table(kRoomTaps),   table(kHallTaps), table(kPlateTaps), table(kChamberTaps),
    table(kMoorerTaps), table(kHallTaps), table(kLx224Taps)};

// Leaves headroom above the 250 ms to which prepare holds the pre-delay.
constexpr float kPredelaySeconds = 0.3f;
constexpr float kEarlySeconds = 0.15f;
constexpr float kLineLimit = 8.0f;
// Compared with the time after the type's decay factor. From here on the network recirculates at
// unity gain and the combs at their cap.
constexpr float kFrozenTime = 60.0f;
constexpr float kCombMaxGain = 0.995f;
constexpr float kShimmerHighPassHz = 250.0f;
constexpr float kShimmerSmootherHz = 11000.0f;

struct ShifterGrain {
  float grain_ms, jitter_ms;
};
// Entry i belongs to shifter i and to ratio i of shimmer_ratios; the third, with the longest
// grain, runs only in the fat setting.
constexpr std::array<ShifterGrain, 3> kShifterGrains = {{{70.0f, 5.0f}, {60.0f, 5.0f}, {130.0f, 7.0f}}};

// Allpass of the comb reverbs' output: reads the whole line, coefficient 0.5.
float output_allpass(Line& line, float v) {
  // The read distance is tied to the line's current length, so set_length alone retunes this stage
  // and no separate delay needs to be kept in step.
  const float y = line.read(static_cast<float>(line.length() - 2)) - 0.5f * v;
  line.write(v + 0.5f * y);
  line.advance();
  return y;
}

int ms_samples(float ms, float fs) { return saturating_cast<int>(ms * fs / 1000.0f); }

// Room for twice the nominal delay, because the size factor stretches it by up to 1.85 and
// modulation adds up to 4 samples. For 43.7 ms at 44,100 Hz: 1927 samples give a length of 3862,
// and set_type gets 1927 back as (3862 - 8) / 2.
int network_length(float ms, float fs) { return 2 * ms_samples(ms, fs) + 8; }
// Unlike the network, the table time here is the full line: set_type takes about half of it as the
// nominal delay, which the size factor then stretches to at most 0.925 of the line.
int comb_length(float ms, float fs) { return ms_samples(ms, fs) + 4; }
int input_allpass_length(float ms, float fs) { return ms_samples(ms, fs) + 4; }
int output_allpass_length(float ms, float fs) { return std::max(ms_samples(ms, fs), 4) + 4; }
// Extra length of the right output allpasses, which makes the two sides decorrelate: 23 samples at
// 44,100 Hz, 25 at 48,000 Hz.
int right_extra(float fs) { return saturating_cast<int>(23.0f * fs / 44100.0f); }

float unit(float v) { return clamp_finite(v / 128.0f, 0.0f, 1.0f); }

// Guards each table lookup by type: a byte of 7 or more becomes the hall instead of indexing past
// the tables.
std::uint8_t sane_type(std::uint8_t t) { return t < kTypes ? t : kFallbackType; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, so the result does not depend on the locale.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// ---- Words ------------------------------------------------------------------------------

std::uint8_t legacy_reverb_type(std::string_view word) {
  if (word.size() != 4) return kUnknownReverbType;
  char w[4];
  for (std::size_t i = 0; i < 4; ++i) w[i] = lower(word[i]);
  const std::string_view v(w, 4);
  if (v == "l224") return 6;
  if (v == "t246" || v == "l480" || v == "rev7") return 1;
  return kUnknownReverbType;
}

// Words of four letters and words of other lengths take separate paths. An empty or unlisted word
// gives kUnknownReverbType, which sane_type would turn into the hall if passed on unchecked.
std::uint8_t parse_reverb_type(std::string_view word) {
  if (word.size() == 4) {
    if (equals_ascii_ci(word, "lush")) return 6;
    if (const std::uint8_t t = legacy_reverb_type(word); t != kUnknownReverbType) return t;
    if (equals_ascii_ci(word, "room")) return 0;
    if (equals_ascii_ci(word, "hall")) return 1;
    return kUnknownReverbType;
  }
  if (const std::uint8_t t = legacy_reverb_type(word); t != kUnknownReverbType) return t;
  struct Word {
    std::string_view text;
    std::uint8_t type;
  };
  static constexpr Word kWords[] = {
      {"plate", 2}, {"lx224", 6}, {"moorer", 4}, {"chamber", 3}, {"shimmer", 5}};
  for (const Word& w : kWords) {
    if (equals_ascii_ci(word, w.text)) return w.type;
  }
  return kUnknownReverbType;
}

// ---- Block helpers ----------------------------------------------------------------------

float reverb_makeup(std::uint8_t type, float reverb_time) {
  const auto& db = kTraits[sane_type(type)].makeup_db;
  // Interpolates the decibel values over the logarithm of time, so 1, 2 and 4 s land on x = 0, 1
  // and 2 and times outside are held at the ends. A room at 1.414 s has x = 0.5, which gives 5.95
  // dB, a factor of about 1.98.
  const float x = std::log2(clamp_finite(reverb_time, 1.0f, 4.0f));
  const float g = x <= 1.0f ? db[0] + (db[1] - db[0]) * x : db[1] + (db[2] - db[1]) * (x - 1.0f);
  return std::pow(10.0f, g / 20.0f);
}

// Zero switches the stage off; either direction cuts more the further it goes. At -32 the low-pass
// sits at 9000 Hz and at -64 at 360 Hz; at +32 the high-pass corner is about 346 Hz and at +64 it
// is 6000 Hz.
ReverbTone reverb_tone(float tone) {
  const float t = clamp_finite(tone, -64.0f, 64.0f);
  if (t < 0.0f) {
    return {-1, std::max(20.0f, std::max(1.0f + t / 64.0f, 0.02f) * 18000.0f)};
  }
  if (t > 0.0f) {
    return {1, std::max(20.0f, 20.0f * std::pow(300.0f, t / 64.0f))};
  }
  return {0, 0.0f};
}

// The second and third voices lie 5 and 12 semitones below the first. A pitch of 12 gives ratios
// 2, about 1.498 and 1; the limit of 24 keeps every ratio at 4 or less.
std::array<float, 3> shimmer_ratios(float pitch) {
  const float p = clamp_finite(pitch, -24.0f, 24.0f);
  return {std::pow(2.0f, p / 12.0f), std::pow(2.0f, (p - 5.0f) / 12.0f), std::pow(2.0f, (p - 12.0f) / 12.0f)};
}

// ---- Grain shifter ----------------------------------------------------------------------

namespace {

// The Hann window of n points, one copy for every shifter of that grain length in the
// process: windows are read-only, and a hundred engines would otherwise keep a hundred.
// Taken while a reverb is built, off the audio thread.
std::shared_ptr<const std::vector<float>> shared_hann_window(int n) {
  static std::mutex lock;
  // Weak references let a window go with its last shifter; the expired entry stays in the map and
  // is refilled when that length is asked for again.
  static std::map<int, std::weak_ptr<const std::vector<float>>> windows;
  const std::lock_guard<std::mutex> hold(lock);
  if (auto found = windows[n].lock()) return found;
  auto w = std::make_shared<std::vector<float>>(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    (*w)[static_cast<std::size_t>(i)] =
        0.5f - 0.5f * std::cos(static_cast<float>(kTwoPi) * static_cast<float>(i) / static_cast<float>(n));
  }
  std::shared_ptr<const std::vector<float>> shared = std::move(w);
  windows[n] = shared;
  return shared;
}

}  // namespace

// For 70 ms and 5 ms at 44,100 Hz: n is 3087 and the jitter 221, so the length is 6 * 3087 + 221 +
// 8 = 18751. typed_line_sizes uses the same function, so stock buffers match what the constructor
// would build.
int GrainShifter::reach_length(float fs, float grain_ms, float jitter_ms) {
  const int n = std::max(32, saturating_cast<int>(std::round(grain_ms * fs / 1000.0f)));
  const int jitter = saturating_cast<int>(std::round(jitter_ms * fs / 1000.0f));
  return 6 * n + std::max(jitter, 0) + 8;
}

// The initialisers build on each other: the buffer needs size_, and the window, base offset and
// restart period need n_. The members must therefore stay declared in this order.
GrainShifter::GrainShifter(float fs, float grain_ms, float jitter_ms, int buffer_length)
    : n_(std::max(32, saturating_cast<int>(std::round(grain_ms * fs / 1000.0f)))),
      size_(std::max(buffer_length, reach_length(fs, grain_ms, jitter_ms))),
      buf_(static_cast<std::size_t>(size_)),
      window_(shared_hann_window(n_)),
      base_offset_(5 * n_),
      jitter_(saturating_cast<int>(std::round(jitter_ms * fs / 1000.0f))),
      restart_period_(std::max(1, n_ / 3)) {}

void GrainShifter::exchange_storage(SampleBuffer& other) noexcept {
  std::swap(buf_, other);
  // After swapping in an empty buffer size_ keeps its old value, so process must not run until
  // real storage is back: it indexes the buffer without checking.
  if (!buf_.empty()) size_ = static_cast<int>(buf_.size());
  // Marks the incoming buffer as silent, so the next clear skips its fill. Whoever supplies the
  // buffer must hand it over zeroed.
  written_ = false;
  grains_ = {};
  write_ = 0;
  restart_counter_ = 0;
}

void GrainShifter::clear() {
  // The fill runs only if a sample has been written since the last clear, which spares types that
  // never use the shifters the cost of wiping long buffers.
  if (written_) std::fill(buf_.begin(), buf_.end(), 0.0f);
  written_ = false;
  grains_ = {};
  write_ = 0;
  restart_counter_ = 0;
}

// Each grain replays a stretch of the past at the smoothed ratio, weighted by the window, and the
// output is the weighted mean. The input is stored first, and the write point moves on only at the
// end, so grain starts are measured from the newest sample.
float GrainShifter::process(float x) {
  buf_[static_cast<std::size_t>(write_)] = x;
  written_ = true;
  // Glides to the target by 0.5 percent of the remaining distance per sample, so a pitch change
  // bends instead of jumping.
  ratio_ = 0.005f * target_ + 0.995f * ratio_;
  const float n = static_cast<float>(n_);

  float sum = 0.0f;
  float weight = 0.0f;
  for (Grain& g : grains_) {
    // True for cleared grains as well, so all eight start on the first sample after a clear; the
    // forced restarts below then spread them out.
    if (g.countdown < 1.0f) {
      g.countdown = n;
      g.phase = 0.0f;
      int jitter = 0;
      if (jitter_ >= 1) {
        rng_ = xorshift32(rng_);
        // The remainder runs from 0 to 2 * jitter_, so subtracting jitter_ centres it: with 221 it
        // gives -221 to 221. Without the jitter, grains restarted at regular intervals would add a
        // steady periodic colour.
        jitter = static_cast<int>(rng_ % static_cast<std::uint32_t>(2 * jitter_ + 1)) - jitter_;
      }
      g.offset = std::max(1, base_offset_ + jitter);
      g.start = write_ - g.offset;
      while (g.start < 0) g.start += size_;
    }
    // The phase stays in [0, n); its integer and fractional parts are kept apart so that
    // long buffers keep sub-sample accuracy.
    const int ip = std::min(static_cast<int>(g.phase), n_ - 1);
    // The window follows the read phase, not the grain's age. At a ratio of 2 a grain reads its
    // stretch twice, and the window is zero at the wrap, so the jump back makes no click.
    const float w = (*window_)[static_cast<std::size_t>(ip)];
    const float frac = g.phase - static_cast<float>(ip);
    int i = g.start + ip;
    // One subtraction is enough, as a start lies below size_ and the buffer is longer than six
    // grains.
    if (i >= size_) i -= size_;
    const int j = i + 1 >= size_ ? i + 1 - size_ : i + 1;
    const float a = buf_[static_cast<std::size_t>(i)];
    const float b = buf_[static_cast<std::size_t>(j)];
    sum += w * (a + frac * (b - a));
    weight += w;
    g.phase += ratio_;
    // Also needs one subtraction only: ratios from shimmer_ratios are at most 4, while a grain has
    // at least 32 samples.
    if (g.phase >= n) g.phase -= n;
    g.countdown -= 1.0f;
  }

  // Every third of a grain, the one nearest its end is cut short and restarts on the next sample.
  // This breaks up the common start after a clear, when otherwise all eight would fade in and out
  // together.
  if (++restart_counter_ >= restart_period_) {
    restart_counter_ = 0;
    Grain* oldest = &grains_[0];
    for (Grain& g : grains_) {
      if (g.countdown < oldest->countdown) oldest = &g;
    }
    oldest->countdown = 0.0f;
  }
  if (++write_ >= size_) write_ = 0;
  // Dividing by the summed window keeps the level steady however many grains overlap. On the first
  // sample after a clear every weight is zero, and the guard returns silence instead of dividing
  // by it.
  return weight > 0.001f ? sum / weight : 0.0f;
}

// ---- Reverb -----------------------------------------------------------------------------

Reverb::Reverb(float fs)
    : fs_(clamp_finite(fs, kMinRate, kMaxRate)),
      shifters_{GrainShifter(fs_, kShifterGrains[0].grain_ms, kShifterGrains[0].jitter_ms),
                GrainShifter(fs_, kShifterGrains[1].grain_ms, kShifterGrains[1].jitter_ms),
                GrainShifter(fs_, kShifterGrains[2].grain_ms, kShifterGrains[2].jitter_ms)},
      tank_(fs_) {
  predelay_.allocate(saturating_cast<int>(kPredelaySeconds * fs_) + 4);
  er_a_.allocate(saturating_cast<int>(kEarlySeconds * fs_) + 4);
  er_b_.allocate(saturating_cast<int>(kEarlySeconds * fs_) + 4);

  for (std::size_t i = 0; i < in_ap_.size(); ++i) {
    in_ap_[i].allocate(input_allpass_length(kInputAllpassMs[i], fs_));
    // Two less than the allocated length, the same distance from the end that output_allpass uses.
    in_ap_read_[i] = ms_samples(kInputAllpassMs[i], fs_) + 2;
  }
  // Built for every type: each typed line gets the capacity of its longest length over all
  // types, so that a type change only sets lengths and clears.
  const TypedSizes every = typed_line_sizes(kEveryType);
  for (std::size_t k = 0; k < kLines; ++k) {
    net_[k].allocate(static_cast<int>(every[k]));
    comb_[k].allocate(static_cast<int>(every[kLines + k]));
  }
  const int extra = right_extra(fs_);
  for (std::size_t i = 0; i < kOutputAllpasses; ++i) {
    // The first two output stages serve both the plate and the moorer times, so each is allocated
    // for the longer one.
    int len = output_allpass_length(kOutputAllpassMs[i], fs_);
    if (i < kMoorerOutputAllpassMs.size()) {
      len = std::max(len, output_allpass_length(kMoorerOutputAllpassMs[i], fs_));
    }
    out_ap_l_[i].allocate(len);
    out_ap_r_[i].allocate(len + extra);
  }

  // NaN compares unequal to any pitch, so the first apply_block is certain to set the shifter
  // ratios and the smoother corner.
  shim_pitch_ = std::numeric_limits<float>::quiet_NaN();
  shim_k_hp_ = one_pole_coef(kShimmerHighPassHz, fs_);
  shim_k_out_ = one_pole_coef(kShimmerSmootherHz, fs_);
  set_type(kFallbackType);
  prepare(ReverbSettings{});
  apply_block();
}

// ---- Typed line storage -------------------------------------------------------------------

Reverb::TypedSizes Reverb::typed_line_sizes(std::uint8_t type) const {
  const bool every = type == kEveryType;
  // kEveryType is not a valid row, so it passes through unchanged and the branches below must test
  // `every` before they index a table with t.
  const std::uint8_t t = every ? type : sane_type(type);
  const auto is = [&](ReverbType k) { return every || t == static_cast<std::uint8_t>(k); };
  TypedSizes sizes{};
  std::size_t n = 0;
  for (std::size_t k = 0; k < kLines; ++k) {
    int len = 0;
    if (every) {
      for (const LineTimes& times : kNetworkTimes) len = std::max(len, network_length(times[k], fs_));
    } else if (kTraits[t].network) {
      len = network_length(kNetworkTimes[t][k], fs_);
    }
    sizes[n++] = static_cast<std::size_t>(len);
  }
  for (std::size_t k = 0; k < kLines; ++k) {
    int len = 0;
    if (is(ReverbType::Plate)) len = comb_length(kCombTimes[k], fs_);
    if (is(ReverbType::Moorer)) len = std::max(len, comb_length(kMoorerCombTimes[k], fs_));
    sizes[n++] = static_cast<std::size_t>(len);
  }
  for (const ShifterGrain& g : kShifterGrains) {
    sizes[n++] = is(ReverbType::Shimmer)
                     ? static_cast<std::size_t>(GrainShifter::reach_length(fs_, g.grain_ms, g.jitter_ms))
                     : 0;
  }
  const auto tank = VintagePlateTank::line_capacities(fs_);
  for (const std::size_t cap : tank) sizes[n++] = is(ReverbType::Lx224) ? cap : 0;
  return sizes;
}

const SampleBuffer& Reverb::typed_storage(std::size_t slot) {
  if (slot < kLines) return net_[slot].storage();
  if (slot < 2 * kLines) return comb_[slot - kLines].storage();
  if (slot < 2 * kLines + shifters_.size()) return shifters_[slot - 2 * kLines].storage();
  return tank_.line_at(slot - 2 * kLines - shifters_.size()).storage();
}

void Reverb::exchange_typed(std::size_t slot, SampleBuffer& other) noexcept {
  if (slot < kLines) {
    net_[slot].exchange_storage(other);
  } else if (slot < 2 * kLines) {
    comb_[slot - kLines].exchange_storage(other);
  } else if (slot < 2 * kLines + shifters_.size()) {
    shifters_[slot - 2 * kLines].exchange_storage(other);
  } else {
    tank_.line_at(slot - 2 * kLines - shifters_.size()).exchange_storage(other);
  }
}

bool Reverb::has_lines_for(std::uint8_t type) const {
  if (!lines_fit(sane_type(type))) return false;
  // The cast only reaches typed_storage, which is not const; nothing is modified.
  auto& self = const_cast<Reverb&>(*this);
  for (std::size_t i = 0; i < kTypedLineCount; ++i) {
    if (!self.typed_storage(i).ready()) return false;
  }
  return true;
}

bool Reverb::take_lines(std::uint8_t type, std::span<SampleBuffer> stock) noexcept {
  if (has_lines_for(type)) return true;
  const std::uint8_t t = sane_type(type);
  const TypedSizes wanted = typed_line_sizes(t);
  // Every line finds its buffer before any moves, so a short stock changes nothing.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::size_t, kTypedLineCount> pick{};
  for (std::size_t i = 0; i < kTypedLineCount; ++i) {
    pick[i] = kNone;
    // A line the new type does not use but which still holds storage goes on to look for an empty
    // stock buffer, so that its old storage can leave.
    if (wanted[i] == 0 && typed_storage(i).empty()) continue;  // nothing to hold, nothing to give back
    for (std::size_t j = 0; j < stock.size() && pick[i] == kNone; ++j) {
      if (stock[j].size() != wanted[i] || !stock[j].ready()) continue;
      bool taken = false;
      // Several lines may need the same size, so a buffer already claimed by an earlier line is
      // passed over; otherwise two lines would swap with one buffer.
      for (std::size_t q = 0; q < i; ++q) taken = taken || pick[q] == j;
      if (!taken) pick[i] = j;
    }
    if (pick[i] == kNone) return false;
  }
  for (std::size_t i = 0; i < kTypedLineCount; ++i) {
    if (pick[i] != kNone) exchange_typed(i, stock[pick[i]]);
  }
  lines_for_ = t;
  // Forces set_type at the next sample even when the type byte is unchanged, since the lines now
  // sit on different storage.
  lines_changed_ = true;
  pending_ = true;
  return true;
}

void Reverb::provision_lines(std::uint8_t type) {
  if (has_lines_for(type)) return;
  const std::uint8_t t = sane_type(type);
  const TypedSizes wanted = typed_line_sizes(t);
  for (std::size_t i = 0; i < kTypedLineCount; ++i) {
    SampleBuffer fresh(wanted[i]);
    fresh.provision();  // also inside a deferred scope
    // After the swap `fresh` owns the previous storage and frees it at the end of each turn, so
    // this belongs off the audio thread.
    exchange_typed(i, fresh);
  }
  lines_for_ = t;
  lines_changed_ = true;
  pending_ = true;
}

void Reverb::set_type(std::uint8_t type) {
  // Without storage for the type, the unit stays on the type it holds lines for.
  if (!lines_fit(sane_type(type))) return;
  lines_changed_ = false;
  type_ = sane_type(type);
  for (std::size_t k = 0; k < kLines; ++k) {
    const int net = network_length(kNetworkTimes[type_][k], fs_);
    net_[k].set_length(net);
    // Undoes network_length to recover the nominal delay in samples, before the size factor is
    // applied.
    net_delay_[k] = static_cast<float>(net - 8) / 2.0f;
    const float comb_ms =
        type_ == static_cast<std::uint8_t>(ReverbType::Moorer) ? kMoorerCombTimes[k] : kCombTimes[k];
    const int comb = comb_length(comb_ms, fs_);
    comb_[k].set_length(comb);
    comb_delay_[k] = static_cast<float>(comb - 8) / 2.0f;
  }
  net_a_ = {};
  net_b_ = {};
  comb_a_ = {};
  comb_b_ = {};
  for (auto& l : in_ap_) l.clear();

  const int extra = right_extra(fs_);
  const bool moorer = type_ == static_cast<std::uint8_t>(ReverbType::Moorer);
  out_ap_count_ = moorer ? static_cast<int>(kMoorerOutputAllpassMs.size()) : kOutputAllpasses;
  for (int i = 0; i < out_ap_count_; ++i) {
    const float ms = moorer ? kMoorerOutputAllpassMs[static_cast<std::size_t>(i)]
                            : kOutputAllpassMs[static_cast<std::size_t>(i)];
    const int len = output_allpass_length(ms, fs_);
    out_ap_l_[static_cast<std::size_t>(i)].set_length(len);
    out_ap_r_[static_cast<std::size_t>(i)].set_length(len + extra);
  }

  // The old tail must not leak back through the tone filter or the shimmer loop.
  tone_l_ = tone_r_ = 0.0f;
  clear_shimmer();

  if (type_ == static_cast<std::uint8_t>(ReverbType::Lx224)) {
    tank_.clear();
    // The tank has just been cleared while its stored configuration may equal the new one, so the
    // comparison in apply_block would skip it without this flag.
    tank_configure_ = true;
  }
}

void Reverb::clear_shimmer() {
  for (auto& s : shifters_) s.clear();
  shim_hp_ = shim_lp_ = shim_out_lp_ = shim_fb_ = 0.0f;
}

// Only computes and stores: no line or filter is touched here, and repeated calls before the next
// sample simply replace each other.
void Reverb::prepare(const ReverbSettings& st) {
  Block b;
  b.type = sane_type(st.reverbType);
  const TypeTraits& tr = kTraits[b.type];

  const float p_ms = std::min(250.0f, std::max(clamp_finite(st.reverbPredelay, 0.5f, 250.0f), 0.5f));
  b.predelay = p_ms * fs_ / 1000.0f;
  const float size = unit(st.reverbSize);
  // Spans 0.45 to 1.85. The line lengths and kEarlySeconds rely on that upper end, so raising it
  // means enlarging both.
  b.size = 0.45f + 1.4f * size;
  const float time = clamp_finite(st.reverbTime, 0.0f, 1000.0f);
  b.time = clamp_finite(time * tr.decay_factor, 0.05f, 90.0f);
  const float hi = unit(st.reverbHiDamp);
  b.high_damp = 0.6f * hi;
  const float lo = unit(st.reverbLoDamp);
  b.low_cut = 60.0f + 600.0f * lo;
  const float diff = unit(st.reverbDiffusion);
  // At most 0.92, because the input allpasses feed this coefficient back and must keep it below 1.
  // With the control at 0 the plate still gets 0.34 (0.4 * 0.85) instead of 0.12.
  b.diffusion = std::max(0.4f * tr.diffusion, std::min(0.83f * diff + 0.12f, 0.92f));
  b.density = unit(st.reverbDensity);
  b.er_level = 0.9f * unit(st.reverbErLevel);
  const float depth = unit(st.reverbModDepth);
  b.mod_depth = depth;
  b.mod_rate = std::min(std::max(clamp_finite(st.reverbModRate, 0.05f, 8.0f), 0.05f), 8.0f);
  b.width = unit(st.reverbWidth);
  // The makeup takes the requested time, not the one scaled by the decay factor. With the
  // defaults, -1.1 dB is about 0.881, so wet is 1.6 * 0.881 * 0.25, about 0.35.
  b.wet = 1.6f * reverb_makeup(b.type, time) * clamp_finite(st.reverbMix / 100.0f, 0.0f, 1.0f);
  b.tone = reverb_tone(st.reverbTone);
  b.tone_k = b.tone.mode != 0 ? one_pole_coef(b.tone.corner_hz, fs_) : 0.0f;
  b.ratios = shimmer_ratios(st.reverbShimmerPitch);
  b.fat = st.reverbShimmerFat;

  b.tank.time = clamp_finite(time, 0.05f, 90.0f);
  b.tank.size = b.size;
  b.tank.diffusion = diff;
  b.tank.high_damp = clamp_finite(0.16f + 0.6f * hi, 0.0f, 1.0f);
  b.tank.low_damp = lo;
  b.tank.mod_depth = std::min(1.0f, 0.0875f + depth);
  b.tank.mod_rate = b.mod_rate;

  block_ = b;
  shim_pitch_next_ = clamp_finite(st.reverbShimmerPitch, -24.0f, 24.0f);
  pending_ = true;
}

void Reverb::apply_block() {
  pending_ = false;
  const Block& b = block_;
  // The type must be settled first, because everything below reads the nominal delays and the
  // traits of type_, which may differ from b.type when set_type declines.
  if (b.type != type_ || lines_changed_) set_type(b.type);
  const TypeTraits& tr = kTraits[type_];
  const bool frozen = b.time >= kFrozenTime;

  for (std::size_t k = 0; k < kLines; ++k) {
    const float d = net_delay_[k] * b.size;
    // Loss per pass that adds up to 60 dB over the block's time. At the defaults and 44,100 Hz the
    // first hall line delays 1927 * 1.15, about 2216 samples, and its gain is 10^(-3 * 2216 /
    // 88200), about 0.84.
    net_gain_[k] = frozen ? 1.0f : std::pow(10.0f, -3.0f * d / (b.time * fs_));
    comb_delay_scaled_[k] = comb_delay_[k] * b.size;
    const float cd = std::max(2.0f, comb_delay_scaled_[k]);
    // Capped below 1 even when frozen, so a held comb tail still fades slowly.
    comb_gain_[k] =
        frozen ? kCombMaxGain : std::min(std::pow(10.0f, -3.0f * cd / (b.time * fs_)), kCombMaxGain);
  }
  const float damp = 1.0f - std::min(1.0f, std::max(0.0f, tr.damping_base + b.high_damp));
  net_kh_ = one_pole_coef(std::max(20.0f, 400.0f + 18000.0f * damp * damp), fs_);
  net_kl_ = one_pole_coef(std::max(20.0f, b.low_cut), fs_);
  comb_k1_ = one_pole_coef(std::max(20.0f, 500.0f + 18000.0f * damp * damp), fs_);
  comb_k2_ = one_pole_coef(type_ == static_cast<std::uint8_t>(ReverbType::Moorer) ? 110.0f : 20.0f, fs_);
  // Network modulation in samples, never above 4, which fits in the spare part of each line.
  mod_amount_ = 4.0f * std::min(tr.modulation_base + b.mod_depth, 1.0f);
  comb_mod_amount_ =
      type_ == static_cast<std::uint8_t>(ReverbType::Moorer) ? 9.0f * b.mod_depth + 1.5f : 6.0f * b.mod_depth;

  // Shimmer: new ratios and smoother corner when the pitch or the damping moved.
  if (shim_pitch_next_ != shim_pitch_ || b.high_damp != shim_damp_) {
    shim_pitch_ = shim_pitch_next_;
    shim_damp_ = b.high_damp;
    for (std::size_t i = 0; i < shifters_.size(); ++i) shifters_[i].set_target_ratio(b.ratios[i]);
    const float hd = clamp_finite(0.22f + b.high_damp, 0.0f, 1.0f);
    shim_k_lp_ = one_pole_coef(std::max(1500.0f, 12000.0f - 9000.0f * hd), fs_);
  }
  // The third shifter is not fed while fat is off, so its buffer may still hold sound from the
  // last time; it is emptied before it is heard again.
  if (b.fat && !shim_fat_) shifters_[2].clear();
  shim_fat_ = b.fat;

  // Reconfigures the tank only when its values changed, so blocks with steady settings leave it
  // alone.
  if (type_ == static_cast<std::uint8_t>(ReverbType::Lx224) &&
      (tank_configure_ || !(b.tank == tank_.config()))) {
    tank_.configure(b.tank);
    tank_configure_ = false;
  }
}

// Averages the tail, removes lows and highs, shifts it and smooths the result. The tanh holds the
// return within -1 to 1, which bounds a loop that would otherwise keep feeding itself.
float Reverb::shimmer_feedback(float tl, float tr) {
  const float z = 0.5f * (tl + tr);
  shim_hp_ += (z - shim_hp_) * shim_k_hp_;
  const float h = z - shim_hp_;
  shim_lp_ += (h - shim_lp_) * shim_k_lp_;
  const float s1 = shifters_[0].process(shim_lp_);
  const float s2 = shifters_[1].process(shim_lp_);
  float mix;
  if (shim_fat_) {
    const float s3 = shifters_[2].process(shim_lp_);
    mix = 0.5f * s1 + 0.2f * s2 + 0.45f * s3;
  } else {
    mix = 0.7f * s1 + 0.3f * s2;
  }
  shim_out_lp_ += (mix - shim_out_lp_) * shim_k_out_;
  return std::tanh(0.8f * shim_out_lp_);
}

void Reverb::process_network(float d, float& tl, float& tr) {
  float u = d * block_.density;
  const bool shimmer = type_ == static_cast<std::uint8_t>(ReverbType::Shimmer);
  // Uses the value computed at the end of the previous sample, so the shimmer loop has at least
  // one sample of delay.
  if (shimmer) u += shim_fb_;

  mod_phase_ += block_.mod_rate / fs_;
  if (mod_phase_ >= 1.0f) mod_phase_ -= 1.0f;
  const float mu = mod_amount_ * std::sin(static_cast<float>(kTwoPi) * mod_phase_);

  std::array<float, kLines> y;
  float f = 0.0f;
  for (std::size_t k = 0; k < kLines; ++k) {
    const float base = net_delay_[k] * block_.size - 1.0f;
    // Even and odd lines sweep in opposite directions, and these are also the left and right
    // outputs, so the sides move against each other.
    const float d_k = (k & 1u) == 0 ? base + mu : base - mu;
    const float hi = static_cast<float>(net_[k].length() - 2);
    y[k] = net_gain_[k] * net_[k].read(std::clamp(d_k, 2.0f, hi));
    f += y[k];
  }
  // With eight lines, a quarter of the sum minus each line's own output is a mix that preserves
  // energy. Decay thus comes from the line gains and the two filters, and all lines must be read
  // before any is written.
  f *= 0.25f;
  for (std::size_t k = 0; k < kLines; ++k) {
    net_a_[k] += ((f - y[k]) - net_a_[k]) * net_kh_;
    // Follows the damped signal slowly; subtracting it in the write below cuts the lows, so the
    // loop keeps the band between the two corners.
    net_b_[k] += (net_a_[k] - net_b_[k]) * net_kl_;
    const float in = (k & 1u) == 0 ? u : 0.9f * u;
    // Bounds build-up in the loop, but a NaN passes through std::clamp, which is why process
    // checks its wet result for finiteness.
    net_[k].write(std::clamp(in + (net_a_[k] - net_b_[k]), -kLineLimit, kLineLimit));
    net_[k].advance();
  }
  tl = 0.25f * (y[0] + y[2] + y[4] + y[6]);
  tr = 0.25f * (y[1] + y[3] + y[5] + y[7]);

  if (shimmer) shim_fb_ = shimmer_feedback(tl, tr);
}

void Reverb::process_combs(float d, float& tl, float& tr) {
  const float u = 0.5f * d * block_.density;
  mod_phase_ += block_.mod_rate / fs_;
  if (mod_phase_ >= 1.0f) mod_phase_ -= 1.0f;

  float left = 0.0f;
  float right = 0.0f;
  for (std::size_t k = 0; k < kLines; ++k) {
    // Each comb is 0.137 of a turn ahead of the one before, so their pitch shifts do not line up.
    float ph = mod_phase_ + 0.137f * static_cast<float>(k);
    ph -= std::floor(ph);
    const float mod = comb_mod_amount_ * std::sin(static_cast<float>(kTwoPi) * ph);
    Line& line = comb_[k];
    const float y = line.read(std::max(2.0f, comb_delay_scaled_[k] + mod));
    comb_a_[k] += (y - comb_a_[k]) * comb_k1_;
    comb_b_[k] += (comb_a_[k] - comb_b_[k]) * comb_k2_;
    // Gain and filters act only on what returns to the line; the output sums take the unfiltered
    // read.
    line.write(std::clamp(u + comb_gain_[k] * (comb_a_[k] - comb_b_[k]), -kLineLimit, kLineLimit));
    line.advance();
    if ((k & 1u) == 0) {
      left += y;
    } else {
      right += y;
    }
  }
  left *= 0.25f;
  right *= 0.25f;
  for (int i = 0; i < out_ap_count_; ++i) {
    left = output_allpass(out_ap_l_[static_cast<std::size_t>(i)], left);
    right = output_allpass(out_ap_r_[static_cast<std::size_t>(i)], right);
  }
  tl = left;
  tr = right;
}

// Called by process when the wet signal stops being finite. The pending flag then has the tank
// configured again before the next sample.
void Reverb::clear_memory() {
  predelay_.clear();
  er_a_.clear();
  er_b_.clear();
  // Rebuilding the current type clears every line, filter and the shimmer loop.
  set_type(type_);
  tank_.clear();
  tank_configure_ = true;
  pending_ = true;
}

void Reverb::process(float& l, float& r) {
  // A non-finite sample would circulate in the lines for good.
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  if (pending_) apply_block();
  const Block& b = block_;
  const bool lx224 = type_ == static_cast<std::uint8_t>(ReverbType::Lx224);

  // Pre-delay.
  predelay_.write(0.5f * (l + r));
  const float x = predelay_.read(b.predelay);
  predelay_.advance();

  // Early reflections.
  const float c = lx224 ? 0.125f : 0.25f;
  er_a_.write(l + c * r);
  er_b_.write(r + c * l);
  const TapTable& taps = kTapTables[type_];
  // Turns tap milliseconds into samples and stretches them by the room size in one factor.
  const float scale = b.size * fs_ / 1000.0f;
  float el = 0.0f;
  float er = 0.0f;
  for (int k = 0; k < taps.count; ++k) {
    const Tap& t = taps.taps[k];
    const float a = er_a_.read(t.left_ms * scale);
    const float bb = er_b_.read(t.right_ms * scale);
    el += t.gain * a;
    // Every second tap is inverted on the right, which widens the reflections.
    er += (k & 1) == 0 ? t.gain * bb : -t.gain * bb;
  }
  er_a_.advance();
  er_b_.advance();
  const float eg = b.er_level / (1.0f + c);
  // Only the left sum joins the pre-delayed signal; the right one is heard solely through the
  // direct share added to the output.
  const float in = x + eg * el;

  float tl = 0.0f;
  float tr = 0.0f;
  if (lx224) {
    const VintagePlateTank::Output p = tank_.process(in * b.density);
    tl = p.l;
    tr = p.r;
  } else {
    float v = in;
    for (std::size_t i = 0; i < in_ap_.size(); ++i) {
      Line& line = in_ap_[i];
      const float y = line.read(static_cast<float>(in_ap_read_[i])) - b.diffusion * v;
      line.write(v + b.diffusion * y);
      line.advance();
      v = y;
    }
    if (kTraits[type_].network) {
      process_network(v, tl, tr);
    } else {
      process_combs(v, tl, tr);
    }
  }

  float wl = tl + 0.15f * eg * el;
  float wr = tr + 0.15f * eg * er;
  // Both modes run the same one-pole low-pass; the positive one keeps what the filter leaves out.
  if (b.tone.mode < 0) {
    tone_l_ += (wl - tone_l_) * b.tone_k;
    tone_r_ += (wr - tone_r_) * b.tone_k;
    wl = tone_l_;
    wr = tone_r_;
  } else if (b.tone.mode > 0) {
    tone_l_ += (wl - tone_l_) * b.tone_k;
    tone_r_ += (wr - tone_r_) * b.tone_k;
    wl -= tone_l_;
    wr -= tone_r_;
  }
  if (!both_finite(wl, wr)) {
    clear_memory();
    // Leaves l and r as the dry input, so one sample goes without reverb instead of passing on a
    // bad value.
    return;
  }
  const float mid = 0.5f * (wl + wr);
  // A width of 0 makes the wet signal mono and 1 leaves it unchanged; the dry signal is not
  // narrowed.
  const float side = 0.5f * (wl - wr) * b.width;
  l += (mid + side) * b.wet;
  r += (mid - side) * b.wet;
}

}  // namespace moravox
