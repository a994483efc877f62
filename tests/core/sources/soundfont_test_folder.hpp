// A data folder of the test's own with a SoundFont folder in it, and small playable
// SoundFonts written there: one looped sine sample, presets over chosen key ranges.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soundfont_model.hpp"

namespace moravox::sf_test {

namespace fs = std::filesystem;

// Points the data folder at a fresh temporary folder (with its SoundFonts folder) for the
// scope's lifetime.
class SoundFontFolderScope {
 public:
  SoundFontFolderScope() {
    char tmpl[] = "/tmp/moravox-sfservice-XXXXXX";
    root_ = mkdtemp(tmpl);
    if (const char* v = std::getenv("MORAVOX_DATA_DIR")) saved_ = v;
    setenv("MORAVOX_DATA_DIR", root_.c_str(), 1);
    fs::create_directories(folder());
  }
  ~SoundFontFolderScope() {
    if (saved_) setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else unsetenv("MORAVOX_DATA_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path folder() const { return root_ / "SoundFonts"; }
  // Points the folder setting elsewhere.
  void set_folder(const fs::path& f) const {
    const std::string text = "{\"folder\":\"" + f.string() + "\"}";
    std::ofstream(root_ / "soundfonts.json", std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  fs::path root_;
  std::optional<std::string> saved_;
};

inline void write_bytes(const fs::path& p, const sf_fixture::Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct KeyedPreset {
  std::string name;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  std::uint8_t key_low = 0;
  std::uint8_t key_high = 127;
};

// A looped sine of 1000 samples at 441 Hz (44.1 kHz, root key 69 with 0 cents: it plays
// 441 Hz at key 69) with peak `amplitude`, and one preset per entry, all over one instrument.
inline sf_fixture::Bytes sine_soundfont(const std::vector<KeyedPreset>& presets, double amplitude = 16000.0) {
  using namespace sf_model;
  constexpr std::uint16_t kInst = 41, kSampleId = 53, kKeys = 43, kModes = 54;
  Model m;
  std::vector<std::int16_t> values;
  for (int i = 0; i < 1000; ++i) {
    values.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * i / 100.0))));
  }
  m.sample_data = pcm(values);
  m.samples = {{"Sine", 0, 1000, 0, 1000, 44100, 69, 0, 1}};
  m.instruments = {{"Sine inst", {{{{kModes, 1}, {kSampleId, 0}}, {}}}}};
  for (const KeyedPreset& p : presets) {
    m.presets.push_back({p.name, p.bank, p.program, {{{{kKeys, range(p.key_low, p.key_high)}, {kInst, 0}}, {}}}});
  }
  return build(m);
}

}  // namespace moravox::sf_test
