// SF3 samples: Ogg Vorbis streams made here with sox and oggenc, decoded by the builder and
// compared with oggdec's own 16-bit output of the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "soundfont_model.hpp"
#include "sources/sf_zones.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace sf_model;

using test::TempDir;

// A file that cannot be opened gives an empty result, not an error.
Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True only if the shell reports exit status 0, so a tool that is not installed counts as a
// failure. The command is passed unquoted, so paths in it must not contain spaces.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// An empty `ogg` means that one of the tools failed.
struct Encoded {
  Bytes ogg;
  std::vector<std::int16_t> first_channel;  // what oggdec gives, first channel only
};

// A short tone (two for stereo) through sox and oggenc; oggdec's raw output as reference.
Encoded encode(const fs::path& dir, int channels) {
  const std::string wav = (dir / "tone.wav").string(), ogg = (dir / "tone.ogg").string(),
                    raw = (dir / "tone.raw").string();
  // The two stereo channels carry different tones, so a decoder that mixed them or took the second
  // would not match the reference.
  const std::string synth = channels == 1 ? "sine 440" : "sine 440 sine 660";
  Encoded e;
  // The steps depend on each other's output, and the first failure stops the chain. The reference
  // is raw signed 16-bit little-endian data without a header.
  if (!run("sox -n -r 44100 -b 16 -c " + std::to_string(channels) + " " + wav + " synth 0.37 " + synth +
           " vol 0.5") ||
      !run("oggenc -Q -q 2 -o " + ogg + " " + wav) || !run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + raw + " " + ogg)) {
    return e;
  }
  e.ogg = read_all(ogg);
  const Bytes r = read_all(raw);
  // Each step skips one whole frame, 2 bytes for mono and 4 for stereo, so only the first channel
  // is read.
  for (std::size_t i = 0; i + 1 < r.size(); i += 2 * static_cast<std::size_t>(channels)) {
    // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF becomes -1 through the cast.
    e.first_channel.push_back(static_cast<std::int16_t>(r[i] | (r[i + 1] << 8)));
  }
  return e;
}

// Wraps a stream as the one sample of a small SoundFont and builds its preset. The sample's end is
// the stream's size in bytes, whereas the loop points count decoded samples.
std::expected<LoadedPreset, std::string> build_sf3(const Bytes& ogg, std::uint32_t loop_start, std::uint32_t loop_end,
                                                   std::vector<Bytes>& keep) {
  Model m;
  m.sample_data = ogg;
  m.samples = {{"tone", 0, static_cast<std::uint32_t>(ogg.size()), loop_start, loop_end, 44100, 69, 0, 0x11}};
  // Two zones use the same sample, the second only for keys 80 to 127, so that sharing of the
  // decoded data can be checked.
  m.instruments = {{"I", {{{{53, 0}}, {}}, {{{53, 0}, {43, range(80, 127)}}, {}}}}};
  m.presets = {{"Tone", 0, 0, {{{{41, 0}}, {}}}}};
  // The file's bytes go into the caller's vector so that they outlive this function.
  keep.push_back(build(m));
  const auto file = parse_hydra(SoundFontSource::builtin(keep.back()), "/sf/Tone.sf3");
  if (!file) return std::unexpected(file.error());
  return build_loaded_preset(*file, 0);
}

TEST(SoundFontVorbisTest, DecodesAsOggdecDoesFirstChannelOnly) {
  for (int channels : {1, 2}) {
    TempDir dir;
    const Encoded e = encode(dir.path(), channels);
    ASSERT_FALSE(e.ogg.empty()) << "sox, oggenc and oggdec are needed (tools/install-deps.sh)";
    // At 44100 Hz, 0.37 seconds are about 16300 samples; this guards against comparing an almost
    // empty reference.
    ASSERT_GT(e.first_channel.size(), 10000u);
    std::vector<Bytes> keep;
    // The loop end lies far beyond the sample on purpose, to exercise the clamping.
    const auto p = build_sf3(e.ogg, 100, 1u << 30, keep);
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->zones.size(), 2u);
    const std::uint64_t n = e.first_channel.size();
    const SoundFontZone& z = p->zones[0];
    EXPECT_EQ(z.sample_start, 0u);
    EXPECT_EQ(z.sample_end, n) << channels << " channels";
    EXPECT_EQ(z.loop_start, 100u);
    EXPECT_EQ(z.loop_end, n);  // clamped to the decoded length
    EXPECT_EQ(p->zones[1].shared_sample, z.shared_sample);  // decoded once
    ASSERT_EQ(p->shared_samples.size(), 1u);
    const std::vector<std::int16_t>& data = *p->shared_samples[0];
    // The stored data has four values more than the stream decodes to; the comparison below covers
    // the first n.
    ASSERT_EQ(data.size(), n + 4);
    EXPECT_TRUE(std::equal(e.first_channel.begin(), e.first_channel.end(), data.begin()))
        << channels << " channels";
  }
}

TEST(SoundFontVorbisTest, BadStreamsAndTheSampleCapFail) {
  TempDir dir;
  const Encoded e = encode(dir.path(), 1);
  ASSERT_FALSE(e.ogg.empty()) << "sox, oggenc and oggdec are needed (tools/install-deps.sh)";
  std::vector<Bytes> keep;
  // Not an Ogg stream at all, and a stream whose first page is damaged.
  Bytes junk(200, 0x41);
  const auto r1 = build_sf3(junk, 0, 0, keep);
  ASSERT_FALSE(r1);
  // Finding the prefix at position 0 means that the message starts with it.
  EXPECT_EQ(r1.error().rfind("vorbis: ", 0), 0u) << r1.error();
  Bytes damaged = e.ogg;
  // An Ogg page header takes 27 bytes plus its segment table, here one entry, so the damage starts
  // at the first packet's first byte.
  for (std::size_t i = 28; i < 60; ++i) damaged[i] ^= 0x5A;
  const auto r2 = build_sf3(damaged, 0, 0, keep);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().rfind("vorbis: ", 0), 0u) << r2.error();

  std::vector<std::int16_t> out;
  const auto capped = decode_vorbis_first_channel(e.ogg, out, 1000);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "vorbis: the sample decodes to more than 1000 samples");
  // A decode stopped by the cap may have left samples behind, so the buffer is emptied before it
  // is used again.
  out.clear();
  // A cap equal to the exact length is accepted, so the limit itself is still allowed.
  const auto whole = decode_vorbis_first_channel(e.ogg, out, e.first_channel.size());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, e.first_channel.size());

  // Damage anywhere in the stream gives a preset or a "vorbis: " error, nothing else.
  for (std::size_t at = 0; at < e.ogg.size(); at += 97) {
    Bytes b = e.ogg;
    // All bits of one byte are flipped in a fresh copy, so each round tests a single damaged
    // place.
    b[at] ^= 0xFF;
    const auto r = build_sf3(b, 0, 0, keep);
    // Success is allowed too, since damage in some places may still leave a stream that decodes.
    if (!r) {
      EXPECT_EQ(r.error().rfind("vorbis: ", 0), 0u) << at << ": " << r.error();
    }
    // Drops this round's file so that the copies do not pile up over the loop.
    keep.clear();
  }
}

}  // namespace
}  // namespace moravox
