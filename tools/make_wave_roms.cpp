// Writes the built-in wave images (SQ-80 ROM with its directory and waveform map, the
// wallorf wave set and the PP wave ROM) to a folder, exactly as the engine generates them,
// and optionally renders catalogue entries as short WAV previews for listening: every frame
// of the table in turn, two cycles each at 86 Hz.
//
//   make_wave_roms OUT_DIR [INDEX ...]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/ppg.hpp"
#include "sources/wavetables.hpp"
#include "wavetables/sq80.hpp"
#include "wavetables/wallorf.hpp"

namespace {

// A failed open leaves the stream in a failed state, in which write does nothing, so the one test
// at the end reports a failed open as well as a failed write.
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Both put helpers append the low byte first, as WAV requires: 16 becomes 10 00 00 00 in
// hexadecimal.
void put32(std::vector<char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::vector<char>& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

// Builds the whole mono 16-bit file in memory and writes it in one go. The frames follow each
// other without a blend, so each step through the table can be heard.
bool write_preview(const std::filesystem::path& path, const moravox::Wavetable& t) {
  std::vector<std::int16_t> pcm;
  const std::size_t len = t.frame_length;
  for (std::size_t f = 0; f < t.frame_count; ++f) {
    for (int cycle = 0; cycle < 2; ++cycle) {
      // Taking every fourth sample sets the pitch: a frame of 2048 samples gives 512 per cycle,
      // and 44100 / 512 is about 86 Hz. Another frame length would sound at another pitch.
      for (std::size_t i = 0; i < len; i += 4) {
        const float v = t.samples[f * len + i];
        pcm.push_back(moravox::saturating_cast<std::int16_t>(v * 32767.0f));
      }
    }
  }
  std::vector<char> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, static_cast<std::uint32_t>(36 + pcm.size() * 2));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, 44100);
  // Bytes per second: 44100 frames of one 2-byte sample.
  put32(b, 88200);
  put16(b, 2);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, static_cast<std::uint32_t>(pcm.size() * 2));
  for (const std::int16_t s : pcm) put16(b, static_cast<std::uint16_t>(s));
  return write_file(path, b.data(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_wave_roms OUT_DIR [INDEX ...]\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // The error code is not looked at here, because a folder that could not be made shows up as a
  // failed write below. A folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  const moravox::Sq80Rom& sq = moravox::sq80_rom();
  // The chain stops at the first image that fails; the previews are then skipped and the exit
  // status is 1.
  bool ok = write_file(dir / "sq80_rom.bin", sq.rom.data(), sq.rom.size()) &&
            write_file(dir / "sq80_directory.bin", sq.directory.data(), sq.directory.size()) &&
            write_file(dir / "sq80_map.bin", sq.map.data(), sq.map.size()) &&
            write_file(dir / "wallorf.bin", moravox::wallorf_samples().data(), moravox::wallorf_samples().size()) &&
            write_file(dir / "ppg_rom.bin", moravox::ppg_rom().data(), moravox::ppg_rom().size());
  for (int a = 2; a < argc && ok; ++a) {
    std::uint64_t index = 0;
    const char* end = argv[a] + std::strlen(argv[a]);
    if (std::from_chars(argv[a], end, index).ptr != end) {
      std::fprintf(stderr, "not an index: %s\n", argv[a]);
      return 2;
    }
    const auto& catalogue = moravox::wavetable_catalogue();
    // Must come before the catalogue is indexed below. Leaving here keeps the images and the
    // previews already written.
    if (index >= catalogue.size()) {
      std::fprintf(stderr, "wavetable %s is out of range\n", argv[a]);
      return 1;
    }
    auto frames = moravox::build_wavetable_frames(catalogue[index]);
    if (!frames) {
      std::fprintf(stderr, "%s\n", frames.error().c_str());
      return 1;
    }
    // The file is named after the argument as typed, so "007" gives 007.wav. A failed write ends
    // the loop through ok.
    ok = write_preview(dir / (std::string(argv[a]) + ".wav"), *frames);
  }
  return ok ? 0 : 1;
}
