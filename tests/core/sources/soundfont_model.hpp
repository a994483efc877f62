// SoundFont files made from a small model (presets and instruments with their zones, sample
// headers, sample data), for the zone builder's tests. Bags, terminal records and the
// RIFF framing are made here from the model.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "soundfont_fixture.hpp"

namespace moravox::sf_model {

using sf_fixture::Bytes;

struct Mod {
  std::uint16_t source = 0;
  std::uint16_t destination = 0;
  std::int16_t amount = 0;
  std::uint16_t amount_source = 0;
  std::uint16_t transform = 0;
};

// Generators and modulators are written in the order given, with no sorting, so a test must list
// them in the order it wants in the file.
struct Zone {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> gens;  // operator, stored amount
  std::vector<Mod> mods;
};

// Bank comes before program here, but phdr() takes the program first.
struct Preset {
  std::string name;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  std::vector<Zone> zones;
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};

// Positions count 16-bit sample points from the start of the sample data, not bytes, and the loop
// points count from there too, not from `start`.
struct Sample {
  std::string name;
  std::uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
  std::uint32_t rate = 44100;
  std::uint8_t key = 60;
  std::int8_t correction = 0;
  std::uint16_t type = 1;
};

struct Model {
  std::vector<Preset> presets;
  std::vector<Instrument> instruments;
  std::vector<Sample> samples;
  Bytes sample_data;              // the smpl bytes
  bool terminal_sample = true;    // false: no terminal sample header
};

// Low key or velocity in the low byte, high one in the high byte: range(36, 84) gives 0x5424.
inline std::uint16_t range(std::uint8_t lo, std::uint8_t hi) { return static_cast<std::uint16_t>(lo | (hi << 8)); }
// Stores a signed amount as its two's complement bits: amount(-960) gives 0xFC40.
inline std::uint16_t amount(int v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); }

// 16-bit little-endian PCM bytes of the given values.
inline Bytes pcm(const std::vector<std::int16_t>& values) {
  Bytes b;
  for (std::int16_t v : values) sf_fixture::put_u16(b, static_cast<std::uint16_t>(v));
  return b;
}

// Turns nested zones into flat record lists linked by index. Each header stores the index of its
// first bag, and its zones end where the next header's begin. Two presets with 2 and 1 zones get
// bag indexes 0 and 2, and the terminal record gets 3.
inline Bytes build(const Model& m) {
  using namespace sf_fixture;
  Bytes phdrs, pbags, pgens, pmods, insts, ibags, igens, imods, shdrs;
  std::uint16_t bag_count = 0, gen_count = 0, mod_count = 0;
  // The counters are captured by reference and run on from one preset or instrument to the next,
  // because the indexes cover the whole list.
  const auto zones_into = [&](const std::vector<Zone>& zones, Bytes& bags, Bytes& gens, Bytes& mods) {
    for (const Zone& z : zones) {
      // Written before the counters advance, so the bag holds the index of the zone's first
      // generator and modulator.
      bags = concat({bags, bag(gen_count, mod_count)});
      for (const auto& [op, a] : z.gens) gens = concat({gens, gen(op, a)});
      for (const Mod& x : z.mods) mods = concat({mods, mod(x.source, x.destination, x.amount, x.amount_source, x.transform)});
      ++bag_count;
      gen_count = static_cast<std::uint16_t>(gen_count + z.gens.size());
      mod_count = static_cast<std::uint16_t>(mod_count + z.mods.size());
    }
  };
  for (const Preset& p : m.presets) {
    phdrs = concat({phdrs, phdr(p.name, p.program, p.bank, bag_count)});
    zones_into(p.zones, pbags, pgens, pmods);
  }
  // The terminal records carry the final counts, which close the last preset and its last zone.
  phdrs = concat({phdrs, phdr("EOP", 0, 0, bag_count)});
  pbags = concat({pbags, bag(gen_count, mod_count)});
  pgens = concat({pgens, gen(0, 0)});
  pmods = concat({pmods, mod(0, 0, 0, 0, 0)});
  // Instrument bags, generators and modulators have lists of their own, so indexes restart at 0,
  // but only after the preset terminals have used the old counts.
  bag_count = gen_count = mod_count = 0;
  for (const Instrument& i : m.instruments) {
    insts = concat({insts, inst(i.name, bag_count)});
    zones_into(i.zones, ibags, igens, imods);
  }
  insts = concat({insts, inst("EOI", bag_count)});
  ibags = concat({ibags, bag(gen_count, mod_count)});
  igens = concat({igens, gen(0, 0)});
  imods = concat({imods, mod(0, 0, 0, 0, 0)});
  for (const Sample& s : m.samples) {
    shdrs = concat({shdrs, shdr(s.name, s.start, s.end, s.loop_start, s.loop_end, s.rate, s.key, s.correction, s.type)});
  }
  // Leaving this out lets a test build a file whose last sample header is a real sample.
  if (m.terminal_sample) shdrs = concat({shdrs, shdr("EOS", 0, 0, 0, 0, 0, 0, 0, 0)});
  Pdta pdta;
  pdta.chunks = {{"phdr", phdrs}, {"pbag", pbags}, {"pmod", pmods}, {"pgen", pgens}, {"inst", insts},
                 {"ibag", ibags}, {"imod", imods}, {"igen", igens}, {"shdr", shdrs}};
  return riff(concat({info_list("Model Bank"), list("sdta", chunk("smpl", m.sample_data)), pdta.framed()}));
}

}  // namespace moravox::sf_model
