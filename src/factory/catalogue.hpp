// The factory catalogue: every factory patch as a named recipe, in the fixed order in which
// the bank numbers its files. The list is made in phases, always in the same order, from
// the curated instrument table, the family builders and one seeded generator, and a set of
// closing passes then spreads the effect modes across the whole list. Nothing random goes
// in: every build on every machine gives the same entries, entry for entry.
//
// Pure: no shared state beyond the once-built wavetable list; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

// The full length of the catalogue once every family is in.
inline constexpr std::size_t kCatalogueEntries = 2580;

// The seeded generator of the size variants and the layered pairs. The state starts at the
// bytes of "MORAVOXS" read as one big-endian number and moves on by the golden gamma after
// every entry of those two phases, whether or not the entry drew anything.
class CatalogueRng {
 public:
  static constexpr std::uint64_t kSeed = 0x4D4F5241564F5853ull;  // "MORAVOXS"
  static constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;
  std::uint64_t state() const { return state_; }
  void advance() { state_ += kGamma; }

 private:
  std::uint64_t state_ = kSeed;
};

// The draws of one entry: a copy of the generator's state that is dropped with the entry.
class EntryStream {
 public:
  explicit EntryStream(const CatalogueRng& rng) : x_(rng.state()) {}
  // The top 31 bits of the next state scaled by 2^-31, in single precision.
  float next_unit();
  // (u + u - 1) × width, in single precision.
  float signed_draw(float width);

 private:
  std::uint64_t x_;
};

// The names the size variants, the layered pairs and the appended instrument lists have
// taken. `insert` answers whether the name was new.
class CatalogueNames {
 public:
  bool insert(std::string name) { return names_.insert(std::move(name)).second; }
  bool contains(const std::string& name) const { return names_.count(name) != 0; }

 private:
  std::set<std::string> names_;
};

// The size variants (600 entries) and the layered pairs (400 entries) of the curated
// table, appended to `out`. Exposed for the tests of their rules on small tables.
void append_size_variants(const std::vector<InstrumentDef>& curated, CatalogueRng& rng, CatalogueNames& names,
                          std::vector<CatalogueEntry>& out);
void append_layered_pairs(const std::vector<InstrumentDef>& curated, CatalogueRng& rng, CatalogueNames& names,
                          std::vector<CatalogueEntry>& out);

// The instrument lists of the guitar, piano, rig, brass and bass phases, in that order,
// moved into `out` as entries. A name another entry has already taken is numbered from 2 up
// to the first free one; `osc_count` is the number of sounding slots (not empty, level above
// 0.05).
void append_instrument_defs(std::vector<CatalogueEntry>& out, CatalogueNames& names,
                            std::vector<std::vector<InstrumentDef>> lists);

// The hash behind the LFO onset: FNV-1a-32 of the name's bytes, then a final mix.
std::uint32_t lfo_onset_hash(std::string_view name);

// The closing passes over the finished list, in order: the LFO onset, the effect words,
// the chorus and rotary coverage and the "moorer" fallback. Answers how many entries the
// coverage and the fallback had to change: none for the factory list, whose effect words
// already use every mode.
std::size_t apply_closing_passes(std::vector<CatalogueEntry>& entries);

// Every phase in bank order, before the closing passes and the headroom trims. Throws
// std::logic_error when the phases do not give exactly kCatalogueEntries entries.
std::vector<CatalogueEntry> build_catalogue_phases();

// The whole catalogue, in bank order.
std::vector<CatalogueEntry> build_factory_catalogue();

}  // namespace moravox
