#include "sources/soundfont_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "json/utf8.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"

namespace moravox {
namespace {

std::atomic<const std::vector<BuiltinSoundFont>*> g_builtin{nullptr};
std::mutex g_builtin_set;

// The errors a SoundFont's readers report: the path only where the file itself is at
// fault (it cannot be opened, it is no regular file), the bare reason otherwise.
std::string range_failure_text(const std::filesystem::path& path, const ReadFailure& failure) {
  switch (failure.kind) {
    case ReadFailure::Kind::Open:
    case ReadFailure::Kind::NotRegular:
      return format_path_error(path, failure.reason());
    default:
      return failure.reason();
  }
}

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::string_view id_of(const std::vector<std::uint8_t>& bytes, std::size_t at = 0) {
  return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

// Length of the longest start of a well-formed sequence at s[i] (at least 1): the bytes that
// one U+FFFD stands for.
std::size_t invalid_subpart_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need && i + n < s.size(); ++k) {
    const unsigned char x = b(i + n);
    if (k == 0 ? (x < lo || x > hi) : (x & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

}  // namespace

std::size_t white_space_length_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  const std::size_t n = json::utf8_sequence_length(s, i);
  if (n == 0) return 0;
  std::uint32_t cp = 0;
  if (n == 2) cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
  if (n == 3) cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
  if (n == 4) return 0;
  const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? n : 0;
}

std::string trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = white_space_length_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // Scan forwards so that multi-byte white space is recognised; remember the end of the last
  // character that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const std::size_t w = white_space_length_at(s, i);
    if (w > 0) {
      i += w;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : std::max<std::size_t>(1, json::utf8_sequence_length(s, i));
    end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

namespace {

struct RecordChunk {
  std::string_view id;
  std::size_t record_size;
  bool required;
};

// The order in which the chunks are checked decides which failure is reported first.
constexpr RecordChunk kRecordChunks[] = {
    {"phdr", 38, true}, {"pbag", 4, true},  {"pgen", 4, true},  {"pmod", 10, false}, {"imod", 10, false},
    {"inst", 22, true}, {"ibag", 4, true},  {"igen", 4, true},  {"shdr", 46, true},
};

template <typename Record, typename Decode>
std::vector<Record> read_records(const std::vector<std::uint8_t>* data, std::size_t record_size, Decode decode) {
  std::vector<Record> out;
  if (data == nullptr) return out;
  const std::size_t count = data->size() / record_size;  // a partial record at the end is left out
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(decode(data->data() + i * record_size));
  return out;
}

ZoneBag decode_bag(const std::uint8_t* p) { return {u16_at(p), u16_at(p + 2)}; }
GeneratorEntry decode_generator(const std::uint8_t* p) { return {u16_at(p), u16_at(p + 2)}; }
SoundFontModulator decode_modulator(const std::uint8_t* p) {
  SoundFontModulator m;
  m.source = u16_at(p);
  m.destination = u16_at(p + 2);
  m.amount = static_cast<float>(static_cast<std::int16_t>(u16_at(p + 4)));
  m.amount_source = u16_at(p + 6);
  m.transform = u16_at(p + 8);
  return m;
}

// A chunk header at `at` (its bytes at `p`) that could be real: an id of four printable ASCII
// bytes and a size that stays within `end`.
bool plausible_header(const std::uint8_t* p, std::uint64_t at, std::uint64_t end) {
  const bool printable = std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
  return printable && at + 8 + u32_at(p + 4) <= end;
}

// Where the walk goes on after a chunk whose data ends at `data_end`. An odd size is followed
// by a pad byte; some writers leave it out (a MuseScore SF3 does after its odd-sized "sdta"
// list), which would put every later header one byte late. So when the padded position does
// not start a plausible header and the unpadded one does, the unpadded one is taken. The size
// has to be part of the test: one byte late, "LIST" still reads as the printable id "ISTZ".
std::expected<std::uint64_t, std::string> next_chunk(const SoundFontRangeReader& read, std::uint64_t data_end,
                                                     std::uint64_t size, std::uint64_t end) {
  if (size % 2 == 0) return data_end;
  const std::uint64_t padded = data_end + 1;
  if (data_end + 8 > end) return padded;  // no header can start at either position
  const std::uint64_t avail = std::min<std::uint64_t>(9, end - data_end);
  auto bytes = read(data_end, avail);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const bool padded_starts = avail == 9 && plausible_header(bytes->data() + 1, padded, end);
  const bool unpadded_starts = plausible_header(bytes->data(), data_end, end);
  return !padded_starts && unpadded_starts ? data_end : padded;
}

}  // namespace

const std::vector<BuiltinSoundFont>& builtin_soundfonts() {
  static const std::vector<BuiltinSoundFont> empty;
  const auto* list = g_builtin.load(std::memory_order_acquire);
  return list != nullptr ? *list : empty;
}

bool set_builtin_soundfonts(std::vector<BuiltinSoundFont> list) {
  std::lock_guard lock(g_builtin_set);
  if (g_builtin.load(std::memory_order_relaxed) != nullptr) return false;
  // Lives for the rest of the process: readers hold references without any lock.
  g_builtin.store(new std::vector<BuiltinSoundFont>(std::move(list)), std::memory_order_release);
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> read_soundfont_range(const SoundFontSource& source,
                                                                           std::uint64_t offset,
                                                                           std::uint64_t size) {
  if (offset > UINT64_MAX - size) return std::unexpected(std::string("soundfont: bad offset"));
  if (const auto* block = std::get_if<SoundFontBytes>(&source.where)) {
    if (offset + size > block->size()) return std::unexpected(std::string("bundled soundfont: read past its end"));
    const auto* first = block->data() + offset;
    return std::vector<std::uint8_t>(first, first + size);
  }
  const auto& path = std::get<std::filesystem::path>(source.where);
  auto bytes = read_regular_file_range(path, offset, size);
  if (!bytes) return std::unexpected(range_failure_text(path, bytes.error()));
  return std::move(*bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      json::append_utf8(out, 0xFFFD);
      i += invalid_subpart_length(bytes, i);
    }
  }
  return out;
}

std::string decode_fixed_name(std::span<const std::uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::size_t length = static_cast<std::size_t>(nul - bytes.begin());
  if (nul == bytes.end()) length = std::min<std::size_t>(20, bytes.size());
  const std::string text =
      utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
  return trim_white_space(text);
}

std::expected<SoundFontFile, std::string> parse_hydra(const SoundFontSource& source,
                                                      const std::filesystem::path& path) {
  std::uint64_t length = 0;
  std::optional<SoundFontBytes> builtin;
  if (const auto* block = std::get_if<SoundFontBytes>(&source.where)) {
    length = block->size();
    builtin = *block;
  } else {
    struct stat info {};
    if (::stat(std::get<std::filesystem::path>(source.where).c_str(), &info) == 0 && info.st_size > 0) {
      length = static_cast<std::uint64_t>(info.st_size);
    }
  }
  auto file = parse_hydra_with(
      [&source](std::uint64_t offset, std::uint64_t size) { return read_soundfont_range(source, offset, size); },
      length, path);
  if (file) file->builtin_bytes = builtin;
  return file;
}

// One walk over the chunks, then the records. Split in three steps: the walk that gathers
// the INAM name, the sample data range and the pdta sub-chunks; the checks of the record
// chunks; and the decoding of the records.
std::expected<SoundFontFile, std::string> parse_hydra_with(const SoundFontRangeReader& read,
                                                           std::uint64_t source_length,
                                                           const std::filesystem::path& path) {
  auto header = read(0, 12);
  if (!header) return std::unexpected(std::move(header.error()));
  if (id_of(*header) != "RIFF" || id_of(*header, 8) != "sfbk") {
    return std::unexpected(path.string() + ": not a SoundFont");
  }
  const std::uint64_t riff_end = std::min<std::uint64_t>(std::uint64_t{u32_at(header->data() + 4)} + 8, source_length);

  std::optional<std::string> inam;
  std::uint64_t sample_data_offset = 0;
  std::uint64_t sample_data_size = 0;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> hydra;
  std::uint64_t hydra_bytes = 0;

  std::uint64_t position = 12;
  while (position + 8 <= riff_end) {
    auto chunk = read(position, 8);
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    const std::uint64_t size = u32_at(chunk->data() + 4);
    if (id_of(*chunk) == "LIST") {
      auto type_bytes = read(position + 8, 4);
      if (!type_bytes) return std::unexpected(std::move(type_bytes.error()));
      const std::string list_type(id_of(*type_bytes));
      const std::uint64_t list_end = std::min(position + 8 + size, riff_end);
      std::uint64_t sub = position + 12;
      while (sub + 8 <= list_end) {
        auto sub_header = read(sub, 8);
        if (!sub_header) return std::unexpected(std::move(sub_header.error()));
        const std::string id(id_of(*sub_header));
        const std::uint64_t sub_size = u32_at(sub_header->data() + 4);
        const std::uint64_t data_start = sub + 8;
        if (list_type == "INFO" && id == "INAM" && sub_size <= 4095) {
          auto data = read(data_start, sub_size);
          if (!data) return std::unexpected(std::move(data.error()));
          std::string name = decode_fixed_name(*data);
          if (name.empty()) {
            name = utf8_lossy(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            while (!name.empty() && name.back() == '\0') name.pop_back();
          }
          inam = std::move(name);
        } else if (list_type == "sdta" && id == "smpl") {
          sample_data_offset = data_start;
          sample_data_size = data_start > source_length ? 0 : std::min(sub_size, source_length - data_start);
        } else if (list_type == "pdta") {
          if (sub_size > kMaxHydraBytes) return std::unexpected(std::string("hydra chunk too large"));
          // The kept sub-chunks together stay under the same cap: the records built from
          // them live as long as the file stays cached.
          const auto old = hydra.find(id);
          const std::uint64_t replaced = old == hydra.end() ? 0 : old->second.size();
          if (hydra_bytes - replaced + sub_size > kMaxHydraBytes) {
            return std::unexpected(std::string("hydra chunk too large"));
          }
          auto data = read(data_start, sub_size);
          if (!data) return std::unexpected(std::move(data.error()));
          hydra_bytes = hydra_bytes - replaced + sub_size;
          hydra[id] = std::move(*data);
        }
        auto next = next_chunk(read, data_start + sub_size, sub_size, list_end);
        if (!next) return std::unexpected(std::move(next.error()));
        sub = *next;
      }
    }
    auto next = next_chunk(read, position + 8 + size, size, riff_end);
    if (!next) return std::unexpected(std::move(next.error()));
    position = *next;
  }

  for (const RecordChunk& c : kRecordChunks) {
    const auto it = hydra.find(c.id);
    if (it == hydra.end()) {
      if (c.required) return std::unexpected("missing " + std::string(c.id) + " chunk");
      continue;
    }
    if (c.required && (it->second.size() % c.record_size != 0 || it->second.size() < c.record_size)) {
      return std::unexpected("bad " + std::string(c.id) + " chunk");
    }
  }
  const auto chunk = [&hydra](std::string_view id) -> const std::vector<std::uint8_t>* {
    const auto it = hydra.find(id);
    return it == hydra.end() ? nullptr : &it->second;
  };

  SoundFontFile file;
  file.path = path;
  file.preset_headers = read_records<PresetHeader>(chunk("phdr"), 38, [](const std::uint8_t* p) {
    return PresetHeader{decode_fixed_name({p, 20}), u16_at(p + 20), u16_at(p + 22), u16_at(p + 24)};
  });
  file.preset_bags = read_records<ZoneBag>(chunk("pbag"), 4, decode_bag);
  file.preset_generators = read_records<GeneratorEntry>(chunk("pgen"), 4, decode_generator);
  file.preset_modulators = read_records<SoundFontModulator>(chunk("pmod"), 10, decode_modulator);
  file.instruments = read_records<InstrumentHeader>(chunk("inst"), 22, [](const std::uint8_t* p) {
    return InstrumentHeader{decode_fixed_name({p, 20}), u16_at(p + 20)};
  });
  file.instrument_bags = read_records<ZoneBag>(chunk("ibag"), 4, decode_bag);
  file.instrument_generators = read_records<GeneratorEntry>(chunk("igen"), 4, decode_generator);
  file.instrument_modulators = read_records<SoundFontModulator>(chunk("imod"), 10, decode_modulator);
  file.samples = read_records<SampleHeader>(chunk("shdr"), 46, [](const std::uint8_t* p) {
    SampleHeader s;
    s.start = u32_at(p + 20);
    s.end = u32_at(p + 24);
    s.loop_start = u32_at(p + 28);
    s.loop_end = u32_at(p + 32);
    s.sample_rate = u32_at(p + 36);
    s.pitch_key = p[40];
    s.pitch_correction = static_cast<std::int8_t>(p[41]);
    s.sample_type = u16_at(p + 44);
    return s;
  });
  hydra.clear();

  file.presets.reserve(file.preset_headers.size() - 1);
  for (std::size_t i = 0; i + 1 < file.preset_headers.size(); ++i) {
    const PresetHeader& h = file.preset_headers[i];
    file.presets.push_back({h.name, h.bank, h.preset});
  }
  std::stable_sort(file.presets.begin(), file.presets.end(), [](const PresetInfo& a, const PresetInfo& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
  });

  if (inam && !inam->empty()) {
    file.name = std::move(*inam);
  } else {
    file.name = utf8_lossy(path.stem().native());
  }
  file.sample_data_offset = sample_data_offset;
  file.sample_data_size = sample_data_size;
  return file;
}

}  // namespace moravox
