/*
 * Turns a ROM wave into a 256-frame wavetable. The build takes a wave number from the map, decodes
 * its start and size from the directory, and copies its bytes out as floats. Waves of up to 4096
 * samples at the lower indexes become a sweep that adds harmonics from frame to frame; the others
 * are scanned, each frame being a window into the wave. The index masks in both paths need a
 * power-of-two size, which the shift in sq80_wave_span provides.
 */
#include "wavetables/sq80.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "dsp/dsp_common.hpp"
#include "wavetables/factory_gen.hpp"
#include "dsp/fft.hpp"

namespace moravox {
namespace {

constexpr std::size_t kFrame = kBuiltinFrameLength;
constexpr std::size_t kFrames = kBuiltinFrameCount;
constexpr float kSilenceFloor = 1e-9f;

Wavetable empty_table() {
  Wavetable table;
  table.frame_length = kBuiltinFrameLength;
  table.frame_count = kBuiltinFrameCount;
  table.sample_rate = kBuiltinSampleRate;
  table.samples.assign(kFrame * kFrames, 0.0f);
  return table;
}

// Linear read of W at q (0 <= q), the next point after the last wrapping to the start.
float read_looped(const std::vector<float>& w, std::size_t k, float a) {
  const std::size_t next = k + 1 == w.size() ? 0 : k + 1;
  return w[k] * (1.0f - a) + w[next] * a;
}

// Takes the spectrum of the whole wave, resampled to one frame, and rebuilds it with a growing
// number of harmonics. Bin 0 is left out, so an offset in the wave is dropped.
void harmonic_sweep(const std::vector<float>& w, Wavetable& table) {
  const std::size_t size = w.size();
  std::vector<float> re(kFrame), im(kFrame, 0.0f);
  const float step = static_cast<float>(size) / 2048.0f;
  for (std::size_t i = 0; i < kFrame; ++i) {
    const float pos = static_cast<float>(i) * step;
    const float fl = std::floor(pos);
    const std::size_t k = static_cast<std::size_t>(fl) & (size - 1);
    re[i] = read_looped(w, k, pos - fl);
  }
  fft_recurrent_twiddles(re, im);
  std::vector<float> mag(kFrame / 2 + 1), phase(kFrame / 2 + 1);
  for (std::size_t k = 1; k <= kFrame / 2; ++k) {
    mag[k] = 2.0f * std::hypot(re[k], im[k]) / 2048.0f;
    phase[k] = std::atan2(im[k], re[k]);
  }
  // Capped at 1023 so that bins k and kFrame - k never meet at 1024.
  const std::size_t hmax = std::min<std::size_t>(size / 2, 1023);
  const float octaves = std::log2(static_cast<float>(hmax));
  for (std::size_t u = 0; u < kFrames; ++u) {
    // The count grows exponentially: a 256-sample wave has hmax 128, or 7 octaves, so frame 0
    // holds 1 harmonic, frame 128 holds 11 and frame 255 holds 128.
    const float e = static_cast<float>(u) / 255.0f * octaves;
    const std::size_t h = std::clamp<std::size_t>(round_to_int<std::size_t>(std::exp2(e)), 1, 1023);
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    // The spectrum of the wanted frame, conjugated, so the forward transform synthesises it.
    for (std::size_t k = 1; k <= h; ++k) {
      const float a = 1024.0f * mag[k];
      const float cr = a * std::cos(phase[k]);
      const float ci = a * std::sin(phase[k]);
      re[k] = cr;
      im[k] = -ci;
      re[kFrame - k] = cr;
      im[kFrame - k] = ci;
    }
    fft_recurrent_twiddles(re, im);
    std::span<float> frame(table.samples.data() + u * kFrame, kFrame);
    for (std::size_t n = 0; n < kFrame; ++n) frame[n] = re[n] / 2048.0f;
    // Normalised frame by frame, so frames with few harmonics peak as high as full ones.
    normalise_peak(frame, 0.0f);
  }
}

void scan(const std::vector<float>& w, bool looped, Wavetable& table) {
  const std::size_t size = w.size();
  // The window start moves from 0 to size - 2048, so the last frame ends with the wave: 8192
  // samples give offsets 0 to 6144. With 2048 samples or fewer the span is 0 and all frames are
  // the same.
  const float span = static_cast<float>(size > kFrame ? size - kFrame : 0);
  const float size_f = static_cast<float>(size);
  for (std::size_t t = 0; t < kFrames; ++t) {
    const float offset = static_cast<float>(t) / 255.0f * span;
    float* frame = table.samples.data() + t * kFrame;
    for (std::size_t i = 0; i < kFrame; ++i) {
      float q = static_cast<float>(i) + offset;
      if (looped) {
        q = std::fmod(q, size_f);
        const float fl = std::floor(q);
        const std::size_t k = static_cast<std::size_t>(fl) & (size - 1);
        frame[i] = read_looped(w, k, q - fl);
      } else if (q >= size_f - 1.0f) {
        // The last point has no neighbour to blend with, so reading stops before it and w[k + 1]
        // below stays in range.
        frame[i] = 0.0f;
      } else {
        const float fl = std::floor(q);
        const std::size_t k = static_cast<std::size_t>(fl);
        const float a = q - fl;
        frame[i] = w[k] * (1.0f - a) + w[k + 1] * a;
      }
    }
  }
  normalise_peak(table.samples, kSilenceFloor);
}

}  // namespace

// Byte 0 reads as silence, not as -1; the rest are centred on 128, so 1 gives about -0.992 and 255
// about 0.992.
float sq80_sample(std::uint8_t byte) {
  return byte == 0 ? 0.0f : (static_cast<float>(byte) - 128.0f) / 128.0f;
}

// Bits 3 to 5 of the flags pick a size from 256 to 32768; bit 7 is the low bank bit and bit 6 the
// high one. Page 0x10 with flags 0x98 gives 2048 samples from 65536 + 4096 = 69632. The wave
// number is not checked here, so the caller must do it.
Sq80WaveSpan sq80_wave_span(const Sq80Rom& rom, std::size_t wave) {
  const std::uint8_t page = rom.directory[wave * kSq80DirectoryEntrySize];
  const std::uint8_t flags = rom.directory[wave * kSq80DirectoryEntrySize + 1];
  const std::uint32_t size = 1u << (8 + ((flags >> 3) & 7));
  const std::uint32_t bank = static_cast<std::uint32_t>((flags >> 7) | ((flags >> 5) & 2));
  return {bank * 65536u + static_cast<std::uint32_t>(page) * 256u, size};
}

std::optional<Wavetable> build_sq80_wavetables(std::size_t index) {
  if (index >= kSq80WaveformCount) return std::nullopt;
  return build_sq80_wavetables(sq80_rom(), index);
}

std::optional<Wavetable> build_sq80_wavetables(const Sq80Rom& rom, std::size_t index) {
  if (index >= kSq80WaveformCount) return std::nullopt;
  const std::size_t wave = rom.map[index * kSq80MapRowSize + kSq80BuilderZone];
  if (wave >= kSq80RomWaveCount) return std::nullopt;
  const Sq80WaveSpan at = sq80_wave_span(rom, wave);

  std::vector<float> w(at.size);
  for (std::uint32_t i = 0; i < at.size; ++i) {
    const std::size_t address = (static_cast<std::size_t>(at.start) + i) % kSq80RomSize;
    // A short image (a test fixture) reads as silence past its end.
    w[i] = address < rom.rom.size() ? sq80_sample(rom.rom[address]) : 0.0f;
  }

  Wavetable table = empty_table();
  // Longer waves at these indexes take the looped scan instead; only 54 to 69 are read once and
  // then fall silent.
  if (index <= 53 && at.size <= 4096) {
    harmonic_sweep(w, table);
  } else {
    const bool one_shot = index >= 54 && index <= 69;
    scan(w, !one_shot, table);
  }
  return table;
}

}  // namespace moravox
