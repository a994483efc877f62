// SoundFont presets in a patch: the "sf:" source reference, the loader the program
// installs (none until then) and the line a failed load reports.
#include "params/build_instrument.hpp"

#include <atomic>

#include "util/digits.hpp"

namespace moravox {

namespace {

// Every load fails with the same text whatever the reference names, so callers meet an ordinary
// error and need no null check. Parsing is not overridden, so references are still recognised
// while loads fail.
class UnavailableSoundFontLoader final : public SoundFontLoader {
 public:
  std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef&) override {
    return std::unexpected(std::string(kSoundFontUnavailable));
  }
};

// Built on first use and kept until the program ends, so the reference handed out stays valid.
UnavailableSoundFontLoader& unavailable_loader() {
  static UnavailableSoundFontLoader loader;
  return loader;
}

std::atomic<SoundFontLoader*>& installed_loader() {
  static std::atomic<SoundFontLoader*> loader{nullptr};
  return loader;
}

}  // namespace

std::optional<SoundFontRef> parse_soundfont_ref_text(std::string_view source) {
  if (!source.starts_with("sf:")) return std::nullopt;
  const std::string_view rest = source.substr(3);
  // The last bar splits path from numbers, so a path may hold bars itself: "sf:a|b.sf2|0:5" gives
  // path "a|b.sf2", bank 0, program 5. A bar at position 0 would mean an empty path and is
  // refused.
  const std::size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos || bar == 0) return std::nullopt;
  const std::string_view numbers = rest.substr(bar + 1);
  const std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto bank = parse_digits<std::uint32_t>(numbers.substr(0, colon));
  const auto program = parse_digits<std::uint32_t>(numbers.substr(colon + 1));
  if (!bank || !program) return std::nullopt;
  return SoundFontRef{std::string(rest.substr(0, bar)), *bank, *program};
}

std::optional<SoundFontRef> SoundFontLoader::parse_ref(std::string_view source) const {
  return parse_soundfont_ref_text(source);
}

SoundFontLoader& current_soundfont_loader() {
  // The acquire pairs with the release in install_soundfont_loader: a thread that sees the pointer
  // also sees the loader fully set up.
  SoundFontLoader* loader = installed_loader().load(std::memory_order_acquire);
  return loader != nullptr ? *loader : unavailable_loader();
}

void install_soundfont_loader(SoundFontLoader* loader) {
  // Only the pointer is stored, so the loader must outlive its last use; null brings back the
  // failing one.
  installed_loader().store(loader, std::memory_order_release);
}

std::string soundfont_failure_line(std::string_view source, std::string_view error) {
  std::string line;
  line.reserve(12 + source.size() + error.size());
  const auto append_shown = [&line](std::string_view text) {
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      // One byte in, one byte out. The unsigned value keeps UTF-8 bytes from 0x80 up unchanged,
      // where a signed char would be negative and turn into '?'.
      line.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
  };
  line += "SoundFont ";
  append_shown(source);
  line += ": ";
  append_shown(error);
  line.push_back('\n');
  return line;
}

}  // namespace moravox
