#include "sources/sf_zones.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "soundfont_model.hpp"

namespace moravox {
namespace {

using namespace sf_model;

constexpr std::uint16_t kInst = 41, kSampleId = 53, kKeys = 43, kVels = 44, kCoarse = 51, kAtten = 48,
                        kRootKey = 58, kModes = 54, kDecay = 36, kPan = 17;

// Two PCM samples: 0 is 8 values from sample 0, 1 is 6 values from sample 10.
Model two_samples() {
  Model m;
  std::vector<std::int16_t> values;
  for (int i = 0; i < 20; ++i) values.push_back(static_cast<std::int16_t>(100 * (i + 1) * (i % 2 ? -1 : 1)));
  m.sample_data = pcm(values);
  m.samples = {{"A", 0, 8, 2, 6, 44100, 60, 3, 1}, {"B", 10, 16, 11, 15, 22050, 72, -4, 1}};
  return m;
}

std::expected<LoadedPreset, std::string> build_of(const Model& m, std::size_t header = 0) {
  static std::vector<Bytes> keep;  // built-in sources must outlive the parsed file
  keep.push_back(build(m));
  const auto file = parse_hydra(SoundFontSource::builtin(keep.back()), "/sf/Model.sf2");
  if (!file) return std::unexpected("parse: " + file.error());
  return build_loaded_preset(*file, header);
}

TEST(SoundFontZonesTest, LevelsCombineByTheirRules) {
  Model m = two_samples();
  m.instruments = {
      {"I0",
       {{{{kDecay, amount(-100)}, {kCoarse, 1}}, {}},                       // global zone
        {{{kKeys, range(0, 64)}, {kSampleId, 0}}, {}},                      // inside 60-72: 60-64
        {{{kDecay, amount(999)}}, {}},                                      // no sample, not first: ignored
        {{{kKeys, range(73, 127)}, {kSampleId, 1}}, {}},                    // outside 60-72: dropped
        {{{kDecay, amount(-300)}, {kSampleId, 1}}, {}}}},                   // own value wins over global
  };
  m.presets = {{"P",
                0,
                0,
                {{{{kAtten, 100}, {kPan, amount(-50)}}, {}},                 // preset global zone
                 {{{kAtten, 999}}, {}},                                      // a second one: ignored
                 {{{kKeys, range(60, 72)}, {kCoarse, 2}, {kRootKey, 40}, {kModes, 1}, {kInst, 0}}, {}}}}};
  const auto p = build_of(m);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->name, "P");
  ASSERT_EQ(p->zones.size(), 2u);
  const SoundFontZone& z0 = p->zones[0];
  EXPECT_EQ(z0.key_low, 60);
  EXPECT_EQ(z0.key_high, 64);
  EXPECT_EQ(z0.generators[kKeys], range(60, 64));
  EXPECT_EQ(z0.velocity_low, 0);
  EXPECT_EQ(z0.velocity_high, 127);
  EXPECT_EQ(z0.generators[kCoarse], 3);       // 2 + 1
  EXPECT_EQ(z0.generators[kAtten], 100);      // the preset global zone, added
  EXPECT_EQ(z0.generators[kPan], -50);
  EXPECT_EQ(z0.generators[kDecay], -100);     // instrument global zone
  EXPECT_EQ(z0.generators[kRootKey], -1);     // preset-level 58 has no effect
  EXPECT_EQ(z0.generators[kModes], 0);        // nor has 54
  EXPECT_EQ(z0.generators[kSampleId], 0);
  EXPECT_EQ(z0.generators[8], 13500);         // defaults where nothing is set
  EXPECT_EQ(z0.generators[46], -1);
  EXPECT_EQ(z0.root_key, 60);                 // the sample's pitch key
  EXPECT_EQ(z0.pitch_correction, 3);
  EXPECT_EQ(z0.sample_rate, 44100u);
  const SoundFontZone& z1 = p->zones[1];
  EXPECT_EQ(z1.generators[kDecay], -300);
  EXPECT_EQ(z1.generators[kCoarse], 3);
  EXPECT_EQ(z1.key_low, 60);
  EXPECT_EQ(z1.key_high, 72);
  EXPECT_EQ(z1.root_key, 72);
  EXPECT_EQ(z1.sample_rate, 22050u);
}

TEST(SoundFontZonesTest, ModulatorsMergeWithTheDefaults) {
  Model m = two_samples();
  const Mod velocity_to_attenuation{0x0502, 48, 500, 0, 0};  // identical to the first default
  const Mod linked{0x0081, 0x8001, 10, 0, 0};
  const Mod own{0x0081, 8, 77, 0, 0};
  m.instruments = {{"I", {{{{kSampleId, 0}}, {velocity_to_attenuation, linked, own}}}}};
  m.presets = {{"P", 0, 0, {{{{kInst, 0}}, {Mod{0x0502, 48, 123, 0, 0}, linked}}}}};
  const auto p = build_of(m);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->zones.size(), 1u);
  const SoundFontZone& z = p->zones[0];
  std::vector<SoundFontModulator> mods(p->modulators.begin() + z.modulator_begin,
                                       p->modulators.begin() + z.modulator_end);
  // Seven defaults with the instrument's replacing the first in place, its own appended, then
  // the preset's appended even though it matches a default; the linked ones dropped.
  ASSERT_EQ(mods.size(), 9u);
  EXPECT_EQ(mods[0].amount, 500.0f);
  EXPECT_EQ(mods[0].source, 0x0502);
  EXPECT_EQ(mods[1].amount, -2400.0f);
  EXPECT_EQ(mods[1].amount_source, 0x0D02);
  EXPECT_EQ(mods[6].destination, 17);
  EXPECT_EQ(mods[7].amount, 77.0f);
  EXPECT_EQ(mods[8].amount, 123.0f);
  EXPECT_EQ(mods[8].destination, 48);
  for (const SoundFontModulator& x : mods) EXPECT_EQ(x.destination & 0x8000, 0);
}

TEST(SoundFontZonesTest, SamplesPoolOnceWithClampedLoops) {
  Model m = two_samples();
  m.samples.push_back({"empty", 4, 4, 4, 4, 44100, 60, 0, 1});          // start = end
  m.samples.push_back({"past", 2, 17, 2, 9, 44100, 60, 0, 1});          // end past the data
  m.samples.push_back({"rom", 0, 8, 0, 8, 44100, 60, 0, 0x8001});
  m.samples[1].loop_start = 3;   // before its start (10)
  m.samples[1].loop_end = 40;    // beyond its end (16)
  m.sample_data.resize(32);      // 16 samples: B (10..16) fits exactly, "past" does not
  m.instruments = {{"I",
                    {{{{kSampleId, 0}}, {}},
                     {{{kSampleId, 2}}, {}},
                     {{{kSampleId, 1}}, {}},
                     {{{kSampleId, 3}}, {}},
                     {{{kSampleId, 4}}, {}},
                     {{{kSampleId, 9}}, {}},  // past the terminal record
                     {{{kSampleId, 0}, {kKeys, range(0, 10)}}, {}}}}};
  m.presets = {{"P", 0, 0, {{{{kInst, 0}}, {}}}}};
  const auto p = build_of(m);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->zones.size(), 3u);  // A, B, A again
  const SoundFontZone& a = p->zones[0];
  const SoundFontZone& b = p->zones[1];
  const SoundFontZone& a2 = p->zones[2];
  // Each sample is a buffer of its own with four zeros after it; loop points count from its
  // start.
  EXPECT_EQ(a.sample_start, 0u);
  EXPECT_EQ(a.sample_end, 8u);
  EXPECT_EQ(a.loop_start, 2u);
  EXPECT_EQ(a.loop_end, 6u);
  EXPECT_NE(b.shared_sample, a.shared_sample);
  EXPECT_EQ(b.sample_start, 0u);
  EXPECT_EQ(b.sample_end, 6u);
  EXPECT_EQ(b.loop_start, 0u);  // clamped to the start
  EXPECT_EQ(b.loop_end, 6u);    // clamped to the end
  EXPECT_EQ(a2.shared_sample, a.shared_sample);  // A decoded once
  EXPECT_EQ(a2.sample_start, a.sample_start);
  EXPECT_EQ(a2.sample_end, a.sample_end);
  EXPECT_EQ(a2.loop_start, a.loop_start);
  EXPECT_EQ(a2.loop_end, a.loop_end);
  ASSERT_EQ(p->shared_samples.size(), 2u);
  const std::span<const std::int16_t> da = zone_sample_data(*p, a);
  const std::span<const std::int16_t> db = zone_sample_data(*p, b);
  ASSERT_EQ(da.size(), 8u + 4);
  ASSERT_EQ(db.size(), 6u + 4);
  const auto data = two_samples().sample_data;
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(da[i], static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(db[i], static_cast<std::int16_t>(data[20 + 2 * i] | (data[21 + 2 * i] << 8)));
  for (std::size_t i : {8, 9, 10, 11}) EXPECT_EQ(da[i], 0) << i;
  for (std::size_t i : {6, 7, 8, 9}) EXPECT_EQ(db[i], 0) << i;
}

// Presets of one parsed file that play the same sample share its data while one of them
// holds it (a General MIDI set's string and choir presets share many samples), also when
// built on several threads at once; once none holds it, the next build decodes it again.
TEST(SoundFontZonesTest, PresetsOfOneFileShareTheirSamples) {
  Model m = two_samples();
  m.instruments = {{"AB", {{{{kSampleId, 0}}, {}}, {{{kSampleId, 1}}, {}}}}, {"B", {{{{kSampleId, 1}}, {}}}}};
  m.presets = {{"Both", 0, 0, {{{{kInst, 0}}, {}}}}, {"Only B", 0, 1, {{{{kInst, 1}}, {}}}}};
  const Bytes bytes = build(m);
  const auto file = parse_hydra(SoundFontSource::builtin(bytes), "/sf/Model.sf2");
  ASSERT_TRUE(file) << file.error();
  auto both = build_loaded_preset(*file, 0);
  auto only_b = build_loaded_preset(*file, 1);
  ASSERT_TRUE(both && only_b);
  ASSERT_EQ(both->shared_samples.size(), 2u);
  ASSERT_EQ(only_b->shared_samples.size(), 1u);
  EXPECT_EQ(only_b->shared_samples[0], both->shared_samples[1]);  // one buffer
  const std::vector<std::int16_t> b_values = *only_b->shared_samples[0];

  std::vector<std::expected<LoadedPreset, std::string>> built(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < built.size(); ++t) {
      threads.emplace_back([&, t] { built[t] = build_loaded_preset(*file, t % 2); });
    }
  }
  for (const auto& p : built) {
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->shared_samples.back(), both->shared_samples[1]);
  }
  // Builds that decode the same sample at once, nothing holding it yet, keep the first
  // one's buffer (a file parsed anew has a shelf of its own).
  for (int round = 0; round < 20; ++round) {
    const auto fresh = parse_hydra(SoundFontSource::builtin(bytes), "/sf/Model.sf2");
    ASSERT_TRUE(fresh) << fresh.error();
    std::vector<std::expected<LoadedPreset, std::string>> racing(8);
    std::atomic<int> ready{0};
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < racing.size(); ++t) {
        threads.emplace_back([&, t] {
          ready.fetch_add(1);
          while (ready.load() < static_cast<int>(racing.size())) std::this_thread::yield();
          racing[t] = build_loaded_preset(*fresh, 1);
        });
      }
    }
    for (const auto& p : racing) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->shared_samples[0], racing[0]->shared_samples[0]) << "round " << round;
    }
  }

  const std::weak_ptr<const std::vector<std::int16_t>> old = both->shared_samples[1];
  built.clear();
  both = std::unexpected(std::string("dropped"));
  only_b = std::unexpected(std::string("dropped"));
  EXPECT_TRUE(old.expired());
  const auto again = build_loaded_preset(*file, 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->shared_samples[0], b_values);
}

TEST(SoundFontZonesTest, PresetsWithoutPlayableSamplesFail) {
  Model m = two_samples();
  m.samples[0].type = 0x8001;
  m.samples[1].type = 0x8001;
  m.instruments = {{"I", {{{{kSampleId, 0}}, {}}, {{{kSampleId, 1}}, {}}}}};
  m.presets = {{"Rom Piano", 0, 0, {{{{kInst, 0}}, {}}}}, {"Bad Instrument", 0, 1, {{{{kInst, 7}}, {}}}}};
  EXPECT_EQ(build_of(m, 0).error(), "Model Bank: preset Rom Piano has no playable samples");
  EXPECT_EQ(build_of(m, 1).error(), "Model Bank: preset Bad Instrument has no playable samples");
  EXPECT_FALSE(build_of(m, 2));  // the terminal header is no preset
}

TEST(SoundFontZonesTest, SingleSampleHeaderPlaysSampleZero) {
  Model m = two_samples();
  m.samples.resize(1);
  m.terminal_sample = false;
  m.instruments = {{"I", {{{{kSampleId, 0}}, {}}}}};
  m.presets = {{"P", 0, 0, {{{{kInst, 0}}, {}}}}};
  const auto p = build_of(m);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->zones.size(), 1u);
  EXPECT_EQ(p->zones[0].sample_end, 8u);
}

TEST(SoundFontZonesTest, BagIndexesPastTheirListsStayInside) {
  // Bags whose first indexes point past their lists read as empty zones; an instrument
  // header whose bag index runs past the bags is cut there.
  Model m = two_samples();
  m.instruments = {{"I", {{{{kSampleId, 0}}, {}}}}};
  m.presets = {{"P", 0, 0, {{{{kInst, 0}}, {}}}}};
  Bytes bytes = build(m);
  auto file = parse_hydra(SoundFontSource::builtin(bytes), "/sf/x.sf2");
  ASSERT_TRUE(file) << file.error();
  SoundFontFile broken = *file;
  for (ZoneBag& b : broken.preset_bags) b.first_generator = 60000;
  for (InstrumentHeader& i : broken.instruments) i.first_bag = 65535;
  broken.preset_headers[1].first_bag = 65535;
  EXPECT_EQ(build_loaded_preset(broken, 0).error(), "Model Bank: preset P has no playable samples");
  broken = *file;
  broken.instrument_bags[0].first_modulator = 65535;
  broken.instrument_bags[0].first_generator = 0;
  EXPECT_TRUE(build_loaded_preset(broken, 0));
}


// A small file can reach one instrument of many zones from many preset zones; the build
// stops at its work limit instead of growing without bound.
TEST(SoundFontZonesTest, ManyZonesOverOneInstrumentStopAtTheWorkLimit) {
  Model m = two_samples();
  Instrument wide{"Wide", {}};
  for (int i = 0; i < 1000; ++i) wide.zones.push_back({{{kSampleId, 0}}, {}});
  m.instruments = {wide};
  Preset many{"Many", 0, 0, {}};
  for (int i = 0; i < 5000; ++i) many.zones.push_back({{{kInst, 0}}, {}});
  Preset few{"Few", 0, 1, {{{{kInst, 0}}, {}}}};
  m.presets = {many, few};
  EXPECT_EQ(build_of(m, 0).error(), "Model Bank: preset Many is too large to build");
  const auto p = build_of(m, 1);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->zones.size(), 1000u);
  ASSERT_EQ(p->shared_samples.size(), 1u);  // one sample, shared by all zones
  EXPECT_EQ(p->shared_samples[0]->size(), 12u);
}


// A sample longer than a preset's pool may hold fails before any of it is read.
TEST(SoundFontZonesTest, PoolLimitFailsBeforeReading) {
  Model m = two_samples();
  m.instruments = {{"I", {{{{kSampleId, 0}}, {}}}}};
  m.presets = {{"Huge", 0, 0, {{{{kInst, 0}}, {}}}}};
  const Bytes bytes = build(m);
  auto file = parse_hydra(SoundFontSource::builtin(bytes), "/sf/x.sf2");
  ASSERT_TRUE(file) << file.error();
  file->sample_data_size = std::uint64_t{1} << 32;  // claims far more data than the block has
  file->samples[0].end = (1u << 28) - 3;            // with its four zeros, one sample too many
  EXPECT_EQ(build_loaded_preset(*file, 0).error(), "Model Bank: preset Huge needs more than 512 MiB of samples");
  file->samples[0].end = 1000;  // within the pool limit but past the block: the read fails
  EXPECT_EQ(build_loaded_preset(*file, 0).error(), "bundled soundfont: read past its end");
}

}  // namespace
}  // namespace moravox
