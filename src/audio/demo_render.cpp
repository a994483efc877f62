/*
 * Plays the fixed phrase through a one-engine stack into two full-length channels, then encodes
 * them and writes the file. Notes go one at a time through a pair of reused block buffers, and the
 * engine keeps its state from note to note. Rendering and encoding finish in memory before the
 * output path is used.
 */
#include "audio/demo_render.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "audio/wav_writer.hpp"
#include "moravox_engine.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"

namespace moravox {

DemoPhrase render_demo_phrase(const SynthParams& params, const WavetableMap& wavetables) {
  DemoPhrase phrase;
  phrase.left.assign(kDemoFrames, 0.0f);
  phrase.right.assign(kDemoFrames, 0.0f);

  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(params, wavetables, kDemoSampleRate)));
  EngineStack stack(std::move(engines));

  std::vector<float> block_left(kDemoBlockFrames);
  std::vector<float> block_right(kDemoBlockFrames);
  for (std::size_t i = 0; i < kDemoNotes.size(); ++i) {
    const int note = kDemoNotes[i];
    stack.engines().front()->note_on(note, kDemoVelocity);
    std::fill(block_left.begin(), block_left.end(), 0.0f);
    std::fill(block_right.begin(), block_right.end(), 0.0f);
    stack.render(block_left, block_right);
    // Note 1 starts at frame 11,025 and its block ends before 16,537; the 5,513 frames up to note
    // 2 keep the zeros assigned above.
    const std::size_t at = i * kDemoSlotFrames;
    std::copy(block_left.begin(), block_left.end(), phrase.left.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(block_right.begin(), block_right.end(), phrase.right.begin() + static_cast<std::ptrdiff_t>(at));
    // Sent after the block is copied, so the release falls into the next note's render. The last
    // note's release is never rendered.
    for (const std::unique_ptr<Engine>& engine : stack.engines()) engine->note_off(note);
  }
  return phrase;
}

std::vector<std::uint8_t> encode_demo_wav(const DemoPhrase& phrase) {
  return encode_wav16_stereo(phrase.left, phrase.right, static_cast<std::uint32_t>(kDemoSampleRate));
}

std::expected<void, std::string> write_demo_wav(const SynthParams& params, const WavetableMap& wavetables,
                                                const std::filesystem::path& out_path) {
  const std::vector<std::uint8_t> image = encode_demo_wav(render_demo_phrase(params, wavetables));
  return write_file_atomic(out_path, image);
}

std::expected<SynthParams, std::string> read_params_json_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxPatchFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  auto params = read_synth_params_json(*text);
  // The parser's message lacks the path, so it is added here; a read error above is passed on as
  // it came.
  if (!params) return std::unexpected(format_path_error(path, params.error()));
  return std::move(*params);
}

}  // namespace moravox
