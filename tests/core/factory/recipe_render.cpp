/*
 * Plays one note of a patch offline and turns the audio into figures a test can judge. A recipe is
 * first expanded into parameters, its wavetables are gathered, and the built engine then runs
 * inside a stack block by block. The output buffers and the extremes noted by the trace end up in
 * one RenderResult. The pass check and the measurements work from that result alone, so one render
 * can serve both. The wavetable cache outlives the renders, while engine, stack and trace are made
 * anew for each note.
 */
#include "recipe_render.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <sstream>

#include "engine.hpp"
#include "factory/authored.hpp"
#include "params/build_instrument.hpp"
#include "params/push.hpp"
#include "sources/wavetables.hpp"
#include "stack.hpp"

namespace moravox::test {

namespace {

// At most the limiter's window (3 ms and one frame at 48 kHz): the gain read after each block
// is then its low point, which holds for a whole window.
constexpr std::size_t kBlock = 128;
constexpr double kReleaseSeconds = 1.5;
constexpr double kMinHoldSeconds = 2.0;
constexpr double kWindowSeconds = 0.1;
constexpr float kVelocity = 0.8f;

// Folds the per-block reports into one figure each for the whole render: the highest peak, the
// lowest limiter gain, and a finite flag that stays false once any block has cleared it.
class Trace : public StackTraceSink {
 public:
  void on_block(const StackBlockTrace& b) override {
    peak = std::max(peak, b.peak);
    finite = finite && b.finite;
    smallest_gain = std::min(smallest_gain, b.limiter_gain);
  }
  float peak = 0.0f;
  bool finite = true;
  float smallest_gain = 1.0f;
};

// One cache for every render of the test program, as the program keeps one.
WavetableCache& shared_cache() {
  static WavetableCache cache;
  return cache;
}

// Builds just the tables the cache does not hold yet, so patches that share a table pay for it
// once. An id whose build fails is passed over without an error and never enters the cache here.
WavetableMap tables_for(const SynthParams& params) {
  WavetableCache& cache = shared_cache();
  const std::vector<std::uint64_t> ids = collect_wavetable_ids(params.oscs);
  for (const std::uint64_t id : ids) {
    if (cache.contains(id)) continue;
    if (auto built = build_wavetable(id)) cache.insert(id, std::move(built->table), ids);
  }
  return wavetables_for(cache, params);
}

// Mean square over both sides, hence the division by 2 * len: a constant 0.1 on left and right
// gives 0.01, which is -20 dB. Silence returns -300 in place of the logarithm of zero. The caller
// must keep at + len within both vectors.
double window_db(const std::vector<float>& l, const std::vector<float>& r, std::size_t at, std::size_t len) {
  double sum = 0.0;
  for (std::size_t i = at; i < at + len; ++i) sum += double(l[i]) * l[i] + double(r[i]) * r[i];
  const double ms = sum / double(2 * len);
  return ms > 0.0 ? 10.0 * std::log10(ms) : -300.0;
}

}  // namespace

int render_key_for(std::string_view category) { return category.find("Bass") != std::string_view::npos ? 48 : 60; }

RenderResult render_patch_note(const SynthParams& params, int key) {
  return render_patch_note(params, key, tables_for(params));
}

RenderResult render_patch_note(const SynthParams& params, int key, const WavetableMap& tables) {
  RenderResult out;
  out.key = key;
  const double attack = params.envs.empty() ? 0.0 : std::max(0.0, double(params.envs.front().attack));
  // A slow attack gets time to finish plus half a second: an attack of 3 s is held for 3.5 s,
  // while one of 1 s stays at the 2 s minimum.
  out.held_seconds = std::max(kMinHoldSeconds, attack + 0.5);
  const auto held = static_cast<std::size_t>(out.held_seconds * kRenderRate);
  const auto total = held + static_cast<std::size_t>(kReleaseSeconds * kRenderRate);

  // No clock-seeded start phases or voice draws: the check must give the same answer in
  // every run, or an entry near a bound would pass or fail by chance.
  EnginePatch patch = build_instrument(params, tables, kRenderRate);
  patch.randomise = false;
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(std::move(patch)));
  engines.front()->use_own_voice_draws(1);
  EngineStack stack(std::move(engines));
  stack.set_final_gain(params.finalGain);
  Trace trace;
  stack.set_trace(&trace);
  // The notes go straight to this engine while the audio is pulled through the stack, which owns
  // it; the reference is good only as long as the stack lives.
  Engine& engine = *stack.engines().front();

  out.left.assign(total, 0.0f);
  out.right.assign(total, 0.0f);
  engine.note_on(key, kVelocity);
  for (std::size_t pos = 0; pos < total;) {
    if (pos == held) engine.note_off(key);
    std::size_t len = std::min(kBlock, total - pos);
    // Cuts the block short at the release so that pos lands exactly on held; otherwise the
    // equality test above could miss it and the note would never end. A hold of 100800 frames is
    // 787 full blocks and one of 64.
    if (pos < held) len = std::min(len, held - pos);
    stack.render(std::span<float>(out.left.data() + pos, len), std::span<float>(out.right.data() + pos, len));
    stack.drain_released();
    pos += len;
  }
  // The trace is declared after the stack and so is destroyed before it; unhooking it leaves the
  // stack no dangling pointer.
  stack.set_trace(nullptr);

  const auto window = static_cast<std::size_t>(kWindowSeconds * kRenderRate);
  // Windows overlap by half, 4800 frames in steps of 2400, so a short burst that straddles one
  // window's edge falls more fully into the next.
  for (std::size_t at = 0; at + window <= total; at += window / 2)
    out.loudest_window_db = std::max(out.loudest_window_db, window_db(out.left, out.right, at, window));
  out.peak_into_limiter = trace.peak;
  out.finite = trace.finite;
  out.smallest_limiter_gain = trace.smallest_gain;
  return out;
}

RenderResult render_recipe_note(const Recipe& recipe, std::string_view category) {
  return render_patch_note(expand_authored_patch(recipe), render_key_for(category));
}

::testing::AssertionResult passes_render_check(const RenderResult& r, double floor_db, double peak_ceiling_db) {
  std::ostringstream faults;
  // Both level tests are negated comparisons, so a NaN level counts as a failure instead of
  // slipping through. The faults are collected, not returned one at a time, so a single run
  // reports them all.
  if (!(r.loudest_window_db > floor_db))
    faults << " loudest 100 ms window " << r.loudest_window_db << " dBFS, not above " << floor_db << ";";
  if (!r.finite) faults << " a sample into the limiter is not finite;";
  const double peak_db = r.peak_into_limiter > 0.0f ? 20.0 * std::log10(double(r.peak_into_limiter)) : -300.0;
  if (!(peak_db <= peak_ceiling_db)) faults << " the limiter's input peaks at " << peak_db << " dBFS;";
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "key " << r.key << ":" << faults.str();
}

RenderMeasures measure_render(const RenderResult& r) {
  RenderMeasures m;
  const auto window = static_cast<std::size_t>(kWindowSeconds * kRenderRate);
  std::size_t loudest = 0;
  // These windows lie end to end, unlike the overlapping ones in the render, so an index times 0.1
  // s is a time. On equal levels the strict comparison keeps the earliest window as the loudest.
  for (std::size_t at = 0; at + window <= r.left.size(); at += window) {
    m.envelope_db.push_back(window_db(r.left, r.right, at, window));
    if (m.envelope_db.back() > m.envelope_db[loudest]) loudest = m.envelope_db.size() - 1;
  }
  if (m.envelope_db.empty()) return m;
  // Centroid of the loudest window: a plain DFT of a 4096-sample Hann-windowed stretch.
  constexpr std::size_t kN = 4096;
  const std::size_t start = loudest * window;
  if (start + kN <= r.left.size()) {
    double weighted = 0.0, total = 0.0;
    // Starts at 1 to leave out DC and takes every second bin, which halves the work. Bins are
    // about 11.7 Hz apart and the Hann window spreads a tone over several of them, so one that
    // falls between two visited bins still counts. Bin 85 weighs in at about 996 Hz.
    for (std::size_t k = 1; k < kN / 2; k += 2) {
      std::complex<double> acc = 0.0;
      for (std::size_t i = 0; i < kN; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kN));
        const double x = 0.5 * (double(r.left[start + i]) + double(r.right[start + i])) * w;
        acc += x * std::polar(1.0, -2.0 * M_PI * double(k * i) / double(kN));
      }
      const double mag = std::abs(acc);
      weighted += mag * double(k) * kRenderRate / double(kN);
      total += mag;
    }
    m.centroid_hz = total > 0.0 ? weighted / total : 0.0;
  }
  // Walks on from the loudest window to the first at least 40 dB below it. With the loudest at
  // index 3 and -20 dB, and index 15 the first at or under -60 dB, the decay is 1.2 s. If the
  // level never falls that far, the last window ends the count.
  std::size_t end = loudest;
  while (end + 1 < m.envelope_db.size() && m.envelope_db[end] > m.envelope_db[loudest] - 40.0) ++end;
  m.decay_seconds = double(end - loudest) * kWindowSeconds;
  return m;
}

}  // namespace moravox::test
