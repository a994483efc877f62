/*
 * Mixes several engines and two optional pattern players into one stereo output. Engine sound is
 * summed, then passed through the DC filters and the mix gain; player sound goes through the
 * master effect rack instead and is added afterwards. The sum then meets the final gain, with or
 * without the limiter. The free functions spread a patch over a set of engines and gather their
 * oscillator levels.
 */
#include "stack.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {

constexpr std::size_t kScratch = static_cast<std::size_t>(kMaxBlockFrames);

float stack_rate(const std::vector<std::unique_ptr<Engine>>& engines) {
  if (engines.empty() || !engines.front()) return 44100.0f;
  return engines.front()->patch().sampleRate;
}

}  // namespace

// rate_ is read from engines_ because the parameter has been moved from by then, so engines_ must
// be declared before rate_, and rate_ before the members built from it.
EngineStack::EngineStack(std::vector<std::unique_ptr<Engine>> engines)
    : engines_(std::move(engines)),
      rate_(stack_rate(engines_)),
      limiter_(rate_),
      master_rack_(rate_),
      scratch_left_(kScratch, 0.0f),
      scratch_right_(kScratch, 0.0f),
      dc_left_(rate_),
      dc_right_(rate_) {
  // Null entries would only ever be skipped; drop them here so the render needs no test.
  std::erase_if(engines_, [](const std::unique_ptr<Engine>& e) { return !e; });
}

// The swap hands the previous player, or null, back to the caller, so no player is destroyed here.
// Passing null removes the current one.
std::unique_ptr<GenerativeStackPlayer> EngineStack::install_generative(std::unique_ptr<GenerativeStackPlayer> player) {
  std::swap(generative_, player);
  return player;
}

std::unique_ptr<ClassicalStackPlayer> EngineStack::install_classical(std::unique_ptr<ClassicalStackPlayer> player) {
  std::swap(classical_, player);
  return player;
}

void EngineStack::render(std::span<float> left, std::span<float> right) {
  const DenormalGuard denormals;
  // The shorter buffer sets the length; samples past it in the longer one stay untouched.
  const std::size_t n = std::min(left.size(), right.size());
  left = left.first(n);
  right = right.first(n);
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);

  // A lone engine renders straight into the cleared output in one call, with no scratch copy and
  // no split into blocks.
  if (engines_.size() == 1) {
    engines_.front()->render(left, right);
  } else if (engines_.size() > 1) {
    // Scratch holds kScratch frames, so longer requests are cut: 2.5 times kScratch gives two full
    // blocks and a half one.
    for (std::size_t start = 0; start < n; start += kScratch) {
      const std::size_t k = std::min(kScratch, n - start);
      for (const auto& engine : engines_) {
        std::span<float> sl(scratch_left_.data(), k);
        std::span<float> sr(scratch_right_.data(), k);
        std::fill(sl.begin(), sl.end(), 0.0f);
        std::fill(sr.begin(), sr.end(), 0.0f);
        engine->render(sl, sr);
        for (std::size_t i = 0; i < k; ++i) {
          left[start + i] += sl[i];
          right[start + i] += sr[i];
        }
      }
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    left[i] = mix_gain_ * dc_left_.process(left[i]);
    right[i] = mix_gain_ * dc_right_.process(right[i]);
  }

  if (generative_ || classical_) {
    for (std::size_t start = 0; start < n; start += kScratch) {
      const std::size_t k = std::min(kScratch, n - start);
      std::span<float> sl(scratch_left_.data(), k);
      std::span<float> sr(scratch_right_.data(), k);
      std::fill(sl.begin(), sl.end(), 0.0f);
      std::fill(sr.begin(), sr.end(), 0.0f);
      const Engine* first = engines_.empty() ? nullptr : engines_.front().get();
      if (first != nullptr) {
        const float tempo = first->player_tempo();
        // A tempo that is NaN, infinite or at most 1 is not passed on.
        if (std::isfinite(tempo) && tempo > 1.0f) {
          if (generative_) generative_->set_tempo(tempo);
          if (classical_) classical_->set_tempo(tempo);
        }
      }
      if (generative_) generative_->render(sl, sr);
      if (classical_) classical_->render(sl, sr);
      if (first != nullptr) {
        // Works on a copy, so switching the drum box off here leaves the engine's own settings
        // alone. An empty stack has no settings to borrow, and its players stay dry.
        FxParams block = first->effect_block();
        block.drumboxEnabled = 0;  // the master rack never plays the drum box
        master_rack_.process(sl, sr, block);
      }
      for (std::size_t i = 0; i < k; ++i) {
        left[start + i] += sl[i];
        right[start + i] += sr[i];
      }
    }
  }

  StackBlockTrace trace;
  if (trace_ != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      for (const float v : {left[i], right[i]}) {
        // A NaN clears the flag but fails the peak comparison below, so it never becomes the peak.
        trace.finite = trace.finite && std::isfinite(v);
        if (std::fabs(v) > trace.peak) trace.peak = std::fabs(v);
      }
    }
  }
  if (limiter_bypassed_) {
    for (std::size_t i = 0; i < n; ++i) {
      left[i] *= final_gain_;
      right[i] *= final_gain_;
    }
  } else {
    limiter_.process(left, right, final_gain_);
  }
  peak_left_ = limiter_.peak_left();
  peak_right_ = limiter_.peak_right();
  if (trace_ != nullptr) {
    trace.limiter_gain = limiter_.gain();
    trace_->on_block(trace);
  }
}

// The first engine goes last because it takes box itself, which then holds that engine's old
// patch; copying after that would spread the wrong one.
void apply_patch_all(std::span<const std::unique_ptr<Engine>> engines, EnginePatch& box) {
  if (engines.empty()) return;
  for (std::size_t i = 1; i < engines.size(); ++i) {
    if (!engines[i]) continue;
    EnginePatch copy = box;
    engines[i]->apply_patch(copy);
    // The copy now holds that engine's previous patch: it is freed by the owner.
    engines[i]->released().keep_patch(std::move(copy));
  }
  if (engines.front()) engines.front()->apply_patch(box);
}

void apply_patch_all(std::span<const std::unique_ptr<Engine>> engines, EnginePatch& box,
                     std::span<EnginePatch> copies) {
  if (engines.empty()) return;
  for (std::size_t i = 1; i < engines.size(); ++i) {
    // Engine i takes copies[i - 1]: three engines need two copies. An engine without a copy is
    // left as it is.
    if (engines[i] && i - 1 < copies.size()) engines[i]->apply_patch(copies[i - 1]);
  }
  if (engines.front()) engines.front()->apply_patch(box);
}

OscLevels gather_osc_levels(std::span<const std::unique_ptr<Engine>> engines) {
  OscLevels out{};
  for (const auto& e : engines) {
    if (e) e->raise_levels(out.levels);
  }
  return out;
}

}  // namespace moravox
