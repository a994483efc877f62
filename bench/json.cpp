// Throughput of the JSON layer on a patch-sized document (about 70 KB: eight oscillators
// with their envelopes, five envelopes, routes, a 146-number effects block and a step
// sequence of 8 tracks of 64 steps), declared with the record descriptors the way the
// patch records are. Reports bytes per second for each direction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json/record.hpp"
#include "patch/env.hpp"

namespace moravox::bench {

// The member initialisers here and in the records below give the values of a record before
// anything is set or read into it.
struct Step {
  bool on = false;
  float note = 0.0f, velocity = 0.8f, gate = 60.0f, chance = 100.0f, ratchet = 1.0f, nudge = 0.0f, modValue = 0.0f;
};
struct Track {
  bool on = false;
  std::uint64_t length = 16;
  // 64 steps are held whatever length says; length starts at 16 and nothing here ties it to the
  // vector's size.
  std::vector<Step> steps = std::vector<Step>(64);
};
struct Route {
  std::string source, dest;
  float amount = 0.0f;
};
struct Osc {
  std::string source = "sine";
  std::int32_t octave = 0;
  float tune = 0.0f, ratio = 0.0f, level = 0.0f, pan = 0.5f, width = 64.0f, keytrack = 100.0f;
  bool on = true;
  EnvDto env;
  // The parentheses matter: they make six elements of 1.0, where braces would make two, 6 and 1.
  std::vector<float> ratios = std::vector<float>(6, 1.0f);
  std::vector<float> levels = std::vector<float>(6, 0.8f);
};
struct Patch {
  std::vector<Route> mods;
  std::vector<Osc> oscs;
  std::vector<float> fx;
  std::vector<Track> tracks;
  std::vector<EnvDto> envs;
  std::string name;
};

// The type_identity tag picks the overload without needing an object of the type. All five are
// declared ahead of the definitions, so a descriptor can rely on one that is defined later.
const json::Record<Step>& json_record(std::type_identity<Step>);
const json::Record<Track>& json_record(std::type_identity<Track>);
const json::Record<Route>& json_record(std::type_identity<Route>);
const json::Record<Osc>& json_record(std::type_identity<Osc>);
const json::Record<Patch>& json_record(std::type_identity<Patch>);

using json::field;

// The descriptor is a local static, built on the first call and then shared by reference. Each
// field pairs a JSON key with a member pointer, so a member added to the struct is not described
// until it gets a field here.
const json::Record<Step>& json_record(std::type_identity<Step>) {
  static const json::Record<Step> r("Step", field("on", &Step::on), field("note", &Step::note),
                                    field("velocity", &Step::velocity), field("gate", &Step::gate),
                                    field("chance", &Step::chance), field("ratchet", &Step::ratchet),
                                    field("nudge", &Step::nudge), field("modValue", &Step::modValue));
  return r;
}
const json::Record<Track>& json_record(std::type_identity<Track>) {
  // The 64 given to fit is the number of steps a Track is built with, so the two belong together.
  static const json::Record<Track> r("Track", field("on", &Track::on), field("length", &Track::length),
                                     field("steps", &Track::steps).fit(64));
  return r;
}
const json::Record<Route>& json_record(std::type_identity<Route>) {
  static const json::Record<Route> r("Route", field("source", &Route::source).required(),
                                     field("dest", &Route::dest).required(),
                                     field("amount", &Route::amount).required());
  return r;
}
const json::Record<Osc>& json_record(std::type_identity<Osc>) {
  static const json::Record<Osc> r(
      "Osc", field("source", &Osc::source).required(), field("octave", &Osc::octave).required(),
      field("tune", &Osc::tune), field("ratio", &Osc::ratio), field("level", &Osc::level), field("pan", &Osc::pan),
      field("width", &Osc::width), field("keytrack", &Osc::keytrack), field("on", &Osc::on), field("env", &Osc::env),
      field("ratios", &Osc::ratios), field("levels", &Osc::levels));
  return r;
}
const json::Record<Patch>& json_record(std::type_identity<Patch>) {
  // A key need not match its member's name: tracks stands under "seq". The 8 is the number of
  // tracks make_patch() builds.
  static const json::Record<Patch> r("Patch", field("mods", &Patch::mods), field("oscs", &Patch::oscs),
                                     field("fx", &Patch::fx), field("seq", &Patch::tracks).fit(8),
                                     field("envs", &Patch::envs), field("name", &Patch::name));
  return r;
}

// A patch with values of realistic lengths (not all round numbers).
Patch make_patch() {
  Patch p;
  // The fixed start makes the document the same in each run. Values depend on the order of the
  // draws, so one added in the middle shifts those after it.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 gives
    // [0, 1): a shifted value of 8388608 gives 0.5.
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 6; ++i) p.mods.push_back({"env2", "cutoff", 40.0f * next()});
  for (int i = 0; i < 8; ++i) {
    Osc o;
    o.level = next();
    o.tune = next() * 100.0f - 50.0f;
    o.env.attack = next();
    o.env.decay = next() * 2.0f;
    p.oscs.push_back(o);
  }
  for (int i = 0; i < 146; ++i) p.fx.push_back(next() * 100.0f);
  // 8 tracks of 64 steps make 512 steps with four draws each; gate, chance, ratchet and modValue
  // keep their defaults.
  p.tracks.resize(8);
  for (Track& t : p.tracks)
    for (Step& s : t.steps) {
      s.on = next() > 0.5f;
      // The cast cuts the draw to 0 to 47 before 24 is taken off, so notes are whole numbers from
      // -24 to 23: 0.5 gives 24, then 0.
      s.note = static_cast<float>(static_cast<int>(next() * 48.0f) - 24);
      s.velocity = next();
      s.nudge = next() * 50.0f;
    }
  p.envs.resize(5);
  p.name = "Benchmark patch";
  return p;
}

const Patch& patch() {
  static const Patch p = make_patch();
  return p;
}
const std::string& patch_text() {
  static const std::string t = json::record_of<Patch>().to_json(patch());
  return t;
}

void BM_WriteRecord(benchmark::State& state) {
  const auto& rec = json::record_of<Patch>();
  for (auto _ : state) {
    std::string out = rec.to_json(patch());
    benchmark::DoNotOptimize(out.data());
  }
  // patch_text() comes from the same to_json on the same patch, so its size is what one iteration
  // writes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * patch_text().size()));
  state.counters["doc_bytes"] = static_cast<double>(patch_text().size());
}
BENCHMARK(BM_WriteRecord);

void BM_ReadRecordFromText(benchmark::State& state) {
  const auto& rec = json::record_of<Patch>();
  for (auto _ : state) {
    auto p = rec.parse(patch_text());
    // A failed parse marks the run as an error, so it is not reported as a speed.
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * patch_text().size()));
}
BENCHMARK(BM_ReadRecordFromText);

void BM_ReadRecordFromValue(benchmark::State& state) {
  const auto& rec = json::record_of<Patch>();
  // The tree is parsed before the loop, so only the step from tree to record is timed.
  const json::Json value = *json::parse_json(patch_text());
  for (auto _ : state) {
    auto p = rec.from_value(value);
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  // Counted in bytes of the text although none is read here, which keeps the rate comparable with
  // BM_ReadRecordFromText.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * patch_text().size()));
}
BENCHMARK(BM_ReadRecordFromValue);

void BM_RecordToValue(benchmark::State& state) {
  const auto& rec = json::record_of<Patch>();
  for (auto _ : state) {
    json::Json v = rec.to_value(patch());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * patch_text().size()));
}
BENCHMARK(BM_RecordToValue);

void BM_ParseGenericValue(benchmark::State& state) {
  for (auto _ : state) {
    // No descriptor takes part: the text becomes a generic tree only.
    auto v = json::parse_json(patch_text());
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * patch_text().size()));
}
BENCHMARK(BM_ParseGenericValue);

// The same document with every object's keys in ascending order, as stored patch files
// and change lists hold it.
void BM_ParseGenericSortedText(benchmark::State& state) {
  // Reading into a generic value and writing it out again gives the sorted text. The rate below
  // uses this text's own size.
  const std::string sorted = json::write_json(*json::parse_json(patch_text()));
  for (auto _ : state) {
    auto v = json::parse_json(sorted);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sorted.size()));
}
BENCHMARK(BM_ParseGenericSortedText);

void BM_WriteGenericValue(benchmark::State& state) {
  const json::Json value = *json::parse_json(patch_text());
  // Taken from the generic writer's own output, which need not be as long as patch_text(), and
  // outside the loop so that it is not timed.
  const std::size_t size = json::write_json(value).size();
  for (auto _ : state) {
    std::string out = json::write_json(value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteGenericValue);

}  // namespace moravox::bench
