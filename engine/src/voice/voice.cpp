#include "voice/voice.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include "voice/voice_stages.hpp"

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
        o.source.six_op->key_held = false;
        for (Envelope& e : *o.op_envs) e.release_note();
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

// ---- Block render ------------------------------------------------------------------------

void VoiceGroupScratchDelete::operator()(VoiceGroupScratch* s) const noexcept { delete s; }

namespace {
// Writes one byte of every page of a fresh record, so a render never faults one in.
template <typename T>
T* resident(T* record) {
  auto* bytes = reinterpret_cast<volatile unsigned char*>(record);
  for (std::size_t i = 0; i < sizeof(T); i += 4096) bytes[i] = bytes[i];
  bytes[sizeof(T) - 1] = bytes[sizeof(T) - 1];
  return record;
}
}  // namespace

VoiceGroupScratchPtr make_voice_group_scratch() { return VoiceGroupScratchPtr(resident(new VoiceGroupScratch())); }
void VoiceSoloScratchDelete::operator()(VoiceSoloScratch* s) const noexcept { delete s; }
VoiceSoloScratchPtr make_voice_solo_scratch() { return VoiceSoloScratchPtr(resident(new VoiceSoloScratch())); }

namespace {
// A few records, so that the audio thread and offline renders beside it (a bank's install
// on its workers) seldom find them all taken; each is about 540 KB, once per process.
constexpr std::size_t kSharedScratchCount = 4;
struct SharedScratch {
  std::atomic<bool> taken{false};
  VoiceGroupScratchPtr scratch = make_voice_group_scratch();
};
std::array<SharedScratch, kSharedScratchCount>& shared_scratches() {
  static std::array<SharedScratch, kSharedScratchCount> s;
  return s;
}
// The record each thread took last, so that give_back needs no search.
thread_local SharedScratch* held_scratch = nullptr;
}  // namespace

void prepare_shared_voice_scratch() { shared_scratches(); }

VoiceGroupScratch* take_shared_voice_scratch() noexcept {
  for (SharedScratch& s : shared_scratches()) {
    if (!s.taken.load(std::memory_order_relaxed) && !s.taken.exchange(true, std::memory_order_acquire)) {
      held_scratch = &s;
      return s.scratch.get();
    }
  }
  return nullptr;
}

void give_back_shared_voice_scratch() noexcept {
  if (held_scratch == nullptr) return;
  held_scratch->taken.store(false, std::memory_order_release);
  held_scratch = nullptr;
}

namespace {

// The scratch of the forms without one: one per thread, made on the thread's first render.
VoiceGroupScratch& thread_scratch() {
  thread_local VoiceGroupScratchPtr scratch = make_voice_group_scratch();
  return *scratch;
}

}  // namespace

// The render entry. Its working record lives in the scratch, so a block needs little stack:
// the voice stages' own frames stay under 4 KB. Measured by voice_stack_test (the heavy engine
// patch: 32 voices with every source kind, both filters and 32 routes, in groups of eight), the
// engine's whole block render touches about 44 KB of the audio thread's stack, most of it the
// group ladder and six-operator runs; a 256 KB audio-thread stack leaves ample room.
namespace {
void render_in_block(Voice& v, VoiceBlock& b, float* left, float* right, std::size_t n, float block_level) {
  const bool rendered = begin_voice_block(b, v, left, right, n, block_level);
  if (rendered) {
    for (std::size_t base = 0; base < b.plan.n_run; base += kVoiceChunk) {
      const std::size_t m = std::min(kVoiceChunk, b.plan.n_run - base);
      voice_front(b, base, m);
      voice_sources(b, m);
      voice_mix(b, m);
      voice_digital(b, m);
      voice_analog(b, m);
      voice_output(b, base, m);
    }
  }
  end_voice_block(b, v, rendered);
}
}  // namespace

void Voice::render(float* left, float* right, std::size_t n, float block_level, VoiceSoloScratch& scratch) {
  render_in_block(*this, scratch.block, left, right, n, block_level);
}

void Voice::render(float* left, float* right, std::size_t n, float block_level, VoiceGroupScratch& scratch) {
  render_in_block(*this, scratch.blocks[0], left, right, n, block_level);
}

void Voice::render(float* left, float* right, std::size_t n, float block_level) {
  render(left, right, n, block_level, thread_scratch());
}

// Each group of up to kVoiceGroupMax voices begins its blocks one after the other (a voice
// that renders nothing, with no usable rate or an empty block, ends at once: its meters
// fall), runs them together chunk by chunk, and ends them.
void Voice::render_group(Voice* const* voices, std::size_t count, float* left, float* right, std::size_t n,
                         float block_level, VoiceGroupScratch& scratch) {
  for (std::size_t first = 0; first < count; first += kVoiceGroupMax) {
    const std::size_t size = std::min(kVoiceGroupMax, count - first);
    if (size == 1) {
      voices[first]->render(left, right, n, block_level, scratch);
      continue;
    }
    std::array<VoiceBlock*, kVoiceGroupMax> ready{};
    std::size_t ready_count = 0;
    for (std::size_t v = 0; v < size; ++v) {
      VoiceBlock& b = scratch.blocks[ready_count];
      Voice& voice = *voices[first + v];
      if (begin_voice_block(b, voice, left, right, n, block_level)) {
        ready[ready_count++] = &b;
      } else {
        end_voice_block(b, voice, false);
      }
    }
    run_voice_blocks(ready.data(), ready_count);
    for (std::size_t k = 0; k < ready_count; ++k) end_voice_block(*ready[k], *ready[k]->voice, true);
  }
}

void Voice::render_group(Voice* const* voices, std::size_t count, float* left, float* right, std::size_t n,
                         float block_level) {
  render_group(voices, count, left, right, n, block_level, thread_scratch());
}

void Voice::render_two(Voice& a, Voice& b, float* left, float* right, std::size_t n, float block_level) {
  Voice* const voices[2] = {&a, &b};
  render_group(voices, 2, left, right, n, block_level);
}

}  // namespace moravox
