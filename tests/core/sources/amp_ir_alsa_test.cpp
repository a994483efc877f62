// A loaded impulse response heard on the real output: a patch with the amplifier rig on and
// its cabinet set to the user's, played on the test's file device, before and after
// `load_amp_ir` with a dark response that sox made.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../app/command_harness.hpp"
#include "../audio/alsa_capture_fixture.hpp"
#include "audio/audio_thread.hpp"
#include "sources/impulse_response.hpp"
#include "wav_reader.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Adds nothing of its own; `dir_`, `wav_` and the capture set-up come from the shared fixture.
class AmpIrOnTheAlsaOutput : public test::AlsaConfigFixture {};

TEST_F(AmpIrOnTheAlsaOutput, TheUserCabinetChangesTheSound) {
  if (!test::have_program("sox")) GTEST_SKIP() << "sox is not installed";
  const fs::path ir = dir_ / "dark.wav";
  // 0.01 s at 48000 Hz is 480 samples, the count in the answer below. Two low-pass stages make the
  // noise clearly dark.
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 " + ir.string() +
                         " synth 0.01 brownnoise lowpass 300 lowpass 300 fade 0 0.01 0.009 >/dev/null 2>&1").c_str()), 0);
  auto state = make_app_state();
  SynthParams params = init_patch();
  params.fx.ampOn = true;
  params.fx.ampCab = "user";
  // Modulation could move the spectrum by itself between the two measured stretches.
  for (LfoDto& l : params.lfos) l.amount = 0.0f;
  **state->params->lock() = clone_synth_params(params);

  use_capture_config();
  auto runtime = start_audio_thread(std::nullopt, AudioConfig{}, params, WavetableMap{});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  // Rate and command link are read before the runtime is moved into the state, which leaves
  // `*runtime` null.
  const std::uint32_t rate = (*runtime)->sample_rate;
  state->sample_rate->store(rate);
  state->engine_tx->set((*runtime)->commands);
  **state->audio.lock() = std::shared_ptr<AudioRuntime>(std::move(*runtime));

  // One held note sounds through both waits, so the loaded response is the change between them.
  send_engine_command(*state->engine_tx, cmd::NoteOn{1.0f, 48});
  std::this_thread::sleep_for(200ms);
  const auto loaded = load_amp_ir(*state, ir.string());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "480 samples at 48.0 kHz");
  std::this_thread::sleep_for(200ms);
  // The output is shut down before its capture file is read.
  state->engine_tx->set(std::nullopt);
  (**state->audio.lock()).reset();
  auto wav = test::read_wav_file(wav_.string());
  ASSERT_TRUE(wav.has_value());
  const std::vector<float> left = wav->channel(0);

  constexpr std::size_t kStretch = 2048;
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 1e-3f) ++onset;
  // A tenth of a second after the onset, inside the 200 ms played before the load; the second
  // stretch is the capture's last 2048 samples.
  const std::size_t before_at = onset + rate / 10;
  ASSERT_GT(left.size(), before_at + 4 * kStretch) << "the capture is too short";
  const double before = test::spectral_centroid(std::span(left).subspan(before_at, kStretch), rate);
  const double after = test::spectral_centroid(std::span(left).last(kStretch), rate);
  EXPECT_LT(after, before * 0.7) << before << " -> " << after;
}

}  // namespace
}  // namespace moravox
