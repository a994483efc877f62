// The level of a sampled piano across the keyboard and the velocities, played through the
// program's own path (the SoundFont patch template, the instrument builder, the engine),
// against fluidsynth's render of the same notes with reverb and chorus off. A bank's zones are
// balanced for players that apply 0.4 of each zone's stored attenuation: applied in full, the
// piano tilts by about 5 dB from key 36 to key 84 and its velocity layers drift apart. The
// level differences must stay within 1 dB of one offset (fluidsynth's output gain). Skipped
// when fluidsynth or MuseScore's General Lite bank is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "soundfont_test_folder.hpp"
#include "sources/soundfont_patch.hpp"
#include "sources/soundfont_service.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

const fs::path kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
constexpr int kRate = 48000;
// Each note is held 1 s and followed by 1 s of silence; its level is taken from 20 ms to
// 500 ms after it starts.
constexpr double kNoteSeconds = 1.0;
constexpr double kSlotSeconds = 2.0;
constexpr double kFrom = 0.02;
constexpr double kTo = 0.5;

struct Note {
  int key;
  int velocity;
};

bool have_fluidsynth() { return std::system("command -v fluidsynth >/dev/null 2>&1") == 0; }

void put_u32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void put_delta(std::string& s, std::uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
  while (n) s.push_back(bytes[--n]);
}

// A one-track MIDI file: piano on channel 1, the notes one after another in their slots.
// 480 ticks to a beat of 0.5 s.
std::string notes_midi(const std::vector<Note>& notes) {
  constexpr std::uint32_t kTicksPerSecond = 960;
  std::string track;
  put_delta(track, 0);
  track += std::string("\xC0\x00", 2);
  const auto ticks = [&](double seconds) { return static_cast<std::uint32_t>(seconds * kTicksPerSecond); };
  for (std::size_t i = 0; i < notes.size(); ++i) {
    put_delta(track, i == 0 ? 0 : ticks(kSlotSeconds - kNoteSeconds));
    track.push_back('\x90');
    track.push_back(static_cast<char>(notes[i].key));
    track.push_back(static_cast<char>(notes[i].velocity));
    put_delta(track, ticks(kNoteSeconds));
    track.push_back('\x80');
    track.push_back(static_cast<char>(notes[i].key));
    track.push_back('\x00');
  }
  put_delta(track, ticks(kSlotSeconds - kNoteSeconds));
  track += std::string("\xFF\x2F\x00", 3);
  std::string out = "MThd";
  put_u32(out, 6);
  out += std::string("\x00\x00\x00\x01\x01\xE0", 6);  // format 0, one track, 480 ticks
  out += "MTrk";
  put_u32(out, static_cast<std::uint32_t>(track.size()));
  return out + track;
}

// The RMS level in dB of each note's window in interleaved stereo frames.
std::vector<double> note_levels(const std::vector<float>& stereo, std::size_t count) {
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto from = static_cast<std::size_t>((static_cast<double>(i) * kSlotSeconds + kFrom) * kRate);
    const auto to = static_cast<std::size_t>((static_cast<double>(i) * kSlotSeconds + kTo) * kRate);
    double sum = 0.0;
    for (std::size_t f = from; f < to && 2 * f + 1 < stereo.size(); ++f) {
      sum += static_cast<double>(stereo[2 * f]) * stereo[2 * f] + static_cast<double>(stereo[2 * f + 1]) * stereo[2 * f + 1];
    }
    out.push_back(10.0 * std::log10(std::max(sum / (2.0 * static_cast<double>(to - from)), 1e-30)));
  }
  return out;
}

std::vector<float> fluidsynth_render(const std::vector<Note>& notes, const fs::path& work) {
  const fs::path midi = work / "notes.mid";
  const fs::path raw = work / "notes.raw";
  const std::string bytes = notes_midi(notes);
  std::ofstream(midi, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string cmd = "fluidsynth -ni -q -R 0 -C 0 -r " + std::to_string(kRate) + " -T raw -O float -F '" +
                          raw.string() + "' '" + kMuse.string() + "' '" + midi.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(data.size() / sizeof(float));
  std::memcpy(out.data(), data.data(), out.size() * sizeof(float));
  return out;
}

std::vector<float> program_render(const std::vector<Note>& notes) {
  const SynthParams params = soundfont_patch(kMuse.string(), 0, 0, "Grand Piano");
  auto engine = std::make_unique<Engine>(build_instrument(params, WavetableMap{}, static_cast<float>(kRate)));
  std::vector<float> out;
  constexpr std::size_t kBlock = 256;
  std::array<float, kBlock> left{};
  std::array<float, kBlock> right{};
  const auto render = [&](double seconds) {
    std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    while (frames > 0) {
      const std::size_t n = std::min(frames, kBlock);
      left.fill(0.0f);
      right.fill(0.0f);
      engine->render(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
      engine->drain_released();
      for (std::size_t i = 0; i < n; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
      }
      frames -= n;
    }
  };
  for (const Note& n : notes) {
    engine->note_on(n.key, static_cast<float>(n.velocity) / 127.0f);
    render(kNoteSeconds);
    engine->note_off(n.key);
    render(kSlotSeconds - kNoteSeconds);
  }
  return out;
}

TEST(SoundFontLevel, PianoBalanceAcrossKeysAndVelocitiesFollowsFluidsynth) {
  if (!have_fluidsynth() || !fs::exists(kMuse)) GTEST_SKIP() << "fluidsynth or musescore-general-soundfont-small is missing";
  std::vector<Note> notes;
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers the two ends of the keyboard at two velocities carry the check.
  for (int key : {36, 84}) {
    for (int velocity : {40, 127}) notes.push_back({key, velocity});
  }
#else
  for (int key : {36, 60, 84}) {
    for (int velocity : {40, 80, 127}) notes.push_back({key, velocity});
  }
#endif
  sf_test::SoundFontFolderScope scope;
  install_soundfont_loader();
  const std::vector<double> ours = note_levels(program_render(notes), notes.size());
  install_soundfont_loader(nullptr);
  const std::vector<float> theirs_raw = fluidsynth_render(notes, scope.root());
  ASSERT_FALSE(theirs_raw.empty()) << "fluidsynth did not render";
  const std::vector<double> theirs = note_levels(theirs_raw, notes.size());

  std::vector<double> difference(notes.size());
  double mean = 0.0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    difference[i] = ours[i] - theirs[i];
    mean += difference[i] / static_cast<double>(notes.size());
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(difference[i], mean, 1.0) << "key " << notes[i].key << " velocity " << notes[i].velocity << ": "
                                          << ours[i] << " dB here, " << theirs[i] << " dB in fluidsynth";
  }
}

}  // namespace
}  // namespace moravox
