// The impulse-response reader on files that sox writes and on crafted ones, the loader's
// answers, what reaches the audio side, and files that must be refused before reading.
#include "sources/impulse_response.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "../app/command_harness.hpp"
#include "fx/amp.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Little-endian, as WAV stores its numbers: 0x0100 goes out as 00 01. Bits above the sixteenth are
// dropped without notice.
void put_u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& b, std::uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
void put_id(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}
// The plain 16-byte form of the chunk. Sample sizes round up to whole bytes, so 12 bits take (12 +
// 7) / 8 = 2. Stereo 16-bit at 48000 Hz gives 192000 bytes per second and 4 bytes per frame.
Bytes fmt_chunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes b;
  put_id(b, "fmt ");
  put_u32(b, 16);
  put_u16(b, tag);
  put_u16(b, channels);
  put_u32(b, rate);
  put_u32(b, rate * channels * ((bits + 7) / 8));
  put_u16(b, static_cast<std::uint16_t>(channels * ((bits + 7) / 8)));
  put_u16(b, bits);
  return b;
}
// A negative `declared` stands for the body's real size. Any other value goes into the header as
// it is, which lets a case claim more data than follows.
Bytes data_chunk(const Bytes& body, std::int64_t declared = -1) {
  Bytes b;
  put_id(b, "data");
  put_u32(b, declared >= 0 ? static_cast<std::uint32_t>(declared) : static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets, so an odd body gets a zero that its size does not count.
  // With a made-up size the pad is left out and the file ends with the body.
  if (body.size() % 2 == 1 && declared < 0) b.push_back(0);
  return b;
}
Bytes wav(std::initializer_list<Bytes> chunks) {
  Bytes b;
  put_id(b, "RIFF");
  // The overall size stays 0, so the files that parse below also show that the reader does not
  // depend on it.
  put_u32(b, 0);
  put_id(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  while (b.size() < 44) b.push_back(0);  // a pad chunk's worth of zeros keeps tiny files legal
  return b;
}
Bytes floats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    // Copies the float's bit pattern into an integer of the same width, which put_u32() then
    // writes low byte first.
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, u);
  }
  return b;
}

std::expected<ImpulseResponse, std::string> parse(const Bytes& b) { return parse_impulse_response(b); }

// Works on files that sox makes in a temporary folder, new for each test, and skips its tests
// where sox is not installed.
class SoxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    char tmpl[] = "/tmp/moravox-ir-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown() runs after a skipped SetUp() too, and `dir_` is still empty then.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // "OUT" and "DIR" in `args` become the output path and the folder, which lets the caller put
  // options before the output file and effects after it. Each search starts again at the front of
  // the command, so the inserted paths must contain neither word. A failed run is recorded, but
  // the path is returned all the same.
  fs::path sox(const std::string& name, const std::string& args) {
    const fs::path out = dir_ / name;
    const std::string command = "sox " + args + " >/dev/null 2>&1";
    std::string filled = command;
    for (std::size_t at; (at = filled.find("OUT")) != std::string::npos;) filled.replace(at, 3, out.string());
    for (std::size_t at; (at = filled.find("DIR")) != std::string::npos;) filled.replace(at, 3, dir_.string());
    EXPECT_EQ(std::system(filled.c_str()), 0) << filled;
    return out;
  }
  static Bytes bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The tag sits at offset 20 when fmt is the first chunk: 12 bytes of RIFF header, then 8 of
  // chunk id and size.
  static std::uint16_t tag_of(const fs::path& p) {
    const Bytes b = bytes_of(p);
    return static_cast<std::uint16_t>(b[20] | (b[21] << 8));
  }
  // The file as sox's own 32-bit float conversion reads it, the reference.
  std::vector<float> reference(const fs::path& p) {
    // The reference passes through the same reader, but as 32-bit float, so sox does the integer
    // decoding that is being compared. The "-ref" name keeps the source from being overwritten.
    const fs::path f = sox(p.stem().string() + "-ref.wav", p.string() + " -e floating-point -b 32 OUT");
    auto ir = read_impulse_response(f);
    EXPECT_TRUE(ir) << ir.error();
    // An empty vector makes the size check in expect_close() fail, so the caller does not go on
    // with a bad reference.
    return ir ? ir->samples : std::vector<float>{};
  }
  // The sizes must agree before the loop indexes both. A fatal failure leaves only this helper,
  // and the calling test carries on.
  static void expect_close(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tolerance) << i;
  }
  fs::path dir_;
};

TEST_F(SoxFiles, ReadsEveryEncodingSoxWrites) {
  // Stereo 16-bit: the mean of the channels, as sox's own half-and-half mix gives it.
  const fs::path stereo = sox("s16.wav", "-n -r 48000 -c 2 -b 16 OUT synth 0.01 sine 1000 sine 300 vol 0.5");
  EXPECT_EQ(tag_of(stereo), 1);
  const fs::path mixed = sox("mix.wav", "DIR/s16.wav -e floating-point -b 32 OUT remix 1v0.5,2v0.5");
  auto ir = read_impulse_response(stereo);
  ASSERT_TRUE(ir) << ir.error();
  EXPECT_EQ(ir->sample_rate, 48000.0f);
  // One 16-bit step is about 3e-5, so the tolerance is roughly three steps.
  expect_close(ir->samples, read_impulse_response(mixed)->samples, 1e-4f);
  // Opposite channels: silence, accepted.
  const fs::path opposite = sox("opp.wav", "-D -n -c 2 -b 16 OUT synth 0.01 sine 1000 vol 0.5 remix 1 1v-1");
  ir = read_impulse_response(opposite);
  ASSERT_TRUE(ir) << ir.error();
  for (float v : ir->samples) ASSERT_EQ(v, 0.0f);

  // 24-bit as sox writes it by default (extensible) and as plain PCM.
  const fs::path e24 = sox("e24.wav", "-n -r 44100 -b 24 OUT synth 0.01 sine 440 vol 0.7");
  const fs::path p24 = sox("p24.wav", "-n -r 44100 -b 24 -t wavpcm OUT synth 0.01 sine 440 vol 0.7");
  // Pins the two header forms, 65534 being 0xFFFE. If sox wrote both files alike, the loop below
  // would test one form twice.
  EXPECT_EQ(tag_of(e24), 65534);
  EXPECT_EQ(tag_of(p24), 1);
  for (const fs::path& p : {e24, p24}) {
    ir = read_impulse_response(p);
    ASSERT_TRUE(ir) << ir.error();
    expect_close(ir->samples, reference(p), 1e-6f);
  }
  // 32-bit float: an 18-byte fmt chunk and a fact chunk.
  const fs::path f32 = sox("f32.wav", "-n -b 32 -e floating-point OUT synth 0.01 sine 440");
  EXPECT_EQ(tag_of(f32), 3);
  ir = read_impulse_response(f32);
  ASSERT_TRUE(ir) << ir.error();
  // No rate is given, so 480 samples for 0.01 s means that sox used 48000 Hz, the rate in the sine
  // below. Sample 12 is sin(0.691), about 0.637.
  EXPECT_EQ(ir->samples.size(), 480u);
  EXPECT_NEAR(ir->samples[12], std::sin(2.0 * M_PI * 440.0 * 12 / 48000.0), 1e-4);
  // sox's ordinary 32-bit integer file: extensible with an integer sub-format.
  const fs::path i32 = sox("i32.wav", "-n -b 32 -e signed-integer OUT synth 0.01 sine 440 vol 0.7");
  EXPECT_EQ(tag_of(i32), 65534);
  ir = read_impulse_response(i32);
  ASSERT_TRUE(ir) << ir.error();
  expect_close(ir->samples, reference(i32), 1e-6f);
  // 64-bit float is refused.
  ir = read_impulse_response(sox("f64.wav", "-n -b 64 -e floating-point OUT synth 0.01 sine 440"));
  ASSERT_FALSE(ir);
  EXPECT_EQ(ir.error(), "a float WAV must be 32-bit, not 64");
}

TEST_F(SoxFiles, ReadsAFileWrittenIntoAPipeAndCutOnes) {
  const fs::path piped = dir_ / "pipe.wav";
  // `cat` makes sox's output a real pipe, in which it cannot go back to fill in the sizes once the
  // length is known.
  ASSERT_EQ(std::system(("sox -n -t wav -b 16 - synth 0.01 sine 440 2>/dev/null | cat > " + piped.string()).c_str()), 0);
  Bytes b = bytes_of(piped);
  // The data chunk declares what a pipe cannot know.
  const auto data = std::search(b.begin(), b.end(), std::begin("data"), std::begin("data") + 4);
  ASSERT_NE(data, b.end());
  // Skips the four letters of the id, so `at` is the first byte of the declared size.
  const std::size_t at = static_cast<std::size_t>(data - b.begin()) + 4;
  // The top byte is widened to unsigned first; as a promoted int, a value of 128 or more shifted
  // by 24 would not fit.
  const std::uint32_t declared = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  EXPECT_EQ(declared, 2'147'479'552u);
  auto ir = read_impulse_response(piped);
  ASSERT_TRUE(ir) << ir.error();
  // The real data is 480 samples of two bytes, 960 bytes in all, far below the declared size; the
  // reader has to stop at the end of the file.
  EXPECT_EQ(ir->samples.size(), 480u);

  // Every cut of a good file answers samples or one of the reader's texts.
  const fs::path whole = sox("whole.wav", "-n -b 16 OUT synth 0.001 sine 440");
  const Bytes full = bytes_of(whole);
  const std::set<std::string> texts = {"not a RIFF/WAVE file", "the file has no fmt chunk", "the file has no audio data",
                                       "the file holds no samples"};
  // Steps of 3 end inside headers, between samples and in the middle of two-byte samples. The
  // whole file holds 48 samples at 48000 Hz, so no cut may give more.
  for (std::size_t n = 0; n <= full.size(); n += 3) {
    const auto r = parse(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    if (r) {
      EXPECT_LE(r->samples.size(), 48u);
    } else {
      EXPECT_TRUE(texts.contains(r.error())) << n << ": " << r.error();
    }
  }
}

TEST(ImpulseResponseReader, CraftedFiles) {
  const Bytes one_sample = floats({0.5f});
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // Two 16-bit words, so the file holds whole frames and the bit depth is what gets refused.
  Bytes twelve_bit_data;
  put_u16(twelve_bit_data, 0x0100);
  put_u16(twelve_bit_data, 0x0200);
  // Each file has one reason to be refused, and the text must match exactly. The NaN case shows
  // that one bad sample after a good one rejects the whole file. In the last case a stereo 16-bit
  // frame takes 4 bytes and only 2 are there.
  const Case cases[] = {
      {"short", Bytes{'R', 'I', 'F', 'F'}, "not a RIFF/WAVE file"},
      {"no fmt", wav({data_chunk(one_sample), data_chunk(Bytes(24, 0))}), "the file has no fmt chunk"},
      {"no data", wav({fmt_chunk(3, 1, 48000, 32), fmt_chunk(3, 1, 48000, 32)}), "the file has no audio data"},
      {"rate 0", wav({fmt_chunk(3, 1, 0, 32), data_chunk(one_sample)}), "the file declares no channels or no sample rate"},
      {"12 bits", wav({fmt_chunk(1, 1, 48000, 12), data_chunk(twelve_bit_data)}), "unsupported bit depth: 12"},
      {"48 bits", wav({fmt_chunk(1, 1, 48000, 48), data_chunk(Bytes(12, 0))}), "unsupported bit depth: 48"},
      {"a-law", wav({fmt_chunk(6, 1, 48000, 8), data_chunk(Bytes(4, 0))}), "unsupported WAV encoding (format tag 6)"},
      {"NaN", wav({fmt_chunk(3, 1, 48000, 32), data_chunk(floats({0.1f, std::nanf("")}))}),
       "the file holds non-finite samples"},
      {"under a frame", wav({fmt_chunk(1, 2, 48000, 16), data_chunk(Bytes(2, 0))}), "the file holds no samples"},
  };
  for (const Case& c : cases) {
    const auto r = parse(c.file);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // A data chunk declaring more than the file holds is read to the end; the last data
  // chunk wins, and 8-bit samples are unsigned.
  auto r = parse(wav({fmt_chunk(3, 1, 48000, 32), data_chunk(floats({0.25f, -0.5f}), 2'147'479'552)}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->samples, (std::vector<float>{0.25f, -0.5f}));
  // The first data chunk has an odd length, so the second is found only if the pad byte is
  // skipped. Its bytes map as (v - 128) / 128: 0 gives -1, 128 gives 0, 255 gives 127/128 and 64
  // gives -0.5.
  r = parse(wav({fmt_chunk(1, 1, 8000, 8), data_chunk(Bytes{1, 2, 3}), data_chunk(Bytes{0, 128, 255, 64})}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->samples, (std::vector<float>{-1.0f, 0.0f, 127.0f / 128.0f, -0.5f}));
}

TEST(ImpulseResponseFiles, RefusesWhatCannotBeReadAtOnce) {
  char tmpl[] = "/tmp/moravox-irfile-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path fifo = dir / "ir.wav";
  // A named pipe with no writer: its name ends in ".wav" like any other file, so only its kind can
  // give it away.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_impulse_response(fifo);  // would block forever if it were opened for reading
  ASSERT_FALSE(r);
  // Only the start of the text is checked, and the reason after the colon is left open.
  EXPECT_EQ(r.error().rfind("cannot read " + fifo.string() + ": ", 0), 0u) << r.error();
  const fs::path big = dir / "big.wav";
  { std::ofstream(big) << "RIFF"; }
  // Extending the file leaves a hole, so 65 MiB cost hardly any disk space. The size is 1 MiB over
  // the limit named in the error.
  fs::resize_file(big, 65ull * 1024 * 1024);
  r = read_impulse_response(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot read " + big.string() + ": the file is larger than 64 MiB");
  r = read_impulse_response(dir / "missing.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot read " + (dir / "missing.wav").string() + ": No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(ImpulseResponseFiles, DescribesWhatWasLoaded) {
  // 300 samples are under the limit of 512 and reported as they are, 44100 are cut to 512 with
  // both counts named, and exactly 512 still counts as complete. The rate is shown in kHz with one
  // decimal.
  EXPECT_EQ(describe_impulse_response({std::vector<float>(300), 48000.0f}), "300 samples at 48.0 kHz");
  EXPECT_EQ(describe_impulse_response({std::vector<float>(44100), 44100.0f}), "512 of 44100 samples kept (44.1 kHz)");
  EXPECT_EQ(describe_impulse_response({std::vector<float>(512), 96000.0f}), "512 samples at 96.0 kHz");
}

// Each test gets a fresh state and a mono 32-bit float file of 300 samples at 48000 Hz. `samples`
// keeps the values that were written, from which the expected cabinets are computed.
class LoadAmpIr : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/moravox-ampir-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir / "cab.wav";
    std::vector<float> values(300);
    // A decay with alternating signs: 0.5, then about -0.484, and so on. At 300 values it stays
    // under the 512 that are kept, so nothing is cut.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::exp(-static_cast<float>(i) / 30.0f) * (i % 2 ? -0.5f : 0.5f);
    Bytes body;
    for (float v : values) {
      const Bytes one = floats({v});
      body.insert(body.end(), one.begin(), one.end());
    }
    const Bytes file = wav({fmt_chunk(3, 1, 48000, 32), data_chunk(body)});
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    samples = values;
  }
  void TearDown() override { fs::remove_all(dir); }
  // std::get throws if the command is of another kind, so a wrong command fails the test here.
  static const UserCabinetIr& cabinet(const EngineCommand& c) { return std::get<cmd::UserCabIr>(c.payload()).cabinet->ir; }

  fs::path dir;
  fs::path path;
  std::vector<float> samples;
  std::shared_ptr<AppState> state = make_app_state();
};

TEST_F(LoadAmpIr, SendsThePreparedCabinetOnceAndAgainAfterARestart) {
  test::LinkProbe link(*state);
  // No output yet: stored, refused, nothing sent.
  auto r = load_amp_ir(*state, path.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no audio output to load the impulse response into");
  EXPECT_TRUE(link.drain().empty());
  // The call answered with an error, yet the response was kept; the resend below depends on that.
  ASSERT_TRUE(**state->amp_ir.lock());

  // The output starts: the stored response arrives prepared for its rate.
  test::mark_output_running(*state, 44100);
  resend_impulse_response(*state, 44100);
  auto sent = link.drain();
  ASSERT_EQ(sent.size(), 1u);
  // Prepared from the file's own samples and rate for an output at 44100 Hz. The reader, the store
  // and the resend must give the same taps bit for bit.
  const UserCabinetIr want44 = prepare_user_cab_ir(samples, 48000.0, 44100.0);
  EXPECT_TRUE(cabinet(sent[0]).present);
  EXPECT_EQ(std::memcmp(&cabinet(sent[0]).taps, &want44.taps, sizeof want44.taps), 0);

  test::mark_output_running(*state, 48000);
  TaskPool pool{2};
  // Goes through the command this time, so the answer is the description as a JSON string, quotes
  // included.
  const test::Outcome out = test::call(pool, state, "load_amp_ir", "{\"path\":\"" + path.string() + "\"}");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, "\"300 samples at 48.0 kHz\"");
  sent = link.drain();
  ASSERT_EQ(sent.size(), 1u);
  // Prepared anew from the samples for 48000 Hz, not derived from the 44100 Hz cabinet sent
  // before.
  const UserCabinetIr want48 = prepare_user_cab_ir(samples, 48000.0, 48000.0);
  EXPECT_EQ(std::memcmp(&cabinet(sent[0]).taps, &want48.taps, sizeof want48.taps), 0);
  EXPECT_EQ(std::get<cmd::UserCabIr>(sent[0].payload()).cabinet->rate, 48000.0);

  // A failed read leaves the stored response as it was.
  const auto before = **state->amp_ir.lock();
  // The missing file is noticed before the store is touched: the earlier response stays and no
  // command goes out, although an output is running.
  EXPECT_FALSE(load_amp_ir(*state, (dir / "missing.wav").string()));
  EXPECT_EQ(**state->amp_ir.lock(), before);
  EXPECT_TRUE(link.drain().empty());
}

}  // namespace
}  // namespace moravox
