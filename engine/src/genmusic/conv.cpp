/*
 * Convolves stereo input with a synthetic impulse that is generated twice: once to measure its
 * energy, once to scale and transform it into partitions. `build_step` carries that work forward,
 * and `process` calls it before convolving, so new partitions join the sound as they are stored.
 * The head answers within the current block, while the tail's result is computed one 2048-sample
 * period ahead of its use. Building and convolving share the same scratch arrays, which is
 * possible because neither keeps anything in them between calls.
 */
#include "genmusic/conv.hpp"

#include <algorithm>
#include <cmath>

namespace moravox::genmusic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kHeadFft = 256;
constexpr std::size_t kTailFft = 4096;
constexpr std::size_t kHeadBins = kHeadFft / 2 + 1;
constexpr std::size_t kTailBins = kTailFft / 2 + 1;
constexpr std::size_t kHeadPartitions = 16;
constexpr std::size_t kTailPartition = kTailFft / 2;  // 2048 impulse samples
// The head must cover exactly one tail partition: the tail's output arrives one period late, and
// its first partition starts at impulse sample 2048.
constexpr std::size_t kHeadLength = kHeadPartitions * kConvBlock;  // 2048
constexpr std::uint64_t kHeadCost = 512;
constexpr std::uint64_t kTailCost = 8192;

constexpr std::uint64_t kPlainSeed = 0x51DEC0DE2E7E1B01ull;
constexpr std::uint64_t kRoomSeed = 0x5EA7ED020C0A11A1ull;
constexpr std::uint32_t kRoomTapSeed = 0x6A7E0003u;

// Plain shape.
constexpr double kPlainExponent = 2.2;
constexpr double kPlainRise = 400.0;  // samples
constexpr double kPlainSmoothing = 0.22;

// Room shape.
constexpr double kRoomGap = 0.012;      // s of silence before the first reflection
constexpr double kRoomSparse = 0.07;    // s over which the reflections grow dense
constexpr double kRoomMinLength = 0.4;  // s
constexpr double kRoomFadeStart = 0.85;
constexpr double kLn1000 = 6.9078;      // 60 dB
constexpr double kRoomHighHz = 2200.0;
constexpr double kRoomLowHz = 260.0;

// Normalisation: -58 dBFS RMS at 44.1 kHz.
constexpr double kTargetRms = 0.0012589254117941662;
constexpr double kMinRms = 0.000125;
// Equals kTargetRms / kMinRms, so the gain meets this ceiling without a jump as the RMS falls to
// the minimum.
constexpr double kFallbackGain = 10.07140329435333;
constexpr double kReferenceRate = 44100.0;

// Relies on unsigned arithmetic wrapping at 32 bits. The caller's state advances by a fixed step
// per draw, so restoring the state replays the sequence.
std::uint32_t mulberry32(std::uint32_t& state) {
  state += 0x6D2B79F5u;
  std::uint32_t z = state;
  z = (z ^ (z >> 15)) * (z | 1u);
  z = z ^ (z + (z ^ (z >> 7)) * (z | 61u));
  return z ^ (z >> 14);
}

// Dividing by 2^32 gives a value from 0 up to but not including 1, so `noise` stays in -1 up to
// but not including 1.
double unit(std::uint32_t x) { return static_cast<double>(x) / 4294967296.0; }
double noise(std::uint32_t& state) { return 2.0 * unit(mulberry32(state)) - 1.0; }

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// A length of 5000 leaves 2952 samples after the head and needs 2 partitions; 2048 or less needs
// none. The test also keeps the unsigned subtraction from wrapping.
std::uint64_t tail_partitions_for(std::uint64_t length) {
  return length > kHeadLength ? ceil_div(length - kHeadLength, kTailPartition) : 0;
}

// Splits a two-for-one transform (left real, right imaginary) into the two half spectra.
void store_partition(const std::vector<float>& re, const std::vector<float>& im,
                     std::size_t n, PartitionSpectra& spectra, std::size_t slot) {
  const std::size_t base = slot * spectra.bins;
  for (std::size_t i = 0; i < spectra.bins; ++i) {
    // The spectrum of a real signal mirrors as its conjugate, so the sum and difference of bins i
    // and n - i separate the channels. The modulo pairs bin 0 with itself.
    const std::size_t r = (n - i) % n;
    spectra.lre[base + i] = (re[i] + re[r]) / 2.0f;
    spectra.lim[base + i] = (im[i] - im[r]) / 2.0f;
    spectra.rre[base + i] = (im[i] + im[r]) / 2.0f;
    spectra.rim[base + i] = -(re[i] - re[r]) / 2.0f;
  }
}

// acc += input[slot] x impulse[partition], channel by channel, as complex products.
void accumulate_partition(const PartitionSpectra& input, std::size_t slot,
                          const PartitionSpectra& impulse, std::size_t partition,
                          SpectrumAccumulator& acc) {
  const std::size_t bins = input.bins;
  // `__restrict` promises that the accumulator does not overlap either input, so `acc` must have
  // its own storage, with at least `bins` entries per array.
  const float* __restrict xlr = input.lre.data() + slot * bins;
  const float* __restrict xli = input.lim.data() + slot * bins;
  const float* __restrict xrr = input.rre.data() + slot * bins;
  const float* __restrict xri = input.rim.data() + slot * bins;
  const float* __restrict hlr = impulse.lre.data() + partition * bins;
  const float* __restrict hli = impulse.lim.data() + partition * bins;
  const float* __restrict hrr = impulse.rre.data() + partition * bins;
  const float* __restrict hri = impulse.rim.data() + partition * bins;
  float* __restrict alr = acc.lre.data();
  float* __restrict ali = acc.lim.data();
  float* __restrict arr = acc.rre.data();
  float* __restrict ari = acc.rim.data();
  for (std::size_t i = 0; i < bins; ++i) {
    alr[i] += xlr[i] * hlr[i] - xli[i] * hli[i];
    ali[i] += xli[i] * hlr[i] + xlr[i] * hli[i];
    arr[i] += xrr[i] * hrr[i] - xri[i] * hri[i];
    ari[i] += xri[i] * hrr[i] + xrr[i] * hri[i];
  }
}

// Joins the two half spectra into one full spectrum whose inverse has left as real part
// and right as imaginary part.
void pack_spectrum(const SpectrumAccumulator& acc, std::size_t n, std::vector<float>& re,
                   std::vector<float>& im) {
  re[0] = acc.lre[0] - acc.rim[0];
  im[0] = acc.lim[0] + acc.rre[0];
  for (std::size_t i = 1; i <= n / 2; ++i) {
    re[i] = acc.lre[i] - acc.rim[i];
    im[i] = acc.lim[i] + acc.rre[i];
    // Bin n/2 is its own mirror, so writing it again through n - i would overwrite the value just
    // stored.
    if (i < n / 2) {
      re[n - i] = acc.lre[i] + acc.rim[i];
      im[n - i] = acc.rre[i] - acc.lim[i];
    }
  }
}

// Drops the first `shift` samples of a history and appends `fresh`.
void push_history(std::vector<float>& history, const float* fresh, std::size_t shift) {
  // The destination begins before the source, so a forward copy is valid even if the two ranges
  // overlap. `shift` must not exceed the history's size.
  std::copy(history.begin() + static_cast<std::ptrdiff_t>(shift), history.end(),
            history.begin());
  std::copy(fresh, fresh + shift, history.end() - static_cast<std::ptrdiff_t>(shift));
}

}  // namespace

// Filter states and the counter start at zero and the seeds are constants, so a second start with
// the same arguments replays the same pairs. `measure` and `build` depend on that.
ImpulseGenerator ImpulseGenerator::start(ImpulseShape shape, std::uint64_t length,
                                         double sample_rate) {
  ImpulseGenerator g;
  g.shape = shape;
  g.sample_rate = sample_rate;
  g.tap_state = kRoomTapSeed;
  const std::uint64_t seed = shape == ImpulseShape::Plain ? kPlainSeed : kRoomSeed;
  g.left_state = static_cast<std::uint32_t>(seed & 0xFFFFFFFFu);
  g.right_state = static_cast<std::uint32_t>(seed >> 32);
  g.length = length;
  // One-pole coefficients: at 44100 Hz k_hi is about 0.731 and k_lo about 0.964, so the filters in
  // `next` move about 27% and 3.6% of the way to their input per sample.
  g.k_hi = std::exp(-2.0 * kPi * kRoomHighHz / sample_rate);
  g.k_lo = std::exp(-2.0 * kPi * kRoomLowHz / sample_rate);
  return g;
}

ImpulseGenerator::Pair ImpulseGenerator::next() {
  const std::uint64_t c = produced++;
  // Past the end the generator yields silence without drawing noise, which pads the last partition
  // with zeros.
  if (c >= length) return {0.0, 0.0};
  const double n = static_cast<double>(length);
  const double cd = static_cast<double>(c);
  const double nl = noise(left_state);
  const double nr = noise(right_state);
  if (shape == ImpulseShape::Plain) {
    // The envelope is about 0.22 halfway through. The ramp over the first 400 samples makes the
    // very first one zero, so a one-sample plain impulse is silent.
    double e = std::pow(1.0 - cd / n, kPlainExponent);
    if (cd < kPlainRise) e *= cd / kPlainRise;
    smooth_l = smooth_l + (nl - smooth_l) * kPlainSmoothing;
    smooth_r = smooth_r + (nr - smooth_r) * kPlainSmoothing;
    return {e * smooth_l, e * smooth_r};
  }
  const double t = cd / sample_rate;
  const double span = std::max(n / sample_rate, kRoomMinLength);
  // pow(0, 1.6) and pow(1, 1.6) are exact: only the sparse stretch needs the power.
  const double grow = std::clamp((t - kRoomGap) / kRoomSparse, 0.0, 1.0);
  const double density =
      0.97 * (grow > 0.0 && grow < 1.0 ? std::pow(grow, 1.6) : grow) + 0.03;
  // The tap is drawn and the filters below are advanced even for samples that end up silent, so
  // noise sequences and filter states do not depend on which taps sound.
  const double tap = unit(mulberry32(tap_state));
  // `a` leans on the right noise and `b` on the left. As `b` feeds the right low filter, the lows
  // of both channels stay closely related, while `a` keeps the band above them wide.
  const double a = 0.3 * nl + 0.95 * nr;
  const double b = 0.86 * nl + 0.51 * nr;
  low_l = low_l + (nl - low_l) * (1.0 - k_lo);
  low_r = low_r + (b - low_r) * (1.0 - k_lo);
  up_l = up_l + (nl - up_l) * (1.0 - k_hi);
  up_r = up_r + (a - up_r) * (1.0 - k_hi);
  if (t < kRoomGap || tap >= density) return {0.0, 0.0};
  const double tau = t - kRoomGap;
  // Each band falls 60 dB over its own share of the span: for 2 s, the highs take 0.88 s, the
  // middle 1.44 s and the lows 1.84 s.
  const double g_hi = std::exp(-kLn1000 * tau / (0.44 * span));
  const double g_mid = std::exp(-kLn1000 * tau / (0.72 * span));
  const double g_lo = std::exp(-kLn1000 * tau / (0.92 * span));
  const double pos = cd / n;
  // The last 15% fades linearly to zero, so the impulse does not stop abruptly; at 0.925 of the
  // length the factor is 0.5.
  const double fade = pos > kRoomFadeStart ? std::max(0.0, (1.0 - pos) / 0.15) : 1.0;
  // Sparse taps are raised to hold the average power: at density 0.25 a quarter of the samples
  // sound, each at twice the level.
  const double norm = std::sqrt(density);
  const double left =
      fade * (2.4 * g_lo * low_l + g_mid * (up_l - low_l) + 0.7 * g_hi * (nl - up_l)) / norm;
  const double right =
      fade * (2.4 * g_lo * low_r + g_mid * (up_r - low_r) + 0.7 * g_hi * (nr - up_r)) / norm;
  return {left, right};
}

float impulse_gain(double energy, std::uint64_t length, double sample_rate) {
  const double rms = std::sqrt(energy / (2.0 * static_cast<double>(length)));
  const double scale = kReferenceRate / sample_rate;
  // An all-zero impulse lands here, and so does length 0, whose 0/0 is not finite. Without the
  // fallback, the division below would give an infinite or undefined gain.
  if (!std::isfinite(rms) || rms < kMinRms) return static_cast<float>(scale * kFallbackGain);
  return static_cast<float>(scale * (kTargetRms / rms));
}

StereoImpulse render_impulse(ImpulseShape shape, std::uint64_t length, double sample_rate) {
  ImpulseGenerator g = ImpulseGenerator::start(shape, length, sample_rate);
  double energy = 0.0;
  for (std::uint64_t i = 0; i < length; ++i) {
    const auto p = g.next();
    energy += p.left * p.left + p.right * p.right;
  }
  const float gain = impulse_gain(energy, length, sample_rate);
  // Restarting replays the measured samples, which saves storing them before the gain is known.
  // The cast to float comes before the multiplication, as in `build`, so the results match.
  g = ImpulseGenerator::start(shape, length, sample_rate);
  StereoImpulse out;
  out.left.resize(length);
  out.right.resize(length);
  for (std::uint64_t i = 0; i < length; ++i) {
    const auto p = g.next();
    out.left[i] = static_cast<float>(p.left) * gain;
    out.right[i] = static_cast<float>(p.right) * gain;
  }
  return out;
}

PartitionSpectra::PartitionSpectra(std::size_t count, std::size_t bin_count)
    : lre(count * bin_count), lim(count * bin_count), rre(count * bin_count),
      rim(count * bin_count), bins(bin_count) {}

SpectrumAccumulator::SpectrumAccumulator(std::size_t bins)
    : lre(bins), lim(bins), rre(bins), rim(bins) {}

void SpectrumAccumulator::clear() {
  std::fill(lre.begin(), lre.end(), 0.0f);
  std::fill(lim.begin(), lim.end(), 0.0f);
  std::fill(rre.begin(), rre.end(), 0.0f);
  std::fill(rim.begin(), rim.end(), 0.0f);
}

ConvReverb::ConvReverb(double sample_rate, ImpulseShape shape, std::uint64_t tail_partitions)
    : head_plan_(*Fft::make(kHeadFft)),
      tail_plan_(*Fft::make(kTailFft)),
      head_impulse_(kHeadPartitions, kHeadBins),
      head_input_(kHeadPartitions, kHeadBins),
      head_hist_l_(kHeadFft),
      head_hist_r_(kHeadFft),
      tail_impulse_(tail_partitions, kTailBins),
      tail_input_(tail_partitions, kTailBins),
      tail_hist_l_(kTailFft),
      tail_hist_r_(kTailFft),
      tail_acc_(kTailBins),
      head_acc_(kHeadBins),
      tail_out_l_(kTailPartition),
      tail_out_r_(kTailPartition),
      tail_re_(kTailFft),
      tail_im_(kTailFft),
      head_re_(kHeadFft),
      head_im_(kHeadFft),
      tail_collect_l_(kTailPartition),
      tail_collect_r_(kTailPartition),
      sample_rate_(sample_rate),
      tail_allocated_(tail_partitions),
      shape_(shape) {}

ConvReverb ConvReverb::make(double sample_rate, double length_ms, ImpulseShape shape) {
  const double max_ms = shape == ImpulseShape::Plain ? kMaxPlainMs : kMaxRoomMs;
  const auto max_length = static_cast<std::uint64_t>(std::ceil(max_ms * sample_rate / 1000.0));
  // At least one tail partition is allocated because `process` takes ring positions modulo this
  // count. A plain impulse at 44100 Hz can reach 529200 samples and gets 258.
  ConvReverb r(sample_rate, shape, std::max<std::uint64_t>(1, tail_partitions_for(max_length)));
  const double samples = std::floor(length_ms * sample_rate / 1000.0);
  // Lengths under one sample, negative ones and NaN all fail the test and become 1, so the cast
  // does not see them.
  r.pending_start_ = samples >= 1.0 ? static_cast<std::uint64_t>(samples) : 1;
  return r;
}

// A later request replaces one still waiting. The next `build_step` picks it up and abandons any
// build in progress.
void ConvReverb::request_length(std::uint64_t samples) { pending_start_ = samples; }

std::uint64_t ConvReverb::build_progress() const {
  switch (build_.phase) {
    case BuildPhase::Measuring: return build_.generator.produced;
    case BuildPhase::Building: return build_.next_partition;
    case BuildPhase::Finished: break;
  }
  return 0;
}

// Without a budget limit each step completes a whole phase, so a pending length takes two passes:
// one to measure, one to build.
void ConvReverb::build_to_completion() {
  while (pending_start_ || build_.phase != BuildPhase::Finished) build_step(kUnlimited);
}

void ConvReverb::build_step(std::uint64_t budget) {
  if (pending_start_) {
    const std::uint64_t length = *pending_start_;
    pending_start_.reset();
    // Resets the build bookkeeping but not the stored spectra or the partition counts, which is
    // why the previous impulse stays audible while the new one is measured.
    build_ = BuildState{};
    build_.phase = BuildPhase::Measuring;
    build_.generator = ImpulseGenerator::start(shape_, length, sample_rate_);
    measure(budget);
    return;
  }
  switch (build_.phase) {
    case BuildPhase::Finished: return;
    case BuildPhase::Measuring: measure(budget); return;
    case BuildPhase::Building: build(budget); return;
  }
}

void ConvReverb::measure(std::uint64_t budget) {
  ImpulseGenerator& g = build_.generator;
  // One pair costs one unit. Capping at the remainder keeps the generator from running past its
  // length: 529200 pairs at 16385 per block take 33 blocks.
  const std::uint64_t count = std::min(budget, g.length - g.produced);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto p = g.next();
    build_.energy += p.left * p.left + p.right * p.right;
  }
  if (g.produced < g.length) return;
  build_.gain = impulse_gain(build_.energy, g.length, sample_rate_);
  // Building needs the same samples from the beginning, so the generator is rewound once the gain
  // is known.
  g = ImpulseGenerator::start(shape_, g.length, sample_rate_);
  build_.phase = BuildPhase::Building;
  build_.next_partition = 0;
}

void ConvReverb::build(std::uint64_t budget) {
  ImpulseGenerator& g = build_.generator;
  // A request longer than the allocation is cut off here, although its energy was measured over
  // the full length.
  const std::uint64_t needed = std::min(tail_allocated_, tail_partitions_for(g.length));
  const float gain = build_.gain;
  std::uint64_t spent = 0;
  // Cost is checked before a partition starts, and a started one is completed. With a budget of
  // 16385, tail costs of 8192, 16384 and 24576 let three through.
  while (spent < budget) {
    const std::uint64_t k = build_.next_partition;
    if (k < kHeadPartitions) {
      // Only the first half is filled with impulse samples. The zeros in the second half leave
      // room for the convolution, so the later half of each block's inverse is free of
      // wrap-around.
      std::fill(head_re_.begin(), head_re_.end(), 0.0f);
      std::fill(head_im_.begin(), head_im_.end(), 0.0f);
      for (std::size_t i = 0; i < kConvBlock; ++i) {
        const auto p = g.next();
        head_re_[i] = static_cast<float>(p.left) * gain;
        head_im_[i] = static_cast<float>(p.right) * gain;
      }
      head_plan_.transform(head_re_, head_im_, false);
      store_partition(head_re_, head_im_, kHeadFft, head_impulse_, k);
      // Never shrinks: during the first build the head grows partition by partition, and in a
      // rebuild new partitions replace old ones in place while the full head keeps playing.
      head_built_ = std::max<std::uint64_t>(head_built_, k + 1);
      spent += kHeadCost;
    } else {
      const std::uint64_t j = k - kHeadPartitions;
      // Reached once every needed tail partition is stored. Setting the count here also drops the
      // old tail when the new impulse fits in the head.
      if (j >= needed) {
        tail_active_ = needed;
        build_.phase = BuildPhase::Finished;
        return;
      }
      std::fill(tail_re_.begin(), tail_re_.end(), 0.0f);
      std::fill(tail_im_.begin(), tail_im_.end(), 0.0f);
      for (std::size_t i = 0; i < kTailPartition; ++i) {
        const auto p = g.next();
        tail_re_[i] = static_cast<float>(p.left) * gain;
        tail_im_[i] = static_cast<float>(p.right) * gain;
      }
      tail_plan_.transform(tail_re_, tail_im_, false);
      store_partition(tail_re_, tail_im_, kTailFft, tail_impulse_, j);
      // Growing extends the tail one partition at a time; shrinking cuts it at once. With 10
      // active and 4 needed, the first new partition brings the count to 4; with 12 needed it
      // stays 10 until the eleventh is stored.
      tail_active_ = j + 1 > tail_active_ ? j + 1 : std::min(tail_active_, needed);
      spent += kTailCost;
    }
    build_.next_partition = k + 1;
  }
}

void ConvReverb::process(std::span<const float, kConvBlock> in_l,
                         std::span<const float, kConvBlock> in_r,
                         std::span<float, kConvBlock> out_l, std::span<float, kConvBlock> out_r) {
  if (pending_start_ || build_.phase != BuildPhase::Finished) build_step(kBlockBudget);
  const std::uint64_t b = block_counter_;

  // Head: overlap-save over the last two blocks, newest input spectrum in slot head_pos_.
  push_history(head_hist_l_, in_l.data(), kConvBlock);
  push_history(head_hist_r_, in_r.data(), kConvBlock);
  std::copy(head_hist_l_.begin(), head_hist_l_.end(), head_re_.begin());
  std::copy(head_hist_r_.begin(), head_hist_r_.end(), head_im_.begin());
  head_plan_.transform(head_re_, head_im_, false);
  // The ring is filled backwards, so slot head_pos_ + i holds the input from i blocks ago, the one
  // that impulse partition i must meet.
  head_pos_ = (head_pos_ + kHeadPartitions - 1) % kHeadPartitions;
  store_partition(head_re_, head_im_, kHeadFft, head_input_, head_pos_);
  head_acc_.clear();
  for (std::uint64_t i = 0; i < head_built_; ++i) {
    accumulate_partition(head_input_, (head_pos_ + i) % kHeadPartitions, head_impulse_, i,
                         head_acc_);
  }
  pack_spectrum(head_acc_, kHeadFft, head_re_, head_im_);
  head_plan_.transform(head_re_, head_im_, true);
  const std::size_t at = kConvBlock * b;
  for (std::size_t t = 0; t < kConvBlock; ++t) {
    // The first 128 samples of the inverse contain wrap-around and are skipped. The tail part
    // added here was finished at the end of the previous period.
    out_l[t] = head_re_[kConvBlock + t] / static_cast<float>(kHeadFft) + tail_out_l_[at + t];
    out_r[t] = head_im_[kConvBlock + t] / static_cast<float>(kHeadFft) + tail_out_r_[at + t];
  }
  // The input is read again after the output has been written, so the output spans must not share
  // memory with the input spans.
  std::copy(in_l.begin(), in_l.end(), tail_collect_l_.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy(in_r.begin(), in_r.end(), tail_collect_r_.begin() + static_cast<std::ptrdiff_t>(at));

  // Spread the older tail partitions' multiply-accumulates evenly over the period.
  const std::uint64_t active = tail_active_;
  // The ring spans the allocated count, not the active one, so input history already exists for
  // partitions that become active later.
  const std::uint64_t L = tail_allocated_;
  // Partition 0 is left out because it needs the spectrum of the period still being collected.
  if (active > 1) {
    // With 258 active, block 0 handles partitions 1 to 17 and block 15 ends at 257, so each block
    // does 16 or 17. `tail_progress_` prevents repeats when the active count changes during the
    // period.
    const std::uint64_t end =
        std::min(ceil_div((active - 1) * (b + 1), kHeadPartitions) + 1, active);
    for (std::uint64_t i = std::max<std::uint64_t>(tail_progress_, 1); i < end; ++i) {
      // tail_pos_ still marks the previous period's spectrum, hence the -1: it anticipates the
      // step back made at the period's end.
      accumulate_partition(tail_input_, (i + tail_pos_ - 1) % L, tail_impulse_, i, tail_acc_);
      tail_progress_ = i + 1;
    }
  }

  block_counter_ = b + 1;
  if (b != kHeadPartitions - 1) return;

  // End of a 2048-sample period: transform it, add the newest partition, and hand the
  // tail's output to the next period.
  block_counter_ = 0;
  push_history(tail_hist_l_, tail_collect_l_.data(), kTailPartition);
  push_history(tail_hist_r_, tail_collect_r_.data(), kTailPartition);
  std::copy(tail_hist_l_.begin(), tail_hist_l_.end(), tail_re_.begin());
  std::copy(tail_hist_r_.begin(), tail_hist_r_.end(), tail_im_.begin());
  tail_plan_.transform(tail_re_, tail_im_, false);
  // The slot being overwritten was not read by partitions 1 and up in this period, so the sums
  // already made are unaffected.
  tail_pos_ = (tail_pos_ + L - 1) % L;
  store_partition(tail_re_, tail_im_, kTailFft, tail_input_, tail_pos_);
  if (active >= 1) accumulate_partition(tail_input_, tail_pos_, tail_impulse_, 0, tail_acc_);
  pack_spectrum(tail_acc_, kTailFft, tail_re_, tail_im_);
  tail_plan_.transform(tail_re_, tail_im_, true);
  for (std::size_t i = 0; i < kTailPartition; ++i) {
    // Keeps the half without wrap-around. Playing it one period later supplies the 2048-sample
    // offset at which the tail's impulse begins.
    tail_out_l_[i] = tail_re_[kTailPartition + i] / static_cast<float>(kTailFft);
    tail_out_r_[i] = tail_im_[kTailPartition + i] / static_cast<float>(kTailFft);
  }
  // Must follow the packing above: the next period's partial sums start from zero, and the
  // progress reset makes them begin at partition 1 again.
  tail_acc_.clear();
  tail_progress_ = 0;
}

}  // namespace moravox::genmusic
