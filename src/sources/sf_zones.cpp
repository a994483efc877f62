#include "sources/sf_zones.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace moravox {
namespace {

constexpr std::size_t kGenInstrument = 41;
constexpr std::size_t kGenKeyRange = 43;
constexpr std::size_t kGenVelRange = 44;
constexpr std::size_t kGenSampleId = 53;
constexpr std::uint16_t kLinkedDestination = 0x8000;
constexpr std::uint16_t kRomSample = 0x8000;
constexpr std::uint16_t kVorbisSample = 0x10;
constexpr std::size_t kZeroTail = 4;  // zero samples after every sample in the pool

// Operators whose preset-level value never adds to the instrument level: sample offsets,
// the instrument and sample links, ranges, fixed key and velocity, sample modes, exclusive
// class and overriding root key.
constexpr std::array<bool, kSf2GeneratorCount> preset_additive() {
  std::array<bool, kSf2GeneratorCount> a{};
  a.fill(true);
  for (std::size_t op : {0, 1, 2, 3, 4, 12, 41, 43, 44, 45, 46, 47, 50, 53, 54, 57, 58}) a[op] = false;
  return a;
}
constexpr auto kPresetAdditive = preset_additive();

constexpr std::array<std::int32_t, kSf2GeneratorCount> zone_defaults() {
  auto g = sf2_default_generators();
  g[kGenKeyRange] = 127 << 8;  // low 0, high 127
  g[kGenVelRange] = 127 << 8;
  return g;
}

struct GeneratorSet {
  std::array<std::int32_t, kSf2GeneratorCount> value{};
  std::array<bool, kSf2GeneratorCount> set{};

  void override_with(const GeneratorSet& other) {
    for (std::size_t op = 0; op < kSf2GeneratorCount; ++op) {
      if (other.set[op]) {
        value[op] = other.value[op];
        set[op] = true;
      }
    }
  }
};

std::int32_t generator_amount(std::uint16_t op, std::uint16_t amount) {
  if (op == kGenInstrument || op == kGenKeyRange || op == kGenVelRange || op == kGenSampleId) return amount;
  return static_cast<std::int16_t>(amount);
}

const std::array<SoundFontModulator, 7> kDefaultModulators = {{
    {960.0f, 0x0502, 48, 0, 0},
    {-2400.0f, 0x0102, 8, 0x0D02, 0},
    {960.0f, 0x0587, 48, 0, 0},
    {960.0f, 0x058B, 48, 0, 0},
    {50.0f, 0x000D, 6, 0, 0},
    {50.0f, 0x0081, 6, 0, 0},
    {1000.0f, 0x028A, 17, 0, 0},
}};

std::uint64_t modulator_key(const SoundFontModulator& m) {
  return std::uint64_t{m.source} | (std::uint64_t{m.destination} << 16) | (std::uint64_t{m.amount_source} << 32) |
         (std::uint64_t{m.transform} << 48);
}

// A modulator list into which others merge: an identical one (same source, destination,
// amount source and transform) is replaced in place, anything else appended. Short lists,
// as real files have, are searched; long ones get an index so that merging stays linear.
class ModulatorList {
 public:
  ModulatorList() = default;
  explicit ModulatorList(std::vector<SoundFontModulator> mods) : mods_(std::move(mods)) {}

  void merge(const SoundFontModulator& m) {
    const std::uint64_t key = modulator_key(m);
    if (mods_.size() < kIndexFrom) {
      for (SoundFontModulator& have : mods_) {
        if (modulator_key(have) == key) {
          have = m;
          return;
        }
      }
      mods_.push_back(m);
      return;
    }
    if (index_.empty()) {
      for (std::size_t i = 0; i < mods_.size(); ++i) index_.emplace(modulator_key(mods_[i]), i);  // first one wins
    }
    const auto [it, inserted] = index_.emplace(key, mods_.size());
    if (inserted) mods_.push_back(m);
    else mods_[it->second] = m;
  }
  const std::vector<SoundFontModulator>& items() const { return mods_; }

 private:
  static constexpr std::size_t kIndexFrom = 32;
  std::vector<SoundFontModulator> mods_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

struct ZoneLists {
  GeneratorSet generators;
  std::vector<SoundFontModulator> modulators;
};

// Everything one build shares: the lists of the level being read, the work budget.
class Builder {
 public:
  Builder(const SoundFontFile& file, std::string preset_name) : file_(file), name_(std::move(preset_name)) {}

  std::string failure(std::string_view what) const { return file_.name + ": preset " + name_ + " " + std::string(what); }

  // Charges `units` of work; false once the budget is spent.
  bool charge(std::uint64_t units) {
    work_ += units;
    return work_ <= kMaxBuildWork;
  }

  // The generators and modulators of bag `b`: from its first index to the next bag's (the
  // end of the list for the last bag), never past the end of the list; linked modulators
  // left out.
  std::optional<ZoneLists> read_zone(const std::vector<ZoneBag>& bags, std::size_t b,
                                     const std::vector<GeneratorEntry>& gens,
                                     const std::vector<SoundFontModulator>& mods) {
    ZoneLists z;
    const auto range = [&](std::uint32_t ZoneBag::*first, std::size_t list_size) {
      const std::size_t begin = std::min<std::size_t>(bags[b].*first, list_size);
      const std::size_t end =
          b + 1 < bags.size() ? std::min<std::size_t>(bags[b + 1].*first, list_size) : list_size;
      return std::pair{begin, std::max(begin, end)};
    };
    const auto [gen_begin, gen_end] = range(&ZoneBag::first_generator, gens.size());
    const auto [mod_begin, mod_end] = range(&ZoneBag::first_modulator, mods.size());
    if (!charge(1 + (gen_end - gen_begin) + (mod_end - mod_begin))) return std::nullopt;
    for (std::size_t i = gen_begin; i < gen_end; ++i) {
      const GeneratorEntry& g = gens[i];
      if (g.oper >= kSf2GeneratorCount) continue;
      z.generators.value[g.oper] = generator_amount(g.oper, g.amount);
      z.generators.set[g.oper] = true;
    }
    for (std::size_t i = mod_begin; i < mod_end; ++i) {
      if ((mods[i].destination & kLinkedDestination) == 0) z.modulators.push_back(mods[i]);
    }
    return z;
  }

  const SoundFontFile& file_;
  std::string name_;
  std::uint64_t work_ = 0;
};

// A sample as the preset's zones play it: its data (with the zero tail) and its window in it.
struct PooledSample {
  std::uint32_t shared;  // index in the preset's shared_samples
  std::uint64_t end, loop_start, loop_end;
};

std::string vorbis_error_text(int code) {
  switch (code) {
    case OV_EREAD: return "vorbis: a read from the stream failed";
    case OV_EFAULT: return "vorbis: internal decoder fault";
    case OV_EIMPL: return "vorbis: the stream uses a feature that is not supported";
    case OV_EINVAL: return "vorbis: invalid argument";
    case OV_ENOTVORBIS: return "vorbis: not a Vorbis stream";
    case OV_EBADHEADER: return "vorbis: bad Vorbis header";
    case OV_EVERSION: return "vorbis: unsupported Vorbis version";
    case OV_EBADLINK: return "vorbis: bad link in the stream";
    case OV_ENOSEEK: return "vorbis: the stream is not seekable";
    default: return "vorbis: decoding failed (" + std::to_string(code) + ")";
  }
}

struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

std::size_t memory_read(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  const std::size_t left = s->bytes.size() - s->at;
  const std::size_t n = std::min(count, left / size);
  std::memcpy(ptr, s->bytes.data() + s->at, n * size);
  s->at += n * size;
  return n;
}

int memory_seek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(source);
  const auto size = static_cast<ogg_int64_t>(s->bytes.size());
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(s->at);
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return -1;
  if (offset < -base || offset > size - base) return -1;
  s->at = static_cast<std::size_t>(base + offset);
  return 0;
}

long memory_tell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

// Decodes into `out` while it stays within `max_out` samples; `pool_full` tells that limit
// apart from the sample's own.
std::expected<std::uint64_t, std::string> decode_vorbis(std::span<const std::uint8_t> stream,
                                                        std::vector<std::int16_t>& out, std::uint64_t max_samples,
                                                        std::uint64_t max_out, bool& pool_full) {
  pool_full = false;
  MemoryStream source{stream};
  OggVorbis_File vf;
  const ov_callbacks callbacks{memory_read, memory_seek, nullptr, memory_tell};
  const int opened = ov_open_callbacks(&source, &vf, nullptr, 0, callbacks);
  if (opened < 0) return std::unexpected(vorbis_error_text(opened));
  struct Closer {
    OggVorbis_File* vf;
    ~Closer() { ov_clear(vf); }
  } closer{&vf};

  const std::size_t first = out.size();
  char buffer[8192];
  while (true) {
    int link = 0;
    const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
    if (got < 0) return std::unexpected(vorbis_error_text(static_cast<int>(got)));
    const vorbis_info* info = ov_info(&vf, link);
    const int channels = info != nullptr && info->channels > 0 ? info->channels : 1;
    const std::size_t frames = static_cast<std::size_t>(got) / (2 * static_cast<std::size_t>(channels));
    const std::uint64_t decoded = out.size() - first;
    if (decoded + frames > max_samples) {
      return std::unexpected("vorbis: the sample decodes to more than " + std::to_string(max_samples) + " samples");
    }
    if (out.size() + frames > max_out) {
      pool_full = true;
      return std::unexpected(std::string("pool"));
    }
    const std::size_t at = out.size();
    out.resize(at + frames);
    const auto* src = reinterpret_cast<const std::uint8_t*>(buffer);
    const std::size_t stride = 2 * static_cast<std::size_t>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
      out[at + f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[f * stride] | (src[f * stride + 1] << 8)));
    }
  }
  return out.size() - first;
}

}  // namespace

std::expected<std::uint64_t, std::string> decode_vorbis_first_channel(std::span<const std::uint8_t> stream,
                                                                      std::vector<std::int16_t>& out,
                                                                      std::uint64_t max_samples) {
  bool pool_full = false;
  return decode_vorbis(stream, out, max_samples, std::numeric_limits<std::uint64_t>::max(), pool_full);
}

namespace {

// The sample of header `s` from the file's shelf, when a preset still plays it.
SoundFontSampleData shelved_sample(DecodedSampleShelf& shelf, std::uint32_t s) {
  std::lock_guard lock(shelf.mutex);
  const auto it = shelf.samples.find(s);
  return it == shelf.samples.end() ? nullptr : it->second.lock();
}

// `data` put on the shelf as sample `s`, unless another build put it there first: then
// that one, and `data` is dropped (as a parameter, after the lock is released).
SoundFontSampleData shelve_sample(DecodedSampleShelf& shelf, std::uint32_t s, SoundFontSampleData data) {
  std::lock_guard lock(shelf.mutex);
  std::weak_ptr<const std::vector<std::int16_t>>& entry = shelf.samples[s];
  if (SoundFontSampleData first = entry.lock()) return first;
  entry = data;
  return data;
}

// Sample header `h` decoded to 16-bit samples followed by the zero tail, in a buffer of its
// own and of its size, or nothing when the header's range lies outside the sample data.
// `room` is what the preset's samples may still take.
std::expected<std::optional<std::vector<std::int16_t>>, std::string> decode_sample(
    const SoundFontFile& file, const SoundFontSource& source, const SampleHeader& h, std::uint64_t room,
    const Builder& b) {
  std::vector<std::int16_t> out;
  if (h.sample_type & kVorbisSample) {
    if (!(h.start < h.end && h.end <= file.sample_data_size)) return std::nullopt;
    auto bytes = read_soundfont_range(source, file.sample_data_offset + h.start, std::uint64_t{h.end} - h.start);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    bool pool_full = false;
    auto n = decode_vorbis(*bytes, out, kMaxVorbisSamples, room > kZeroTail ? room - kZeroTail : 0, pool_full);
    if (!n) {
      if (pool_full) return std::unexpected(b.failure("needs more than 512 MiB of samples"));
      return std::unexpected(std::move(n.error()));
    }
    out.insert(out.end(), kZeroTail, 0);
    out.shrink_to_fit();  // decoding grew it step by step
    return out;
  }
  if (!(h.start < h.end && 2 * std::uint64_t{h.end} <= file.sample_data_size)) return std::nullopt;
  const std::uint64_t n = std::uint64_t{h.end} - h.start;
  if (n + kZeroTail > room) return std::unexpected(b.failure("needs more than 512 MiB of samples"));
  auto bytes = read_soundfont_range(source, file.sample_data_offset + 2 * std::uint64_t{h.start}, 2 * n);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  out.resize(n + kZeroTail);
  const std::uint8_t* src = bytes->data();
  for (std::uint64_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)));
  }
  return out;
}

// The window of header `h` in its decoded data of `n` samples (the zero tail left out): a
// Vorbis sample's loop points count from its own start, a plain one's from the sample data's.
PooledSample sample_window(const SampleHeader& h, std::uint64_t n, std::uint32_t shared) {
  PooledSample ps{};
  ps.shared = shared;
  ps.end = n;
  if (h.sample_type & kVorbisSample) {
    ps.loop_start = std::min<std::uint64_t>(h.loop_start, n);
    ps.loop_end = std::min<std::uint64_t>(h.loop_end, n);
  } else {
    const auto after_start = [&](std::uint32_t p) -> std::uint64_t { return p > h.start ? p - h.start : 0; };
    ps.loop_start = std::min(n, after_start(h.loop_start));
    ps.loop_end = std::min(n, after_start(h.loop_end));
  }
  return ps;
}

}  // namespace

// Builds zone by zone: each instrument zone that survives the level rules is completed with
// its sample at once (the order of zones and of the pool is the same as building all raw
// zones first). Long because the rules are one sequence; the steps are marked.
std::expected<LoadedPreset, std::string> build_loaded_preset(const SoundFontFile& file, std::size_t header_index) {
  const auto& headers = file.preset_headers;
  if (header_index + 1 >= headers.size()) {
    return std::unexpected(file.name + ": no preset header " + std::to_string(header_index));
  }
  Builder b(file, headers[header_index].name);
  const auto too_large = [&] { return std::unexpected(b.failure("is too large to build")); };
  const SoundFontSource source = file.builtin_bytes ? SoundFontSource::builtin(*file.builtin_bytes)
                                                    : SoundFontSource::file(file.path);
  LoadedPreset preset;
  preset.name = headers[header_index].name;
  std::unordered_map<std::uint32_t, PooledSample> pooled;
  std::uint64_t pool_samples = 0;  // of every sample the preset plays, zero tails included

  const std::size_t pbag_end = std::min<std::size_t>(headers[header_index + 1].first_bag, file.preset_bags.size());
  const std::size_t pbag_begin = std::min<std::size_t>(headers[header_index].first_bag, pbag_end);
  ZoneLists preset_global;
  for (std::size_t pb = pbag_begin; pb < pbag_end; ++pb) {
    // Preset level: a first bag without an instrument is the global zone.
    auto pzone = b.read_zone(file.preset_bags, pb, file.preset_generators, file.preset_modulators);
    if (!pzone) return too_large();
    if (!pzone->generators.set[kGenInstrument]) {
      if (pb == pbag_begin) preset_global = std::move(*pzone);
      continue;
    }
    GeneratorSet pgen = preset_global.generators;
    pgen.override_with(pzone->generators);
    ModulatorList pmods(preset_global.modulators);
    for (const SoundFontModulator& m : pzone->modulators) pmods.merge(m);

    const auto instrument = static_cast<std::uint32_t>(pgen.value[kGenInstrument]);
    if (std::uint64_t{instrument} + 1 >= file.instruments.size()) continue;
    const std::size_t ibag_end =
        std::min<std::size_t>(file.instruments[instrument + 1].first_bag, file.instrument_bags.size());
    const std::size_t ibag_begin = std::min<std::size_t>(file.instruments[instrument].first_bag, ibag_end);
    ZoneLists inst_global;
    for (std::size_t ib = ibag_begin; ib < ibag_end; ++ib) {
      auto izone = b.read_zone(file.instrument_bags, ib, file.instrument_generators, file.instrument_modulators);
      if (!izone) return too_large();
      if (!izone->generators.set[kGenSampleId]) {
        if (ib == ibag_begin) inst_global = std::move(*izone);
        continue;
      }
      // Instrument level over the defaults.
      std::array<std::int32_t, kSf2GeneratorCount> z = zone_defaults();
      for (std::size_t op = 0; op < kSf2GeneratorCount; ++op) {
        if (izone->generators.set[op]) z[op] = izone->generators.value[op];
        else if (inst_global.generators.set[op]) z[op] = inst_global.generators.value[op];
      }
      // Ranges intersect with the preset's.
      bool empty_range = false;
      for (std::size_t op : {kGenKeyRange, kGenVelRange}) {
        int lo = z[op] & 0xFF;
        int hi = (z[op] >> 8) & 0xFF;
        if (pgen.set[op]) {
          lo = std::max(lo, pgen.value[op] & 0xFF);
          hi = std::min(hi, (pgen.value[op] >> 8) & 0xFF);
        } else {
          hi = std::min(hi, 127);
        }
        z[op] = lo | (hi << 8);
        if (lo > hi) empty_range = true;
      }
      if (empty_range) continue;
      // The preset level adds to the instrument level (wrapping 32-bit addition).
      for (std::size_t op = 0; op < kSf2GeneratorCount; ++op) {
        if (pgen.set[op] && kPresetAdditive[op]) {
          z[op] = static_cast<std::int32_t>(static_cast<std::uint32_t>(z[op]) +
                                            static_cast<std::uint32_t>(pgen.value[op]));
        }
      }
      const auto s = static_cast<std::uint32_t>(z[kGenSampleId]);
      const bool sample_ok =
          std::uint64_t{s} + 1 < file.samples.size() || (file.samples.size() == 1 && s == 0);
      if (!sample_ok) continue;
      const SampleHeader& h = file.samples[s];
      if (h.sample_type & kRomSample) continue;

      // The sample: decoded once per build, and shared with the file's other presets that
      // play it while they are loaded.
      PooledSample ps{};
      if (const auto it = pooled.find(s); it != pooled.end()) {
        ps = it->second;
      } else {
        SoundFontSampleData data = shelved_sample(*file.decoded, s);
        if (!data) {
          auto decoded = decode_sample(file, source, h, kMaxPresetPoolSamples - std::min(pool_samples, kMaxPresetPoolSamples), b);
          if (!decoded) return std::unexpected(std::move(decoded.error()));
          if (!*decoded) continue;
          data = shelve_sample(*file.decoded, s, make_sample_data(std::move(**decoded)));
        }
        if (pool_samples + data->size() > kMaxPresetPoolSamples) {
          return std::unexpected(b.failure("needs more than 512 MiB of samples"));
        }
        pool_samples += data->size();
        ps = sample_window(h, data->size() - kZeroTail, static_cast<std::uint32_t>(preset.shared_samples.size()));
        preset.shared_samples.push_back(std::move(data));
        pooled.emplace(s, ps);
      }

      // Modulators: the defaults with the instrument's merged in, then the preset's appended.
      ModulatorList imods(std::vector<SoundFontModulator>(kDefaultModulators.begin(), kDefaultModulators.end()));
      for (const SoundFontModulator& m : inst_global.modulators) imods.merge(m);
      for (const SoundFontModulator& m : izone->modulators) imods.merge(m);
      if (!b.charge(kZoneWork + imods.items().size() + pmods.items().size())) return too_large();

      SoundFontZone zone;
      zone.shared_sample = ps.shared;
      zone.sample_start = 0;
      zone.sample_end = ps.end;
      zone.loop_start = ps.loop_start;
      zone.loop_end = ps.loop_end;
      zone.modulator_begin = static_cast<std::uint32_t>(preset.modulators.size());
      preset.modulators.insert(preset.modulators.end(), imods.items().begin(), imods.items().end());
      preset.modulators.insert(preset.modulators.end(), pmods.items().begin(), pmods.items().end());
      zone.modulator_end = static_cast<std::uint32_t>(preset.modulators.size());
      zone.generators = z;
      zone.sample_rate = h.sample_rate;
      zone.key_low = static_cast<std::uint8_t>(z[kGenKeyRange] & 0xFF);
      zone.key_high = static_cast<std::uint8_t>((z[kGenKeyRange] >> 8) & 0xFF);
      zone.velocity_low = static_cast<std::uint8_t>(z[kGenVelRange] & 0xFF);
      zone.velocity_high = static_cast<std::uint8_t>((z[kGenVelRange] >> 8) & 0xFF);
      zone.root_key = h.pitch_key;
      zone.pitch_correction = h.pitch_correction;
      preset.zones.push_back(zone);
    }
  }
  if (preset.zones.empty()) return std::unexpected(b.failure("has no playable samples"));
  return preset;
}

}  // namespace moravox
