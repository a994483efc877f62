// Small SoundFont files made from records, for the reader's tests: RIFF chunks and lists,
// the preset-data records, and one whole minimal file that parses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravox::sf_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
inline void put_text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// A fixed-width name field, NUL-padded (or cut) to `width` bytes.
inline void put_name(Bytes& b, std::string_view s, std::size_t width = 20) {
  for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}

// id, size, data and the pad byte after odd data. `declared` overrides the size field.
inline Bytes chunk(std::string_view id, const Bytes& data, bool pad = true, std::int64_t declared = -1) {
  Bytes b;
  put_text(b, id);
  put_u32(b, declared >= 0 ? static_cast<std::uint32_t>(declared) : static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (pad && data.size() % 2 == 1) b.push_back(0);
  return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A LIST chunk of the given type holding the given sub-chunks (already framed).
inline Bytes list(std::string_view type, const Bytes& body, bool pad = true) {
  Bytes data;
  put_text(data, type);
  data.insert(data.end(), body.begin(), body.end());
  return chunk("LIST", data, pad);
}

inline Bytes riff(const Bytes& body, std::string_view riff_id = "RIFF", std::string_view form = "sfbk",
                  std::int64_t declared = -1) {
  Bytes b;
  put_text(b, riff_id);
  put_u32(b, declared >= 0 ? static_cast<std::uint32_t>(declared) : static_cast<std::uint32_t>(body.size() + 4));
  put_text(b, form);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes phdr(std::string_view name, std::uint16_t preset, std::uint16_t bank, std::uint16_t bag) {
  Bytes b;
  put_name(b, name);
  put_u16(b, preset);
  put_u16(b, bank);
  put_u16(b, bag);
  b.resize(b.size() + 12, 0);  // library, genre, morphology
  return b;
}
inline Bytes bag(std::uint16_t gen, std::uint16_t mod) {
  Bytes b;
  put_u16(b, gen);
  put_u16(b, mod);
  return b;
}
inline Bytes gen(std::uint16_t oper, std::uint16_t amount) { return bag(oper, amount); }
inline Bytes mod(std::uint16_t src, std::uint16_t dest, std::int16_t amount, std::uint16_t amount_src,
                 std::uint16_t transform) {
  Bytes b;
  put_u16(b, src);
  put_u16(b, dest);
  put_u16(b, static_cast<std::uint16_t>(amount));
  put_u16(b, amount_src);
  put_u16(b, transform);
  return b;
}
inline Bytes inst(std::string_view name, std::uint16_t bag_index) {
  Bytes b;
  put_name(b, name);
  put_u16(b, bag_index);
  return b;
}
inline Bytes shdr(std::string_view name, std::uint32_t start, std::uint32_t end, std::uint32_t loop_start,
                  std::uint32_t loop_end, std::uint32_t rate, std::uint8_t key, std::int8_t correction,
                  std::uint16_t type) {
  Bytes b;
  put_name(b, name);
  put_u32(b, start);
  put_u32(b, end);
  put_u32(b, loop_start);
  put_u32(b, loop_end);
  put_u32(b, rate);
  b.push_back(key);
  b.push_back(static_cast<std::uint8_t>(correction));
  put_u16(b, 0);  // sample link
  put_u16(b, type);
  return b;
}

// The sub-chunks of a pdta list in file order, so that a test can drop, resize or replace one.
struct Pdta {
  std::vector<std::pair<std::string, Bytes>> chunks;

  Bytes* find(std::string_view id) {
    for (auto& [name, data] : chunks)
      if (name == id) return &data;
    return nullptr;
  }
  void erase(std::string_view id) {
    std::erase_if(chunks, [&](const auto& c) { return c.first == id; });
  }
  Bytes framed() const {
    Bytes body;
    for (const auto& [name, data] : chunks) {
      const Bytes c = chunk(name, data);
      body.insert(body.end(), c.begin(), c.end());
    }
    return list("pdta", body);
  }
};

// One preset (bank 0, program 0, "Piano") over one instrument over one sample, with a
// modulator at each level, and the terminal records.
inline Pdta minimal_pdta() {
  Pdta p;
  p.chunks = {
      {"phdr", concat({phdr("Piano", 0, 0, 0), phdr("EOP", 0, 0, 1)})},
      {"pbag", concat({bag(0, 0), bag(1, 1)})},
      {"pmod", concat({mod(0x0502, 48, -960, 0, 0), mod(0, 0, 0, 0, 0)})},
      {"pgen", concat({gen(41, 0), gen(0, 0)})},
      {"inst", concat({inst("Piano inst", 0), inst("EOI", 1)})},
      {"ibag", concat({bag(0, 0), bag(1, 1)})},
      {"imod", concat({mod(0x00DB, 16, 200, 0, 2), mod(0, 0, 0, 0, 0)})},
      {"igen", concat({gen(53, 0), gen(0, 0)})},
      {"shdr", concat({shdr("Sine", 0, 8, 2, 6, 44100, 69, -5, 1), shdr("EOS", 0, 0, 0, 0, 0, 0, 0, 0)})},
  };
  return p;
}

inline Bytes info_list(std::string_view name) {
  Bytes ifil;
  put_u16(ifil, 2);
  put_u16(ifil, 1);
  Bytes inam(name.begin(), name.end());
  return list("INFO", concat({chunk("ifil", ifil), chunk("INAM", inam)}));
}

inline Bytes sdta_list(std::size_t sample_bytes) { return list("sdta", chunk("smpl", Bytes(sample_bytes, 0))); }

// A whole file that parses: INFO with the given INAM, 40 bytes of sample data, the pdta list.
inline Bytes minimal_file(std::string_view name = "Tiny Bank", const Pdta& pdta = minimal_pdta()) {
  return riff(concat({info_list(name), sdta_list(40), pdta.framed()}));
}

}  // namespace moravox::sf_fixture
