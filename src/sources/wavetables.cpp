/*
 * Lists the factory and user wavetables, turns one of them into sample frames with mip levels, and
 * keeps finished tables in a locked cache. The catalogue is made once, and a position in it is the
 * index that build_wavetable takes. From there build_wavetable_frames chooses a generator or the
 * WAV reader by the entry's kind, and failures come back as texts. The cache does not build
 * anything itself: callers build first and then insert. The Unicode helpers clean up file names
 * and give texts an order that ignores case.
 */
#include "sources/wavetables.hpp"

#include "json/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "moravox_engine.hpp"
#include "wavetables/factory_gen.hpp"
#include "wavetables/ppg.hpp"
#include "wavetables/sq80.hpp"
#include "store/data_dir.hpp"
#include "util/read_file.hpp"
#include "util/unicode_case.hpp"
#include "wavetables/wallorf.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kFrame = kBuiltinFrameLength;
constexpr std::size_t kFrames = kBuiltinFrameCount;
constexpr float kTwoPiF = 6.2831855f;
// The largest wavetable file read into memory: 64 Mi samples, far beyond any real table.
constexpr std::size_t kMaxWavFileBytes = 256 * kMiB;

std::string decimal(std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

// Lossy UTF-8: every byte that does not start a well-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A length of 0 marks a byte that cannot start a sequence, such as a stray continuation byte.
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    // The length is tested first, so a sequence cut off by the end of the text is not read past
    // it.
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. The bytes C0 AF decode to 0x2F,
    // which fits in one byte, so they are refused and each becomes U+FFFD.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so a good character right after a broken start survives: E2
      // followed by "A" gives U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

// Keeps the order of list_factory_wavetables, which thereby fixes the indexes of the factory
// tables. Classic shapes carry their code in `shape`; the other kinds use `number`.
std::vector<WavetableEntry> factory_entries() {
  std::vector<WavetableEntry> out;
  for (FactoryWavetable& f : list_factory_wavetables()) {
    WavetableEntry e;
    e.name = std::move(f.name);
    switch (f.origin) {
      case WavetableOrigin::GeneratedFamily:
        e.kind = WavetableKind::FamilyTable;
        e.number = f.number;
        break;
      case WavetableOrigin::ClassicShape:
        e.kind = WavetableKind::ShapeTable;
        e.shape = static_cast<std::uint8_t>(f.number);
        break;
      case WavetableOrigin::Sq80:
        e.kind = WavetableKind::Sq80Wave;
        e.number = f.number;
        break;
      case WavetableOrigin::Wallorf:
        e.kind = WavetableKind::WaveSetTable;
        e.number = f.number;
        break;
      case WavetableOrigin::Pp:
        e.kind = WavetableKind::PpgTable;
        e.number = f.number;
        break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The error_code form does not throw on a file system error; a missing or unreadable folder simply
// counts as no folder.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

Wavetable empty_builtin_table() {
  Wavetable t;
  t.frame_length = kBuiltinFrameLength;
  t.frame_count = kBuiltinFrameCount;
  t.sample_rate = kBuiltinSampleRate;
  // The zeros matter: add_row adds to what is already there, so a frame has to start silent.
  t.samples.assign(kFrame * kFrames, 0.0f);
  return t;
}

// Going through unsigned char keeps bytes from 0x80 up from turning negative. The caller must have
// checked that the offsets lie inside the text.
std::uint32_t byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(b, at) | (byte_at(b, at + 1) << 8));
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return byte_at(b, at) | (byte_at(b, at + 1) << 8) | (byte_at(b, at + 2) << 16) | (byte_at(b, at + 3) << 24);
}

// ---- Unicode lower-casing ---------------------------------------------------------------

std::vector<std::uint32_t> decode_utf8(std::string_view s) {
  std::vector<std::uint32_t> cps;
  // Cleaning first lets the loop below trust each lead byte for its length; on raw input a cut-off
  // sequence would make it read past the end.
  const std::string clean = utf8_lossy(s);
  std::size_t i = 0;
  while (i < clean.size()) {
    const unsigned char c = static_cast<unsigned char>(clean[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

// ---- Classic shapes ---------------------------------------------------------------------

struct Sines {
  // sin(n * 2pi * i / 2048) for n = 1..64.
  std::vector<float> rows;
  // One row per harmonic, computed once so that the shapes need only weighted sums and no sine
  // call per sample and frame.
  Sines() : rows(64 * kFrame) {
    for (std::size_t n = 1; n <= 64; ++n) {
      for (std::size_t i = 0; i < kFrame; ++i) {
        const float x = static_cast<float>(i) / 2048.0f;
        rows[(n - 1) * kFrame + i] = std::sin(static_cast<float>(n) * kTwoPiF * x);
      }
    }
  }
  // Rows count from 1, the fundamental; n must lie in 1..64.
  const float* row(std::size_t n) const { return &rows[(n - 1) * kFrame]; }
};

void add_row(float* out, const float* row, float weight) {
  for (std::size_t i = 0; i < kFrame; ++i) out[i] += weight * row[i];
}

}  // namespace

// ---- Catalogue --------------------------------------------------------------------------

std::vector<WavetableEntry> build_wavetable_catalogue(std::span<const fs::path> folders) {
  // Factory entries come first, so their indexes do not depend on which files the user has. Adding
  // a file can only shift user entries that follow it.
  std::vector<WavetableEntry> list = factory_entries();
  for (const fs::path& folder : folders) {
    if (!is_folder(folder)) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    std::vector<fs::path> paths;
    WavFileWalk walk = list_wav_files(std::move(it));
    while (auto p = walk.next()) paths.push_back(std::move(*p));
    // Directory order is unspecified; sorting gives the same indexes for the same files on every
    // start. The order holds within one folder, and folders keep the order they were given in.
    std::sort(paths.begin(), paths.end());
    for (fs::path& p : paths) {
      WavetableEntry e;
      e.kind = WavetableKind::UserFile;
      // The name must be taken before the path is moved away on the next line.
      e.name = utf8_lossy(p.stem().native());
      e.path = std::move(p);
      list.push_back(std::move(e));
    }
  }
  return list;
}

const std::vector<WavetableEntry>& wavetable_catalogue() {
  // Built on the first call and then kept, so files added later appear only after a restart, and
  // indexes and references stay valid while the program runs. Initialisation of a local static is
  // thread-safe.
  static const std::vector<WavetableEntry> catalogue = [] {
    std::vector<fs::path> folders;
    if (auto res = find_resource_dir()) folders.push_back(*res / "Wavetables");
    folders.push_back(data_dir() / "wavetables");
    return build_wavetable_catalogue(folders);
  }();
  return catalogue;
}

// ---- Building ---------------------------------------------------------------------------

Wavetable build_shape_wavetable(std::uint8_t code) {
  static const Sines sines;
  // The upper four bits choose the shape, the lower four a variation from 0 to 15: 0x35 is shape 3
  // with v = 5.
  const unsigned shape = code >> 4;
  const float v = static_cast<float>(code & 15);
  Wavetable table = empty_builtin_table();
  for (std::size_t f = 0; f < kFrames; ++f) {
    // Position within the table, from 0 in the first frame to 1 in frame 255; most shapes change
    // their sound along it.
    const float t = static_cast<float>(f) / 255.0f;
    float* out = table.samples.data() + f * kFrame;
    switch (shape) {
      case 0: {
        // Harmonic n gets the weight 1/n^p. With v = 0 the exponent climbs from 1, a plain saw, to
        // 2.6, so later frames sound duller.
        const float p = 1.0f + 0.06f * v + 1.6f * t;
        for (std::size_t n = 1; n <= 48; ++n) add_row(out, sines.row(n), 1.0f / std::pow(static_cast<float>(n), p));
        break;
      }
      case 1: {
        const float p = 1.0f + 0.03f * v + 0.5f * t;
        add_row(out, sines.row(1), 1.0f);
        // Odd harmonics only, which gives a square at p = 1; larger exponents round it off.
        for (std::size_t n = 3; n <= 63; n += 2) add_row(out, sines.row(n), 1.0f / std::pow(static_cast<float>(n), p));
        break;
      }
      case 2: {
        const float p = 2.0f + 0.15f * v + 3.0f * t;
        for (std::size_t n = 1; n <= 31; n += 2) {
          // The sign flips from one odd harmonic to the next: n = 1 is plus, 3 minus, 5 plus.
          // Together with p = 2 this gives a triangle.
          const float sign = ((n - 1) / 2) % 2 ? -1.0f : 1.0f;
          add_row(out, sines.row(n), sign / std::pow(static_cast<float>(n), p));
        }
        break;
      }
      case 3:
      case 6: {
        // Share of the cycle spent at +1. For shape 3 with v = 0 it widens from 0.02 to 0.5 across
        // the table. Shape 6 does not use t, so all its frames are alike: v = 3 gives 0.25.
        const float w = shape == 3 ? 0.02f + 0.004f * v + 0.48f * t : 0.5f * std::exp2(-v / 3.0f);
        for (std::size_t i = 0; i < kFrame; ++i) out[i] = static_cast<float>(i) / 2048.0f < w ? 1.0f : -1.0f;
        break;
      }
      case 4:
        for (std::size_t k = 1; k <= 48; ++k) {
          // Even harmonics fade out as t grows, turning the saw of the first frame into the
          // odd-only square of the last. The variation is not used.
          const float g = k % 2 ? 1.0f : 1.0f - t;
          add_row(out, sines.row(k), g / static_cast<float>(k));
        }
        break;
      case 5: {
        std::vector<float> tri(kFrame, 0.0f);
        for (std::size_t n = 1; n <= 31; n += 2) {
          const float sign = ((n - 1) / 2) % 2 ? -1.0f : 1.0f;
          add_row(tri.data(), sines.row(n), sign / static_cast<float>(n * n));
        }
        const float* s1 = sines.row(1);
        // A crossfade from pure sine at t = 0 to triangle at t = 1; the variation plays no part
        // here either.
        for (std::size_t i = 0; i < kFrame; ++i) out[i] = (1.0f - t) * s1[i] + t * tri[i];
        break;
      }
      default: {
        // Shape 7 and above: all harmonics up to 48, with a steeper fall than shape 0 at the
        // start, from 1.2 to 2.2 when v = 0.
        const float p = 1.2f + 0.1f * v + t;
        for (std::size_t n = 1; n <= 48; ++n) add_row(out, sines.row(n), 1.0f / std::pow(static_cast<float>(n), p));
        break;
      }
    }
    // Frames are passed one at a time, so the peak of one has no influence on another.
    normalise_peak(std::span<float>(out, kFrame), 0.0f);
  }
  return table;
}

std::expected<Wavetable, std::string> build_ppg_table(std::uint64_t number) {
  // Compared at full 64-bit width before the cast, so a huge number cannot be narrowed into a
  // valid one. A builder that returns nothing gives the same text.
  if (number >= kPpgTableCount) return std::unexpected("PPG table " + decimal(number) + " is not available");
  auto t = build_ppg_wavetable(static_cast<std::size_t>(number));
  if (!t) return std::unexpected("PPG table " + decimal(number) + " is not available");
  return std::move(*t);
}

std::expected<Wavetable, std::string> read_wavetable_wav(const fs::path& path) {
  auto file = read_regular_file_bytes(path, kMaxWavFileBytes);
  if (!file) return std::unexpected("I/O error: " + file.error().reason());
  const std::string_view b = *file;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected("not a RIFF/WAVE file");
  }
  // Zero means that no "fmt " chunk has been read. It must come before "data", or the file is
  // refused with format tag 0.
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::size_t pos = 12;
  for (;;) {
    // Header and body must both lie within the file (sizes compared without overflow).
    if (b.size() < 8 || pos > b.size() - 8) return std::unexpected("no data chunk found");
    const std::size_t body = pos + 8;
    const std::uint64_t size = le32(b, pos + 4);
    if (size > b.size() - body) return std::unexpected("no data chunk found");
    // The bit depth is read from bytes 14 and 15 of the body, hence the minimum of 16. A shorter
    // "fmt " chunk is skipped like an unknown one.
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16) {
      format = le16(b, body);
      channels = le16(b, body + 2);
      bits = le16(b, body + 14);
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      if (format != 3) {
        return std::unexpected("unsupported format tag " + decimal(format) + " (expected 3 = IEEE float)");
      }
      if (bits != 32) return std::unexpected("unsupported bit depth " + decimal(bits) + " (expected 32)");
      if (channels != 1) return std::unexpected("unsupported channel count " + decimal(channels) + " (expected 1)");
      // Bytes that do not fill a whole sample are dropped: 8195 bytes give 2048 samples.
      const std::size_t count = static_cast<std::size_t>(size / 4);
      if (count % kFrame != 0) {
        return std::unexpected("sample count " + decimal(count) + " is not a multiple of 2048");
      }
      Wavetable t;
      t.samples.resize(count);
      // The floats are copied byte for byte, which relies on a little-endian host. An empty chunk
      // is accepted and gives a table of zero frames.
      if (count > 0) std::memcpy(t.samples.data(), b.data() + body, count * 4);
      t.frame_length = kBuiltinFrameLength;
      // The rate stored in the file is not read; `sample_rate` keeps the default of Wavetable.
      t.frame_count = static_cast<std::uint32_t>(count / kFrame);
      return t;
    }
    // Chunk bodies are padded to an even length, so a body of 5 bytes moves on by 6. Going past
    // the end is caught at the top of the loop.
    pos = body + static_cast<std::size_t>(size) + (size & 1);
  }
}

std::expected<Wavetable, std::string> build_wavetable_frames(const WavetableEntry& entry) {
  // A missing number is treated as 0, the first table of its kind.
  const std::uint64_t number = entry.number.value_or(0);
  switch (entry.kind) {
    case WavetableKind::FamilyTable: {
      const auto [family, member] = generated_family_member(number);
      return build_factory_wavetable(family, static_cast<std::uint8_t>(member));
    }
    case WavetableKind::ShapeTable:
      return build_shape_wavetable(entry.shape.value_or(0));
    case WavetableKind::Sq80Wave: {
      std::optional<Wavetable> t;
      // An out-of-range number leaves `t` empty and so shares the error text with a builder that
      // returns nothing.
      if (number < kSq80WaveformCount) t = build_sq80_wavetables(static_cast<std::size_t>(number));
      if (!t) return std::unexpected("SQ-80 wave " + decimal(number) + " is not available");
      return std::move(*t);
    }
    case WavetableKind::WaveSetTable: {
      std::optional<Wavetable> t;
      if (number < kWallorfTableCount) t = build_wallorf_wavetable(static_cast<std::size_t>(number));
      if (!t) return std::unexpected("WAVE table " + decimal(number) + " is not available");
      return std::move(*t);
    }
    case WavetableKind::PpgTable:
      return build_ppg_table(number);
    case WavetableKind::UserFile:
      if (!entry.path) return std::unexpected("folder entry has no path");
      return read_wavetable_wav(*entry.path);
  }
  // Reached only if `kind` holds none of the listed values.
  return std::unexpected("folder entry has no path");
}

std::expected<BuiltWavetable, std::string> build_wavetable(const std::vector<WavetableEntry>& catalogue,
                                                           std::uint64_t index) {
  if (index >= catalogue.size()) return std::unexpected("wavetable " + decimal(index) + " is out of range");
  const WavetableEntry& entry = catalogue[static_cast<std::size_t>(index)];
  auto frames = build_wavetable_frames(entry);
  if (!frames) return std::unexpected(frames.error());
  BuiltWavetable built;
  built.name = entry.name;
  built.index = index;
  // The finished table is const and shared, so cache and players can hold the same one without
  // copying samples.
  built.table = std::make_shared<const MipWavetable>(build_wavetable_mips(*frames));
  return built;
}

std::expected<BuiltWavetable, std::string> build_wavetable(std::uint64_t index) {
  return build_wavetable(wavetable_catalogue(), index);
}

// ---- Source texts and ordering ------------------------------------------------------------

std::optional<std::uint64_t> parse_wavetable_source(std::string_view source) {
  return wavetable_source_index(source);
}

std::string unicode_lower(std::string_view text) {
  const std::vector<std::uint32_t> cps = decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const std::uint32_t cp = cps[i];
    if (cp == 0x03A3) {  // capital sigma: final form at the end of a word
      // Looks at the direct neighbours in the original text. A sigma after a letter and not before
      // one takes the final form; a sigma standing alone takes the ordinary one.
      const bool after_letter = i > 0 && unicode_is_cased_letter(cps[i - 1]);
      const bool before_letter = i + 1 < cps.size() && unicode_is_cased_letter(cps[i + 1]);
      json::append_utf8(out, after_letter && !before_letter ? 0x03C2 : 0x03C3);
    } else {
      append_lower_case(out, cp);
    }
  }
  return out;
}

std::vector<std::uint32_t> utf8_code_points(std::string_view text) { return decode_utf8(text); }

bool is_upper_letter(std::uint32_t cp) { return unicode_is_upper(cp); }

bool is_lower_letter(std::uint32_t cp) { return unicode_is_lower(cp); }

// Compares the lower-cased bytes, which for UTF-8 is the order of code points and not that of a
// language: "ä" sorts after "z". Both texts are converted on every call.
bool lower_text_less(std::string_view a, std::string_view b) { return unicode_lower(a) < unicode_lower(b); }

// ---- Cache --------------------------------------------------------------------------------

void cache_wavetable(WavetableCacheMap& cache, std::uint64_t id, MipWavetableHandle table,
                     std::span<const std::uint64_t> in_use) {
  // Stored before the size is checked, so the limit counts the new table. An existing entry with
  // the same id is replaced.
  cache[id] = std::move(table);
  if (cache.size() <= kWavetableCacheLimit) return;
  const std::unordered_set<std::uint64_t> used(in_use.begin(), in_use.end());
  std::vector<std::uint64_t> candidates;
  for (const auto& [key, value] : cache) {
    // The new table and those in use are never dropped, so the cache stays above its limit when
    // nothing else is left. Keys are collected first because erasing inside this loop would break
    // its iteration.
    if (key != id && !used.contains(key)) candidates.push_back(key);
  }
  for (const std::uint64_t key : candidates) {
    // Drops only as many as needed, in the map's iteration order and not by age or last use.
    if (cache.size() <= kWavetableCacheLimit) break;
    cache.erase(key);
  }
}

MipWavetableHandle WavetableCache::find(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = map_.find(id);
  // The handle is copied under the lock, so the caller's table lives on even if the cache drops it
  // right afterwards.
  return it == map_.end() ? nullptr : it->second;
}

bool WavetableCache::contains(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return map_.contains(id);
}

void WavetableCache::insert(std::uint64_t id, MipWavetableHandle table, std::span<const std::uint64_t> in_use) {
  // Handles the insertion drops are released after the lock, so freeing a big table never
  // keeps another loader waiting.
  std::vector<MipWavetableHandle> held;
  {
    std::lock_guard lock(mutex_);
    held.reserve(map_.size());
    // All handles are copied because it is not yet known which will go; this also covers an older
    // table stored under the same id.
    for (const auto& [key, value] : map_) held.push_back(value);
    cache_wavetable(map_, id, std::move(table), in_use);
  }
}

std::size_t WavetableCache::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

// Copies the map but not the tables: the handles in it point to the same samples, and later
// insertions do not show in it.
WavetableCacheMap WavetableCache::snapshot() const {
  std::lock_guard lock(mutex_);
  return map_;
}

// ---- Origins -------------------------------------------------------------------------------

std::string_view wavetable_origin(const WavetableEntry& entry) {
  switch (entry.kind) {
    case WavetableKind::FamilyTable: return "Hydra";
    case WavetableKind::ShapeTable: return "Other";
    // The split at 32 falls between two of the groups that sq80_group forms, so none of them is
    // divided between two origins.
    case WavetableKind::Sq80Wave: return entry.number.value_or(0) < 32 ? "ESQ1" : "SQ8";
    case WavetableKind::WaveSetTable: return "Wave";
    case WavetableKind::PpgTable: return "PPG";
    // Shares its origin with the classic shapes; the "User" folder keeps the two apart in the
    // browser's tree.
    case WavetableKind::UserFile: return "Other";
  }
  return "Other";
}

}  // namespace moravox
