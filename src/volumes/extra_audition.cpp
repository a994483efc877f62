#include "volumes/extra_audition.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/thread_name.hpp"
#include "moravox_engine.hpp"
#include "factory/authored.hpp"
#include "params/build_instrument.hpp"
#include "util/thread_priority.hpp"
#include "volumes/generated_voice.hpp"

namespace moravox {

namespace {

constexpr int kAuditionKey = 60;
constexpr float kMeasureFloor = 0.000001f;
// The voice-start draws of every audition begin here, so that a render never depends on
// what the process played before it.
constexpr std::uint32_t kAuditionDrawStart = 0x12345678u;
// The build runs beside live audio and a page that is coming up: a few workers, one core
// left free, each below the priority of everything else.
constexpr unsigned kMaxWorkers = 4;
constexpr int kWorkerNice = 10;

unsigned default_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxWorkers);
}

// The bank audit's note.
constexpr float kAuditRate = 48000.0f;
constexpr std::size_t kAuditBlock = 128;
constexpr float kAuditVelocity = 0.8f;
constexpr std::uint32_t kAuditDrawStart = 1;
constexpr double kAuditMinHoldSeconds = 2.0;
constexpr double kAuditHoldAfterAttack = 0.5;
constexpr double kAuditReleaseSeconds = 1.5;
// A patch whose level is not simply a factor on its limiter input (a drive after the
// level) may need more than one step.
constexpr int kMaxLevelSteps = 3;

float decibels(float linear) { return 20.0f * std::log10(std::max(linear, kMeasureFloor)); }

// The largest sample of either side into the limiter (a NaN passes over it).
class PeakTrace : public StackTraceSink {
 public:
  void on_block(const StackBlockTrace& block) override { peak = std::max(peak, block.peak); }
  float peak = 0.0f;
};

// The measurements arriving from the workers, read in candidate order by the caller.
class Arrivals {
 public:
  explicit Arrivals(std::size_t count) : done_(count, 0) {}
  void mark(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      done_[i] = 1;
    }
    changed_.notify_all();
  }
  // Waits for candidate i; false when the workers are gone without it.
  bool wait(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_[i] != 0 || finished_ == started_; });
    return done_[i] != 0;
  }
  void worker_started() {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  void worker_finished() {
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> done_;
  std::size_t started_ = 0;
  std::size_t finished_ = 0;
};

// Runs item(i) for i in 0..count on up to `workers` threads at lowered priority, and
// arrived(i) on the calling thread in order as each is done. Without any worker, or after all
// of them are gone, the caller runs what is left itself.
void run_in_order_on_workers(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& item,
                    const std::function<void(std::size_t)>& arrived) {
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, count));
  Arrivals arrivals(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      item(i);
      arrivals.mark(i);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    arrivals.worker_started();
    try {
      threads.emplace_back([&] {
        name_this_thread("moravox-extra");
        lower_this_thread_priority(kWorkerNice);
        work();
        arrivals.worker_finished();
      });
    } catch (const std::system_error&) {
      arrivals.worker_finished();
      break;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!arrivals.wait(i)) work();
    if (arrived) arrived(i);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::size_t extra_audition_frames(float attack) {
  const float seconds = attack + 0.3f;
  const float held = seconds != seconds ? 0.4f : std::clamp(seconds, 0.4f, 1.8f);
  return saturating_cast<std::size_t>(held * kExtraAuditionRate);
}

ExtraAudition audition_extra_recipe(const Recipe& recipe) {
  ExtraAudition out;
  const SynthParams params = expand_authored_patch(recipe);
  EnginePatch instrument = build_instrument(params, WavetableMap{}, kExtraAuditionRate);
  // No clock-seeded start phases: the measurement must not depend on when it is taken.
  instrument.randomise = false;
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(std::move(instrument)));
  engines.front()->use_own_voice_draws(kAuditionDrawStart);
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(kExtraAuditionMixGain);
  stack.set_final_gain(params.finalGain);
  PeakTrace into_limiter;
  stack.set_trace(&into_limiter);
  stack.engines().front()->note_on(kAuditionKey, 1.0f);

  out.frames = extra_audition_frames(recipe.amp_attack);
  std::array<float, kExtraAuditionBlock> left{};
  std::array<float, kExtraAuditionBlock> right{};
  float peak = 0.0f;
  double sum = 0.0;
  while (out.rendered < out.frames) {
    stack.render(left, right);
    stack.drain_released();
    for (std::size_t m = 0; m < kExtraAuditionBlock; ++m) {
      const float mono = (left[m] + right[m]) * 0.5f;
      peak = std::max(peak, std::fabs(mono));  // a NaN sample leaves the peak as it was
      sum += static_cast<double>(mono) * static_cast<double>(mono);
    }
    out.rendered += kExtraAuditionBlock;
  }
  stack.set_trace(nullptr);
  out.peak_db = decibels(peak);
  out.input_peak_db = decibels(into_limiter.peak);
  const double rms = std::sqrt(sum / static_cast<double>(out.rendered));
  out.rms_db = decibels(narrow_to_float(rms));
  return out;
}

void audition_extra_candidate(ExtraCandidate& candidate, std::size_t) {
  const ExtraAudition a = audition_extra_recipe(candidate.recipe);
  candidate.peak_db = a.peak_db;
  candidate.rms_db = a.rms_db;
  candidate.input_peak_db = a.input_peak_db;
}

SynthParams extra_candidate_params(const ExtraCandidate& candidate) {
  SynthParams params = expand_authored_patch(candidate.recipe);
  params.level *= candidate.level_scale;
  return params;
}

float extra_audit_peak_db(const SynthParams& params) {
  OfflineNote note;
  note.rate = kAuditRate;
  note.block = kAuditBlock;
  note.mix_gain = 1.0f;
  note.key = kAuditionKey;
  note.velocity = kAuditVelocity;
  note.draw_start = kAuditDrawStart;
  const double attack = params.envs.empty() ? 0.0 : std::max(0.0, static_cast<double>(params.envs.front().attack));
  const double held = std::max(kAuditMinHoldSeconds, attack + kAuditHoldAfterAttack);
  note.held_frames = saturating_cast<std::size_t>(held * static_cast<double>(kAuditRate));
  note.release_frames = static_cast<std::size_t>(kAuditReleaseSeconds * static_cast<double>(kAuditRate));
  note.bypass_limiter = false;
  PeakTrace into_limiter;
  note.trace = &into_limiter;
  render_offline_note(params, WavetableMap{}, note, [](std::span<const float>, std::span<const float>) {});
  return decibels(into_limiter.peak);
}

void level_extra_candidate(ExtraCandidate& candidate, const ExtraPeakMeter& meter) {
  if (!(candidate.input_peak_db > kExtraLevelScreenDb)) return;
  for (int step = 0;; ++step) {
    const float peak = meter(extra_candidate_params(candidate));
    if (!(peak > kExtraLimiterCeilingDb) || !std::isfinite(peak) || step == kMaxLevelSteps) return;
    const double scale = std::pow(10.0, static_cast<double>(kExtraLevelTargetDb - peak) / 20.0);
    candidate.level_scale = narrow_to_float(static_cast<double>(candidate.level_scale) * scale);
  }
}

std::vector<ExtraCandidate> select_extra_candidates(std::vector<ExtraCandidate> field) {
  float total = 0.0f;
  for (const ExtraCandidate& c : field) total += c.rms_db;
  const float mean = field.empty() ? 0.0f : total / static_cast<float>(field.size());
  std::vector<ExtraCandidate> kept;
  for (ExtraCandidate& c : field) {
    if (kept.size() == kExtraKeepMax) break;
    if (c.peak_db > kExtraPeakFloorDb && c.rms_db > kExtraRmsFloorDb && c.rms_db >= mean) kept.push_back(std::move(c));
  }
  std::vector<std::string> names;
  names.reserve(kept.size());
  for (ExtraCandidate& c : kept) names.push_back(std::move(c.name));
  make_names_unique(names);
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].name = std::move(names[i]);
  return kept;
}

std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress, const ExtraAuditioner& audition,
                                                   unsigned workers, const ExtraPeakMeter& meter) {
  std::vector<ExtraCandidate> field = draw_extra_candidates();
  const std::size_t count = field.size();
  if (workers == 0) workers = default_workers();
  run_in_order_on_workers(
      count, workers, [&](std::size_t i) { audition(field[i], i); },
      [&](std::size_t i) {
        if (progress) progress(i + 1, count);
      });
  std::vector<ExtraCandidate> kept = select_extra_candidates(std::move(field));
  run_in_order_on_workers(kept.size(), workers, [&](std::size_t i) { level_extra_candidate(kept[i], meter); }, nullptr);
  return kept;
}

std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress) {
  return generate_extra_patches(progress, audition_extra_candidate);
}

const std::vector<ExtraCandidate>& extra_candidates(const ProgressReporter& progress) {
  // A function-local static: concurrent first callers wait for the one that builds it.
  static const std::vector<ExtraCandidate> kept = generate_extra_patches(progress);
  return kept;
}

}  // namespace moravox
