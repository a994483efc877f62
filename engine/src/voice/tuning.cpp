/*
 * Turns a tuning name or a patch's own cents into twelve offsets from equal temperament, and maps
 * a note to the degree that indexes them. A name that matches a preset wins, so the patch's list
 * is read only when the lookup fails.
 */
#include "voice/tuning.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "words.hpp"

namespace moravox {

namespace {

constexpr TuningTable kEqual{};
constexpr TuningTable kJust = {0.0f,        11.73129f,  3.910002f,  15.64129f,
                               -13.68629f,  -1.955001f, -9.776284f, 1.955001f,
                               13.68629f,   -15.64129f, 17.59629f,  -11.73129f};
constexpr TuningTable kPythagorean = {0.0f,       -9.775004f, 3.910002f,  -5.865003f,
                                      7.820004f,  -1.955001f, 11.73001f,  1.955001f,
                                      -7.820004f, 5.865003f,  -3.910002f, 9.775004f};
constexpr TuningTable kWerckmeister = {0.0f,   -9.775f, -7.82f,  -5.865f, -9.775f, -1.955f,
                                       -11.73f, -3.91f, -7.82f, -11.73f, -3.91f,  -7.82f};
// Degrees 4 and 11 sit half a semitone low; the rest stay equal.
constexpr TuningTable kRast = {0.0f, 0.0f, 0.0f, 0.0f, -50.0f, 0.0f,
                               0.0f, 0.0f, 0.0f, 0.0f, 0.0f,   -50.0f};

// Quarter-comma meantone: fifths of 696.578... cents from three below the root to eight
// above, each folded into the octave and stored as its offset from the equal degree.
TuningTable meantone() {
  constexpr double kFifthCents = 696.5784284662086;
  TuningTable t{};
  for (int g = -3; g <= 8; ++g) {
    // Twelve consecutive g hit each degree once, as 7 and 12 share no factor. For g = -1, -7 wraps
    // to h = 5, and l = -696.58 + 1200 = 503.42 stores about +3.42.
    const int h = ((7 * g) % 12 + 12) % 12;
    double l = std::fmod(static_cast<double>(g) * kFifthCents, 1200.0);
    if (l < 0.0) l += 1200.0;
    t[static_cast<std::size_t>(h)] = static_cast<float>(l - 100.0 * h);
  }
  return t;
}

}  // namespace

std::optional<TuningTable> lookup_tuning_preset(std::string_view name) {
  const std::string_view n = trim_unicode_whitespace(name);
  // A name of only white space also ends here, so a patch's own cents are ignored for it.
  if (n.empty() || equals_ascii_nocase(n, "equal")) return kEqual;
  if (equals_ascii_nocase(n, "just")) return kJust;
  if (equals_ascii_nocase(n, "pythagorean")) return kPythagorean;
  if (equals_ascii_nocase(n, "werckmeister")) return kWerckmeister;
  if (equals_ascii_nocase(n, "rast")) return kRast;
  if (equals_ascii_nocase(n, "meantone")) {
    // Built on the first request; later calls copy the finished table.
    static const TuningTable table = meantone();
    return table;
  }
  return std::nullopt;
}

TuningTable resolve_tuning_table(std::string_view name, std::span<const float> cents) {
  if (auto preset = lookup_tuning_preset(name)) return *preset;
  TuningTable t{};
  for (std::size_t d = 0; d < kTuningDegrees && d < cents.size(); ++d) {
    const float c = cents[d];
    t[d] = std::isnan(c) ? 0.0f : clamp_finite(c, -kMaxTuningCents, kMaxTuningCents);
  }
  return t;
}

std::size_t tuning_degree(int note, int root) {
  // Widened before subtracting so that extreme ints cannot overflow. The remainder keeps the
  // dividend's sign: note 2 with root 9 gives -7, then 5.
  const long long d = (static_cast<long long>(note) - root) % 12;
  return static_cast<std::size_t>(d < 0 ? d + 12 : d);
}

}  // namespace moravox
