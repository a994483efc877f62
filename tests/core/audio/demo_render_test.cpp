/*
 * Renders a short demo phrase and checks it as raw WAV bytes, as floating-point samples and as the
 * output of the finished program started through a shell. The file tests write into a DemoFolder
 * of their own, read the result back with small little-endian readers and list the folder to see
 * that no temporary stayed. The patch helpers build sounds with a known character, so that level
 * and spectrum can be compared with plain thresholds. The sox and program tests depend on things
 * outside this test binary and skip themselves when those are absent.
 */
#include "audio/demo_render.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "dsp/fft.hpp"
#include "fx/limiter.hpp"
#include "wav_reader.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class DemoFolder {
 public:
  // Must be built inside a running test, because the folder name is taken from the current test.
  // Process id, suite and test name together keep parallel test processes apart, and the removal
  // before the creation clears what an aborted run with the same id left.
  DemoFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("moravox-demo-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~DemoFolder() {
    // The error-code overload keeps a failed removal from throwing out of the destructor, which
    // would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Gives bare file names in the order of the directory iterator, which is unspecified. The
  // callers compare against a list of at most one name, so no sorting is needed.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty vector, so a caller checks the size before it
// indexes.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian, as RIFF stores its numbers. The bytes are widened to unsigned before the shift,
// since a top byte of 128 or more shifted by 24 would not fit a signed int. The bytes 54 13 08 00
// (hex) give 529236.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Samples start after the 44-byte header, four bytes per frame with left before right: frame 1,
// channel 1 is at 44 + 4 + 2 = 50. The cast to a signed type turns 65535 back into -1.
std::int16_t sample_at(const std::vector<std::uint8_t>& b, std::size_t frame, int channel) {
  return static_cast<std::int16_t>(u16_at(b, 44 + frame * 4 + static_cast<std::size_t>(channel) * 2));
}

// Asks the shell, whose "command -v" exits with 0 when the name can be found. The name goes into
// the command unquoted, so it must be a plain word.
bool have_program(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The standard output of a command whose arguments are test-owned paths (quoted).
std::string run(const std::string& command) {
  // Neither standard error nor the exit status is captured. Callers that need them add "2>&1" or
  // an echo of "$?" to the command. If the pipe cannot be opened the result is an empty string.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 512> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// Single quotes make the shell take spaces and "$" literally. The path itself must not contain a
// single quote, which would end the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A stat line of "sox ... -n stats" ("RMS lev dB    -15.44 ...") as its first number.
std::optional<double> sox_stat(const std::string& stats, std::string_view name) {
  // The name has to be spelled as sox prints it. The blanks after it are skipped by hand because
  // from_chars accepts no leading white space, and parsing stops at the first character after the
  // number, so further columns are ignored.
  const std::size_t at = stats.find(name);
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + name.size();
  while (i < stats.size() && stats[i] == ' ') ++i;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(stats.data() + i, stats.data() + stats.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// The test patches start their LFOs at phase 0: a free-running LFO's start phase is a draw
// from the process-wide counter, so otherwise a render would depend on every note played
// earlier in the process.
void start_lfos_at_zero(SynthParams& p) {
  for (LfoDto& lfo : p.lfos) lfo.trigSync = "single";
}

// With all oscillators off and one noise source at full level, the spectrum has no harmonic peaks.
SynthParams noise_only_patch() {
  SynthParams p = init_patch();
  start_lfos_at_zero(p);
  for (OscDto& osc : p.oscs) osc.on = false;
  p.noise[0].on = true;
  p.noise[0].level = 1.0f;
  return p;
}

// Oscillator 0 keeps the on state that init_patch gives it; the others are switched off so that a
// single saw is heard.
SynthParams saw_patch() {
  SynthParams p = init_patch();
  start_lfos_at_zero(p);
  for (std::size_t i = 1; i < p.oscs.size(); ++i) p.oscs[i].on = false;
  p.oscs[0].source = "saw";
  p.oscs[0].level = 1.0f;
  return p;
}

// Spectral flatness (geometric over arithmetic mean of the power, 100 Hz .. 16 kHz) of a
// Hann-windowed stretch: near 0 for a tone with harmonics, about 0.56 for white noise.
double spectral_flatness(const std::vector<float>& x, std::size_t start) {
  // The caller must leave at least 4096 samples after start, as x is read without a bounds check.
  // The length is a power of two for the FFT.
  constexpr std::size_t kN = 4096;
  std::vector<float> re(kN), im(kN, 0.0f);
  for (std::size_t i = 0; i < kN; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / kN);
    re[i] = static_cast<float>(w * x[start + i]);
  }
  fft_fresh_twiddles(re, im, FftSign::Negative);
  // Rounds down to a bin. At 44100 Hz, 100 Hz falls in bin 9 (9.29) and 16 kHz in bin 1486, so
  // 1478 bins are averaged.
  const auto bin_of = [](double hz) { return static_cast<std::size_t>(hz * kN / kDemoSampleRate); };
  double log_sum = 0.0, sum = 0.0;
  std::size_t count = 0;
  for (std::size_t k = bin_of(100.0); k <= bin_of(16000.0); ++k) {
    // The tiny constant keeps the logarithm finite for a bin with no power at all.
    const double power = static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k] + 1e-20;
    log_sum += std::log(power);
    sum += power;
    ++count;
  }
  // The geometric mean is taken as the exponential of the mean logarithm, because a direct product
  // of over a thousand powers would overflow or underflow.
  return std::exp(log_sum / static_cast<double>(count)) / (sum / static_cast<double>(count));
}

TEST(DemoRender, FileLayoutAndSilentSpans) {
  DemoFolder folder;
  const fs::path out = folder.path() / "moravox-demo.wav";
  ASSERT_TRUE(write_demo_wav(init_patch(), {}, out).has_value());
  const std::vector<std::uint8_t> b = read_bytes(out);
  // 132300 frames of 4 bytes are 529200 bytes of data, and the 44-byte header makes 529244. The
  // RIFF size leaves out its own first 8 bytes: 529236. An assertion, since the reads below index
  // into these bytes.
  ASSERT_EQ(b.size(), 529244u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(b, 4), 529236u);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32_at(b, 16), 16u);
  EXPECT_EQ(u16_at(b, 20), 1);
  EXPECT_EQ(u16_at(b, 22), 2);
  EXPECT_EQ(u32_at(b, 24), 44100u);
  EXPECT_EQ(u32_at(b, 28), 176400u);
  EXPECT_EQ(u16_at(b, 32), 4);
  EXPECT_EQ(u16_at(b, 34), 16);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32_at(b, 40), 529200u);

  for (std::size_t slot = 0; slot < kDemoNotes.size(); ++slot) {
    // More than half of the block has to be non-zero, not all of it, because a sounding wave also
    // passes through zero. The rest of the slot must be exactly zero in both channels.
    std::size_t loud = 0;
    for (std::size_t f = slot * kDemoSlotFrames; f < slot * kDemoSlotFrames + kDemoBlockFrames; ++f) {
      if (sample_at(b, f, 0) != 0) ++loud;
    }
    EXPECT_GT(loud, kDemoBlockFrames / 2) << "slot " << slot << " should sound";
    for (std::size_t f = slot * kDemoSlotFrames + kDemoBlockFrames; f < (slot + 1) * kDemoSlotFrames; ++f) {
      ASSERT_EQ(sample_at(b, f, 0), 0) << "frame " << f;
      ASSERT_EQ(sample_at(b, f, 1), 0) << "frame " << f;
    }
  }
  EXPECT_EQ(folder.entries(), std::vector<fs::path>{"moravox-demo.wav"});  // no temporary left
}

TEST(DemoRender, SoxReadsItAsAudibleUnclipped44k16BitStereo) {
  if (!have_program("soxi") || !have_program("sox")) GTEST_SKIP() << "sox is not installed";
  DemoFolder folder;
  const fs::path out = folder.path() / "demo.wav";
  ASSERT_TRUE(write_demo_wav(init_patch(), {}, out).has_value());
  EXPECT_EQ(run("soxi -r " + quoted(out)), "44100\n");
  EXPECT_EQ(run("soxi -c " + quoted(out)), "2\n");
  EXPECT_EQ(run("soxi -b " + quoted(out)), "16\n");
  EXPECT_EQ(run("soxi -s " + quoted(out)), "132300\n");

  // sox prints its statistics on standard error, hence the redirection into the pipe.
  const std::string stats = run("sox " + quoted(out) + " -n stats 2>&1");
  const auto rms = sox_stat(stats, "RMS lev dB");
  const auto peak = sox_stat(stats, "Pk lev dB");
  ASSERT_TRUE(rms && peak) << stats;
  EXPECT_GT(*rms, -40.0) << stats;
  EXPECT_LT(*peak, 0.0) << stats;

  // Clipped nowhere: no sample reaches full scale.
  const auto wav = test::read_wav_file(out.string());
  ASSERT_TRUE(wav.has_value());
  // The encoder's largest magnitude is 32767, also for input beyond full scale, so a clipped
  // sample would sit at that limit. The strict comparison refuses it.
  for (const float s : wav->samples) ASSERT_LT(std::fabs(s), 32767.0f / 32768.0f);
}

TEST(DemoRender, SampleConversion) {
  // Frames 0 to 2 hold the edge cases: beyond full scale, a half, not-a-number and exactly full
  // scale. The last frame shows that the conversion runs to the end.
  DemoPhrase phrase;
  phrase.left.assign(kDemoFrames, 0.0f);
  phrase.right.assign(kDemoFrames, 0.0f);
  phrase.left[0] = 1.7f;
  phrase.right[0] = -1.7f;
  phrase.left[1] = 0.5f;
  phrase.right[1] = std::numeric_limits<float>::quiet_NaN();
  phrase.left[2] = 1.0f;
  phrase.right[2] = -1.0f;
  phrase.left[kDemoFrames - 1] = -0.5f;
  const std::vector<std::uint8_t> b = encode_demo_wav(phrase);
  ASSERT_EQ(b.size(), kDemoFileBytes);
  EXPECT_EQ(sample_at(b, 0, 0), 32767);
  EXPECT_EQ(sample_at(b, 0, 1), -32767);
  // 0.5 * 32767 = 16383.5 is cut toward zero, as is its negative in the last frame, so both signs
  // lose the same half step. Not-a-number becomes silence.
  EXPECT_EQ(sample_at(b, 1, 0), 16383);
  EXPECT_EQ(sample_at(b, 1, 1), 0);
  EXPECT_EQ(sample_at(b, 2, 0), 32767);
  EXPECT_EQ(sample_at(b, 2, 1), -32767);
  EXPECT_EQ(sample_at(b, kDemoFrames - 1, 0), -16383);
}

TEST(DemoRender, NoiseAndSawHaveClearlyDifferentSpectra) {
  const DemoPhrase noise = render_demo_phrase(noise_only_patch(), {});
  const DemoPhrase saw = render_demo_phrase(saw_patch(), {});
  // Starting at frame 1000 skips the onset of the first note, so the window covers frames 1000 to
  // 5095.
  const double noise_flatness = spectral_flatness(noise.left, 1000);
  const double saw_flatness = spectral_flatness(saw.left, 1000);
  EXPECT_GT(noise_flatness, 0.3);
  EXPECT_LT(saw_flatness, 0.05);
  EXPECT_GT(test::rms(std::span(noise.left).first(kDemoBlockFrames)), 0.01);
  EXPECT_GT(test::rms(std::span(saw.left).first(kDemoBlockFrames)), 0.01);
}

TEST(DemoRender, ALongReleaseSoundsIntoTheNextSlot) {
  // A slow attack keeps each new note quiet in its first frames; what sounds there is the
  // previous note's release, and only when the release is long. The look-ahead limiter
  // delays everything by a few milliseconds, so the stretch starts after that delay.
  const std::size_t after_limiter = static_cast<std::size_t>(LookaheadLimiter(kDemoSampleRate).delay()) + 64;
  // Renders the saw with the given release and measures 256 frames at the start of the second
  // slot, where the first note's tail overlaps the new note's attack.
  const auto start_of_slot_rms = [&](float release) {
    SynthParams p = saw_patch();
    for (EnvDto& env : p.envs) {
      env.attack = 1.0f;
      env.release = release;
    }
    const DemoPhrase phrase = render_demo_phrase(p, {});
    return test::rms(std::span(phrase.left).subspan(kDemoSlotFrames + after_limiter, 256));
  };
  const double long_tail = start_of_slot_rms(2.0f);
  const double short_tail = start_of_slot_rms(0.0001f);
  EXPECT_GT(long_tail, 0.01);
  // The ratio shows that the level comes from the release: the new note's own slow attack is in
  // both renders and would lift both alike.
  EXPECT_GT(long_tail, 4.0 * short_tail);

  // After the last rendered block nothing is rendered: the last tail never sounds.
  SynthParams p = saw_patch();
  p.envs[0].release = 5.0f;
  const DemoPhrase phrase = render_demo_phrase(p, {});
  // Slot 11 is the last one. Even with a release of five seconds, what follows its block has to be
  // exact zeros.
  for (std::size_t f = 11 * kDemoSlotFrames + kDemoBlockFrames; f < kDemoFrames; ++f) ASSERT_EQ(phrase.left[f], 0.0f);
}

TEST(DemoRender, FailedWritesLeaveNothingBehind) {
  DemoFolder folder;
  // A folder that does not exist: the system's text, and nothing written.
  const auto missing = write_demo_wav(init_patch(), {}, folder.path() / "no-such-folder" / "demo.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
  EXPECT_TRUE(folder.entries().empty());

  // A target that cannot be replaced (a folder) stays as it was, without temporaries.
  const fs::path taken = folder.path() / "taken.wav";
  fs::create_directory(taken);
  // The entry inside makes the folder non-empty, so its survival shows that the target was neither
  // replaced nor cleared.
  fs::create_directory(taken / "inside");
  const auto refused = write_demo_wav(init_patch(), {}, taken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(folder.entries(), std::vector<fs::path>{"taken.wav"});

  // An earlier file is replaced whole.
  const fs::path out = folder.path() / "demo.wav";
  // The temporary stream is closed at the end of this statement, so the old content is in place
  // before the new write begins.
  std::ofstream(out) << "an older, shorter file";
  ASSERT_TRUE(write_demo_wav(init_patch(), {}, out).has_value());
  EXPECT_EQ(fs::file_size(out), kDemoFileBytes);
}

TEST(DemoRender, PatchFiles) {
  DemoFolder folder;
  SynthParams p = saw_patch();
  p.voices = 3;
  const fs::path good = folder.path() / "patch.json";
  std::ofstream(good) << params_to_json_text(p);
  const auto read = read_params_json_file(good);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, p);

  const fs::path bad = folder.path() / "bad.json";
  // Valid JSON with a value of the wrong type, so this reaches the check of the fields and not
  // just the parser.
  std::ofstream(bad) << "{\"voices\": \"many\"}";
  const auto bad_read = read_params_json_file(bad);
  ASSERT_FALSE(bad_read.has_value());
  // rfind with position 0 matches only at the start: the message has to begin with the path.
  EXPECT_EQ(bad_read.error().rfind(bad.string() + ": ", 0), 0u) << bad_read.error();

  const auto missing = read_params_json_file(folder.path() / "missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);

  EXPECT_EQ(read_params_json_file(folder.path()).error(), folder.path().string() + ": not a regular file");

  // A FIFO would block a plain open until a writer comes; it is refused at once.
  const fs::path fifo = folder.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_params_json_file(fifo).error(), fifo.string() + ": not a regular file");

  const fs::path huge = folder.path() / "huge.json";
  std::ofstream(huge).close();
  // Growing the file by resizing writes no data, so a file one byte over the limit costs next to
  // nothing.
  fs::resize_file(huge, kMaxPatchFileBytes + 1);
  EXPECT_EQ(read_params_json_file(huge).error(), huge.string() + ": the file is larger than 16 MiB");
}

// The program itself, when it was built beside this test program.
fs::path program_path() {
  std::error_code ec;
  // The link names the running test binary. From /b/tests/t the result is /b/src/moravox; a link
  // that cannot be read gives an empty path, and the caller skips.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().parent_path() / "src" / "moravox";
}

TEST(DemoRender, HeadlessEntry) {
  const fs::path program = program_path();
  if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "the program is not built beside the tests";
  DemoFolder folder;
  const fs::path out = folder.path() / "out.wav";
  const std::string said = run(quoted(program) + " --render-demo " + quoted(out));
  EXPECT_EQ(said, "moravox: demo phrase written to " + out.string() + "\n");
  EXPECT_EQ(fs::file_size(out), kDemoFileBytes);

  const fs::path patch = folder.path() / "noise.json";
  std::ofstream(patch) << params_to_json_text(noise_only_patch());
  const fs::path noise_out = folder.path() / "noise.wav";
  EXPECT_EQ(std::system((quoted(program) + " --render-demo " + quoted(noise_out) + " --patch " + quoted(patch) +
                         " >/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(fs::file_size(noise_out), kDemoFileBytes);

  // Errors: printed, a non-zero exit, no file.
  const fs::path never = folder.path() / "never.wav";
  // The shell echoes the exit status into the captured text, because run() drops it.
  const std::string error =
      run(quoted(program) + " --render-demo " + quoted(never) + " --patch " + quoted(folder.path() / "none.json") +
          " 2>&1; echo \"exit $?\"");
  EXPECT_NE(error.find("moravox: "), std::string::npos) << error;
  EXPECT_NE(error.find("exit 1"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(never));
  // A missing output path is a usage error with status 2, apart from the status 1 of a failed
  // render.
  EXPECT_NE(run(quoted(program) + " --render-demo 2>&1; echo \"exit $?\"").find("exit 2"), std::string::npos);
}

}  // namespace
}  // namespace moravox
