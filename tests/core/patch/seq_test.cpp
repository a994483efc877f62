/*
 * Checks the forms a sequence can take: compact text from `write_seq_dto_json`, a full value from
 * `seq_dto_to_value`, and a stored value from `seq_dto_to_stored_value` that leaves default
 * entries out. Reading fits the result to 8 tracks of 64 steps, which is what lets the stored form
 * drop trailing entries and still read back as the same sequence. `store_patch_seq` and
 * `expand_patch_seq` move a whole patch text between forms. Two independent models check the
 * outcome: one erases defaults from the full value, the other expands stored texts in python.
 */
#include "patch/seq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "json/json_write.hpp"
#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::whole_text;

// One default step in compact form, its keys in declaration order; the value and stored forms sort
// their keys instead.
constexpr const char* kDefaultStepJson =
    "{\"on\":false,\"note\":0.0,\"velocity\":0.8,\"gate\":60.0,\"chance\":100.0,\"ratchet\":1.0,\"nudge\":0.0,"
    "\"modValue\":0.0}";
// The stored form of a default sequence. Default entries are left out of tracks and steps only;
// the members of the sequence itself are written even then. All eight tracks are trailing
// defaults, so the list is empty.
constexpr const char* kStoredDefaultSeq =
    "{\"direction\":\"forward\",\"division\":10,\"enabled\":false,\"latch\":false,\"midiTempo\":false,\"name\":\"\","
    "\"origin\":\"\",\"swing\":50.0,\"tracks\":[]}";

auto text_seq(std::string_view text) { return whole_text(read_seq_dto, text); }
auto value_seq(std::string_view text) { return parsed_value(seq_dto_from_arg, text); }

std::string compact(const SeqDto& seq) { return section_test::written(write_seq_dto_json, seq); }

// Every read must give 8 tracks of 64 steps.
void expect_fitted(const SeqDto& seq) {
  ASSERT_EQ(seq.tracks.size(), kSeqTrackCount);
  for (const SeqTrackDto& t : seq.tracks) ASSERT_EQ(t.steps.size(), kSeqStepCount);
}

TEST(SeqDto, DefaultHasEightTracksOf64Steps) {
  const SeqDto d = default_seq();
  expect_fitted(d);
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.division, 10u);
  EXPECT_EQ(d.swing, 50.0f);
  EXPECT_EQ(d.direction, "forward");
  // `length` is a number of its own and not the size of the step list: 16 by default, with 64
  // steps present. Indexes 7 and 63 are the last ones.
  EXPECT_EQ(d.tracks[7].length, 16u);
  EXPECT_EQ(d.tracks[7].steps[63], SeqStepDto{});
}

TEST(SeqDto, CompactFormWritesEveryTrackAndStepInDeclarationOrder) {
  std::string step_list;
  for (std::size_t i = 0; i < kSeqStepCount; ++i) step_list += (i ? "," : "") + std::string(kDefaultStepJson);
  std::string track_list;
  for (std::size_t i = 0; i < kSeqTrackCount; ++i)
    track_list += (i ? "," : "") + std::string("{\"on\":false,\"length\":16,\"steps\":[") + step_list + "]}";
  EXPECT_EQ(compact(default_seq()),
            "{\"enabled\":false,\"tracks\":[" + track_list +
                "],\"division\":10,\"swing\":50.0,\"direction\":\"forward\",\"name\":\"\",\"origin\":\"\","
                "\"latch\":false,\"midiTempo\":false}");

  // The writer writes what the record holds, neither cutting nor padding.
  SeqDto odd = default_seq();
  odd.tracks.resize(1);
  odd.tracks[0].steps.resize(1);
  EXPECT_EQ(compact(odd).rfind("{\"enabled\":false,\"tracks\":[{\"on\":false,\"length\":16,\"steps\":[{\"on\":false,"
                               "\"note\":0.0,\"velocity\":0.8,\"gate\":60.0,\"chance\":100.0,\"ratchet\":1.0,\"nudge\":0.0,"
                               "\"modValue\":0.0}]}],\"division\":10,",
                               0),
            0u);
}

TEST(SeqDto, EveryReadFitsTracksAndSteps) {
  auto track_list = [](int n, const std::string& track) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + track;
    return s + "]";
  };
  // Each step's note is its own index, so the result shows which steps were kept and in which
  // order.
  auto step_list = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("{\"note\":") + std::to_string(i) + "}";
    return s + "]";
  };
  SeqDto enabled = default_seq();
  enabled.enabled = true;

  SeqDto ten = default_seq();
  for (auto& t : ten.tracks) t.length = 5;

  SeqDto playing = default_seq();
  playing.tracks[0].on = true;

  SeqDto three_steps = default_seq();
  SeqDto seventy_steps = default_seq();
  // One loop fills both records: three given steps set notes 0 to 2 and leave 61 defaults, while
  // of seventy the first 64 stay, with notes 0 to 63, and notes 64 to 69 are dropped.
  for (int i = 0; i < 64; ++i) {
    if (i < 3) three_steps.tracks[0].steps[static_cast<std::size_t>(i)].note = static_cast<float>(i);
    seventy_steps.tracks[0].steps[static_cast<std::size_t>(i)].note = static_cast<float>(i);
  }

  SeqDto note7 = default_seq();
  note7.tracks[0].steps[0].note = 7.0f;

  SeqDto array_step = default_seq();
  array_step.tracks[0].steps[0] = SeqStepDto{true, 3.0f, 0.5f};

  // Nothing here is brought into a range: a length of 500 stays although there are 64 steps, 0
  // stays too, and an unknown word is accepted as direction.
  SeqDto words = default_seq();
  words.division = 3;
  words.swing = 50.0f;
  words.direction = "sideways";
  words.tracks[0].length = 500;
  words.tracks[1].length = 0;
  words.tracks[0].steps[0].note = 99.0f;

  // The `x` key holds a bad `tracks` value of its own, which must be skipped with the rest of an
  // unknown key. The capitals in `Enabled` and `MIDITEMPO` make those keys unknown as well.
  const struct {
    std::string text;
    SeqDto expected;
  } cases[] = {
      {"{}", default_seq()},
      {"[]", default_seq()},
      {"{\"tracks\":[]}", default_seq()},
      {"[true]", enabled},
      {"{\"Enabled\":true,\"MIDITEMPO\":true,\"tracks\":[],\"x\":{\"tracks\":5}}", default_seq()},
      {"{\"tracks\":" + track_list(10, "{\"length\":5}") + "}", ten},
      {"{\"tracks\":[{\"on\":true}]}", playing},
      {"{\"tracks\":[{\"steps\":" + step_list(3) + "}]}", three_steps},
      {"{\"tracks\":[{\"steps\":" + step_list(70) + "}]}", seventy_steps},
      {"{\"tracks\":[[false,16,[{\"note\":7}]]]}", note7},
      {"{\"tracks\":[{\"steps\":[[true,3,0.5]]}]}", array_step},
      {"{\"division\":3,\"swing\":50,\"direction\":\"sideways\",\"tracks\":[{\"length\":500,\"steps\":[{\"note\":99}]},"
       "{\"length\":0}]}",
       words},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = text_seq(c.text);
    ASSERT_TRUE(t.has_value()) << t.error();
    expect_fitted(*t);
    EXPECT_EQ(*t, c.expected);
    EXPECT_EQ(value_seq(c.text), c.expected);
    // A third route passes the parsed value as an rvalue, which allows the reader to take its
    // contents over; `taken` is not used afterwards.
    auto taken = json::parse_json(c.text);
    EXPECT_EQ(seq_dto_from_arg(std::move(*taken)), c.expected);
  }
  // Looks at the expected record itself: a step that gives its note alone has to keep the other
  // defaults, not zeros, or the comparisons above would agree on the wrong thing.
  const SeqStepDto& s = note7.tracks[0].steps[0];
  EXPECT_FALSE(s.on);
  EXPECT_EQ(s.velocity, 0.8f);
  EXPECT_EQ(s.gate, 60.0f);
  EXPECT_EQ(s.chance, 100.0f);
  EXPECT_EQ(s.ratchet, 1.0f);
}

TEST(SeqDto, RejectsWithExactTexts) {
  // The 9th track and the 65th step lie beyond what is kept but are still checked, so a fault
  // there fails the read. The column follows from the text: 11 characters before the first track
  // and 8 times 3 for `{},` put the 5 at column 36.
  const std::string nine = "{\"tracks\":[{},{},{},{},{},{},{},{},5]}";
  // 21 characters open the step list and 64 times 3 follow, so `true` covers columns 214 to 217,
  // and the message names its last character.
  const std::string step65 = [] {
    std::string s = "{\"tracks\":[{\"steps\":[";
    for (int i = 0; i < 64; ++i) s += "{},";
    return s + "true]}]}";
  }();
  // Division and length take unsigned whole numbers alone: 10.0 is refused though its value is
  // whole, and so are negative numbers. A `null` does not stand for the default; the key has to be
  // left out for that.
  expect_failures(read_seq_dto, seq_dto_from_arg,
                  {
                      {nine.c_str(), "invalid type: integer `5`, expected struct SeqTrackDto at line 1 column 36",
                       "invalid type: integer `5`, expected struct SeqTrackDto"},
                      {step65.c_str(), "invalid type: boolean `true`, expected struct SeqStepDto at line 1 column 217",
                       "invalid type: boolean `true`, expected struct SeqStepDto"},
                      {"{\"division\":10.0}", "invalid type: floating point `10.0`, expected usize at line 1 column 16",
                       "invalid type: floating point `10.0`, expected usize"},
                      {"{\"division\":-1}", "invalid value: integer `-1`, expected usize at line 1 column 14",
                       "invalid value: integer `-1`, expected usize"},
                      {"{\"division\":\"10\"}", "invalid type: string \"10\", expected usize at line 1 column 16",
                       "invalid type: string \"10\", expected usize"},
                      {"{\"tracks\":[{\"length\":-16}]}",
                       "invalid value: integer `-16`, expected usize at line 1 column 24",
                       "invalid value: integer `-16`, expected usize"},
                      {"{\"swing\":\"50\"}", "invalid type: string \"50\", expected f32 at line 1 column 13",
                       "invalid type: string \"50\", expected f32"},
                      {"{\"enabled\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 12",
                       "invalid type: integer `1`, expected a boolean"},
                      {"{\"name\":5}", "invalid type: integer `5`, expected a string at line 1 column 9",
                       "invalid type: integer `5`, expected a string"},
                      {"{\"tracks\":{}}", "invalid type: map, expected a sequence at line 1 column 11",
                       "invalid type: map, expected a sequence"},
                      {"{\"tracks\":[{\"steps\":null}]}", "invalid type: null, expected a sequence at line 1 column 24",
                       "invalid type: null, expected a sequence"},
                      {"{\"tracks\":[{\"steps\":[{\"velocity\":null}]}]}",
                       "invalid type: null, expected f32 at line 1 column 37", "invalid type: null, expected f32"},
                      {"[false,[],10,50,\"forward\",\"\",\"\",false,false,0]", "trailing characters at line 1 column 45",
                       "invalid length 10, expected fewer elements in array"},
                      {"{\"tracks\":[[false,16,[],1]]}", "trailing characters at line 1 column 25",
                       "invalid length 4, expected fewer elements in array"},
                      {"{\"tracks\":[{\"steps\":[[false,0,0.8,60,100,1,0,0,0]]}]}",
                       "trailing characters at line 1 column 48", "invalid length 9, expected fewer elements in array"},
                      {"null", "invalid type: null, expected struct SeqDto at line 1 column 4",
                       "invalid type: null, expected struct SeqDto"},
                      {"{\"swing\":40,\"swing\":60}", "duplicate field `swing` at line 1 column 20", nullptr},
                      {"[true,]", "trailing comma at line 1 column 7", nullptr},
                  });
}

// A saved sequence must read back: floats that are not finite are written as their finite
// stand-ins in the compact, the stored and the expanded texts; only the value form, which
// is no file, keeps null.
TEST(SeqDto, NonFiniteFloatsAreSavedAsStandInsThatReadBack) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  SeqDto s = default_seq();
  // NaN becomes 0.0 whatever its sign, and each infinity becomes the largest finite float with its
  // own sign. The places cover a member of the sequence itself and steps in two tracks.
  s.swing = std::numeric_limits<float>::quiet_NaN();
  s.tracks[2].steps[5].note = kInf;
  s.tracks[2].steps[5].gate = -kInf;
  s.tracks[7].steps[63].modValue = -std::numeric_limits<float>::quiet_NaN();
  SeqDto expected = s;
  expected.swing = 0.0f;
  expected.tracks[2].steps[5].note = kMax;
  expected.tracks[2].steps[5].gate = -kMax;
  expected.tracks[7].steps[63].modValue = 0.0f;

  const std::string text = compact(s);
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(text_seq(text), expected);
  EXPECT_EQ(value_seq(text), expected);
  EXPECT_TRUE(seq_dto_to_value(s).at("swing").is_null());

  const std::string stored = json::write_json(seq_dto_to_stored_value(s));
  EXPECT_EQ(stored.find("null"), std::string::npos);
  EXPECT_EQ(value_seq(stored), expected);

  // A patch text whose step holds 1e39 (an infinity once read) is stored and expanded into
  // texts that read back.
  std::string saved = compact(default_seq());
  // The first match is step 0 of track 0, the place read back at the end. The replaced text
  // `"note":0.0` is 10 characters long.
  const std::size_t note = saved.find("\"note\":0.0");
  ASSERT_NE(note, std::string::npos);
  saved.replace(note, 10, "\"note\":1e39");
  const std::string patch = "{\"level\":64.0,\"seq\":" + saved + "}";
  for (const std::string& form : {store_patch_seq(patch), expand_patch_seq(store_patch_seq(patch))}) {
    SCOPED_TRACE(form.substr(0, 80));
    EXPECT_EQ(form.find("null"), std::string::npos);
    auto v = json::parse_json(form);
    ASSERT_TRUE(v.has_value());
    auto back = seq_dto_from_arg(v->at("seq"));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->tracks[0].steps[0].note, kMax);
  }
}

TEST(SeqLists, FieldReadersFitInEveryInputKind) {
  json::JsonReader tracks_in("[{\"on\":true}]");
  auto tracks = read_seq_tracks(tracks_in);
  ASSERT_TRUE(tracks.has_value()) << tracks.error();
  ASSERT_EQ(tracks->size(), kSeqTrackCount);
  EXPECT_TRUE((*tracks)[0].on);
  EXPECT_EQ((*tracks)[1], SeqTrackDto{});

  // Only the last of the eleven tracks is on, so eight plain tracks as the result prove that the
  // front of the list is kept.
  const json::Json eleven = json::Json::parse("[{},{},{},{},{},{},{},{},{},{},{\"on\":true}]");
  auto cut = read_seq_tracks(eleven);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::vector<SeqTrackDto>(kSeqTrackCount));
  EXPECT_EQ(read_seq_tracks(json::Json::parse("[{},{},{},{},{},{},{},{},{},[5]]")).error(),
            "invalid type: integer `5`, expected a boolean");

  json::JsonReader steps_in("[[true]]");
  auto steps = read_seq_steps(steps_in);
  ASSERT_TRUE(steps.has_value()) << steps.error();
  ASSERT_EQ(steps->size(), kSeqStepCount);
  EXPECT_TRUE((*steps)[0].on);
  json::Json many = json::Json::array();
  for (int i = 0; i < 100; ++i) many.push_back(json::Json::object());
  EXPECT_EQ(read_seq_steps(many)->size(), kSeqStepCount);
  EXPECT_EQ(read_seq_steps(json::Json("x")).error(), "invalid type: string \"x\", expected a sequence");
}

TEST(SeqValueForm, HoldsSortedKeysExactDoublesAndUnsignedIntegers) {
  // The value form holds each float widened to a double, so 0.8f appears as 0.800000011920929
  // where the compact text says 0.8. Narrowing gives the same float back, which the last
  // comparison of this test relies on.
  SeqDto s = default_seq();
  s.tracks[0].steps[0].velocity = 0.7f;
  const json::Json v = seq_dto_to_value(s);
  const std::string text = json::write_json(v);
  EXPECT_EQ(text.rfind("{\"direction\":\"forward\",\"division\":10,\"enabled\":false,\"latch\":false,\"midiTempo\":false,"
                       "\"name\":\"\",\"origin\":\"\",\"swing\":50.0,\"tracks\":[{\"length\":16,\"on\":false,\"steps\":"
                       "[{\"chance\":100.0,\"gate\":60.0,\"modValue\":0.0,\"note\":0.0,\"nudge\":0.0,\"on\":false,"
                       "\"ratchet\":1.0,\"velocity\":0.699999988079071},{\"chance\":100.0,\"gate\":60.0,\"modValue\":0.0,"
                       "\"note\":0.0,\"nudge\":0.0,\"on\":false,\"ratchet\":1.0,\"velocity\":0.800000011920929}",
                       0),
            0u);
  EXPECT_TRUE(v.at("division").is_number_unsigned());
  EXPECT_TRUE(v.at("tracks").at(0).at("length").is_number_unsigned());
  EXPECT_TRUE(v.at("swing").is_number_float());
  EXPECT_EQ(v.at("tracks").size(), 8u);
  EXPECT_TRUE(json::strict_equal(seq_track_to_value(s.tracks[0]), v.at("tracks").at(0)));
  EXPECT_TRUE(json::strict_equal(seq_step_to_value(s.tracks[0].steps[1]), v.at("tracks").at(0).at("steps").at(1)));
  EXPECT_EQ(seq_dto_from_arg(v), s);
}

TEST(SeqStoredForm, LeavesDefaultEntriesOut) {
  EXPECT_EQ(json::write_json(seq_dto_to_stored_value(default_seq())), kStoredDefaultSeq);

  SeqDto first_step = default_seq();
  first_step.tracks[0].on = true;
  first_step.tracks[0].steps[0].on = true;

  // A track with only default steps loses its `steps` key entirely, leaving `length` alone.
  SeqDto long_track = default_seq();
  long_track.tracks[0].length = 32;

  // A changed step after default ones, and a changed track after a default one.
  SeqDto later = default_seq();
  // Entries before the changed one must stay as `{}` to hold its position; only those after it can
  // be dropped, since the reader fills up at the end.
  later.tracks[2].steps[2].note = 12.0f;

  // A velocity one bit away from the default is no default.
  SeqDto last_bit = default_seq();
  last_bit.tracks[0].steps[0].velocity = std::nextafter(0.8f, 1.0f);

  // -0.0 equals the default 0.0 as a number and is left out too.
  SeqDto negative_zero = default_seq();
  negative_zero.tracks[0].steps[0].nudge = -0.0f;

  const struct {
    const SeqDto& seq;
    const char* tracks;
  } cases[] = {
      {first_step, "[{\"on\":true,\"steps\":[{\"on\":true}]}]"},
      {long_track, "[{\"length\":32}]"},
      {later, "[{},{},{\"steps\":[{},{},{\"note\":12.0}]}]"},
      {last_bit, "[{\"steps\":[{\"velocity\":0.8000000715255737}]}]"},
      {negative_zero, "[]"},
  };
  for (const auto& c : cases) {
    const json::Json stored = seq_dto_to_stored_value(c.seq);
    SCOPED_TRACE(json::write_json(stored));
    EXPECT_EQ(json::write_json(stored.at("tracks")), c.tracks);
    // Reading the stored form back gives exactly the saved sequence (-0.0 reads as 0.0,
    // which compares equal).
    auto back = seq_dto_from_arg(stored);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.seq);
  }
}

// Builds a sequence whose tracks are mostly default, with up to 39 random changes, so that leaving
// out and keeping of entries are both exercised. With `page_values` the numbers are plain;
// without, they also take very large and very small magnitudes. The shape stays 8 by 64, since a
// read would not give any other back.
SeqDto random_seq(section_test::RandomValues& r, bool page_values) {
  SeqDto s = default_seq();
  // Page-like numbers are plain decimals of at least 0.001 in magnitude, a form that every
  // JSON writer spells the same way.
  auto number = [&] {
    if (!page_values) return r.f32();
    // `below(200001)` gives 0 to 200000, so the result runs from -100.0 to 100.0 in steps of
    // 0.001.
    return static_cast<float>(static_cast<int>(r.below(200001)) - 100000) / 1000.0f;
  };
  s.enabled = r.flag();
  s.division = page_values ? r.below(18) : r.u64();
  s.swing = number();
  s.direction = r.text();
  s.name = r.text();
  s.origin = r.below(2) ? "user" : "";
  s.latch = r.flag();
  s.midiTempo = r.flag();
  const std::size_t changes = r.below(40);
  for (std::size_t i = 0; i < changes; ++i) {
    SeqTrackDto& t = s.tracks[r.below(kSeqTrackCount)];
    // Cases 2 and 3 both fall to the default, so about half of the changes go to steps.
    switch (r.below(4)) {
      case 0: t.on = r.flag(); break;
      case 1: t.length = r.below(65); break;
      default: {
        SeqStepDto& step = t.steps[r.below(kSeqStepCount)];
        step.on = r.flag();
        switch (r.below(7)) {
          case 0: step.note = number(); break;
          case 1: step.velocity = number(); break;
          case 2: step.gate = number(); break;
          case 3: step.chance = number(); break;
          case 4: step.ratchet = number(); break;
          case 5: step.nudge = number(); break;
          default: step.modValue = number(); break;
        }
      }
    }
  }
  return s;
}

TEST(SeqDto, RandomSequencesRoundTripThroughEveryForm) {
  section_test::RandomValues r(0x5E9);
  for (int i = 0; i < 150; ++i) {
    const SeqDto s = random_seq(r, i % 2 == 0);
    const std::string text = compact(s);
    auto from_text = text_seq(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, s);
    EXPECT_EQ(compact(*from_text), text);
    EXPECT_EQ(value_seq(text), s);
    EXPECT_EQ(seq_dto_from_arg(seq_dto_to_value(s)), s);
    // The stored form, written as text and read again, gives the saved sequence back.
    const std::string stored = json::write_json(seq_dto_to_stored_value(s));
    // The stored text has sorted keys, so this also shows that the readers do not depend on
    // declaration order. Entries left out return through the defaults and the fitting to 8 by 64.
    EXPECT_EQ(value_seq(stored), s) << stored;
    EXPECT_EQ(text_seq(stored), s) << stored;
  }
}

// The stored form's plain definition: the whole value form with every entry that the default
// also has with an equal value erased from each step and track, then trailing empty steps
// and tracks dropped (a track's emptied step list with them).
void erase_default_entries(json::Json& object, const json::Json& defaults) {
  // Walks the defaults and not the object, so erasing from the object cannot upset the loop. An
  // entry that the defaults lack, or that has another value, stays.
  for (const auto& [key, value] : defaults.items()) {
    auto it = object.find(key);
    if (it != object.end() && json::strict_equal(*it, value)) object.erase(it);
  }
}

void drop_trailing_empty_objects(json::Json& array) {
  // The underlying vector is needed to remove elements from the end. Removal stops at the first
  // entry from the back that is not `{}`: `[{},{"on":true},{}]` loses its last entry alone, and
  // the leading `{}` keeps its place.
  auto& items = array.get_ref<json::Json::array_t&>();
  while (!items.empty() && items.back().is_object() && items.back().empty()) items.pop_back();
}

void drop_seq_defaults(json::Json& seq_value) {
  auto tracks = seq_value.find("tracks");
  if (tracks == seq_value.end() || tracks->empty()) return;
  const json::Json default_step = seq_step_to_value(SeqStepDto{});
  // With its steps cleared, the default track holds `"steps":[]`. That way `erase_default_entries`
  // also removes the key from a track whose own list was empty from the start.
  SeqTrackDto bare_track;
  bare_track.steps.clear();
  const json::Json default_track = seq_track_to_value(bare_track);
  for (json::Json& track : *tracks) {
    // Steps are reduced first, then their list is shortened, because a step can only be recognised
    // as default once it is `{}`. After `track.erase(steps)` the iterator is no longer valid and
    // must not be used.
    auto steps = track.find("steps");
    if (steps != track.end() && !steps->empty()) {
      for (json::Json& step : *steps) erase_default_entries(step, default_step);
      drop_trailing_empty_objects(*steps);
      if (steps->empty()) track.erase(steps);
    }
    erase_default_entries(track, default_track);
  }
  // Only now can a track have become `{}`, so the list of tracks is shortened last.
  drop_trailing_empty_objects(*tracks);
}

// The stored form is built member by member: it must be what erasing the default entries
// from the whole value form gives, for any sequence (non-finite floats take the writers'
// stand-ins first, and a sequence with no tracks or with short lists keeps its shape).
TEST(SeqDto, TheStoredFormIsTheValueFormWithoutItsDefaultEntries) {
  section_test::RandomValues r(0x570);
  std::vector<SeqDto> seqs;
  for (int i = 0; i < 200; ++i) seqs.push_back(random_seq(r, i % 3 == 0));
  SeqDto odd = default_seq();
  odd.tracks[1].steps[3].gate = std::numeric_limits<float>::quiet_NaN();
  odd.tracks[7].steps[63].note = -std::numeric_limits<float>::infinity();
  odd.swing = std::numeric_limits<float>::infinity();
  seqs.push_back(odd);
  SeqDto no_tracks = default_seq();
  no_tracks.tracks.clear();
  seqs.push_back(no_tracks);
  // A read does not produce these shapes, but the stored form has to handle them. Its tracks come
  // out as `{}`, then a step list of four `{}` and `{"on":true}`, then `{"length":7}`.
  SeqDto short_lists = default_seq();
  short_lists.tracks.resize(3);
  short_lists.tracks[0].steps.clear();
  short_lists.tracks[1].steps.resize(5);
  short_lists.tracks[1].steps[4].on = true;
  short_lists.tracks[2].length = 7;
  seqs.push_back(short_lists);
  for (const SeqDto& s : seqs) {
    SeqDto finite = s;
    finite.swing = json::finite_f32(finite.swing);
    for (SeqTrackDto& t : finite.tracks)
      for (SeqStepDto& step : t.steps)
        for (float* v : {&step.note, &step.velocity, &step.gate, &step.chance, &step.ratchet, &step.nudge,
                         &step.modValue})
          *v = json::finite_f32(*v);
    json::Json erased = seq_dto_to_value(finite);
    drop_seq_defaults(erased);
    const json::Json stored = seq_dto_to_stored_value(s);
    EXPECT_TRUE(json::strict_equal(stored, erased)) << json::write_json(stored) << "\n" << json::write_json(erased);
  }
}

// A patch parameter text with the given sequence and a few other members in writer order.
std::string params_with(const std::string& seq_text) {
  // The keys stand out of alphabetical order at both levels, so a result with sorted keys is
  // visibly a rewritten one.
  return "{\"oscs\":[{\"source\":\"saw\",\"level\":1.0}],\"level\":64.0,\"midiChannel\":\"omni\",\"seq\":" + seq_text +
         ",\"arp\":{\"tempo\":120.0,\"enabled\":false}}";
}

TEST(SeqStoredForm, PatchTextsAreStoredAndExpandedWithSortedKeys) {
  const std::string saved = params_with(compact(default_seq()));
  const std::string stored = store_patch_seq(saved);
  EXPECT_EQ(stored,
            "{\"arp\":{\"enabled\":false,\"tempo\":120.0},\"level\":64.0,\"midiChannel\":\"omni\",\"oscs\":[{\"level\":1.0,"
            "\"source\":\"saw\"}],\"seq\":" + std::string(kStoredDefaultSeq) + "}");

  // Loading expands the sequence to 8 tracks of 64 steps with every key, velocity in its
  // 64-bit digits.
  const std::string loaded = expand_patch_seq(stored);
  const json::Json value = json::Json::parse(loaded);
  ASSERT_EQ(value.at("seq").at("tracks").size(), 8u);
  for (const auto& t : value.at("seq").at("tracks")) {
    ASSERT_EQ(t.size(), 3u);
    ASSERT_EQ(t.at("steps").size(), 64u);
    for (const auto& step : t.at("steps")) ASSERT_EQ(step.size(), 8u);
  }
  EXPECT_NE(loaded.find("\"velocity\":0.800000011920929}"), std::string::npos);
  // Expanding a full text must end in the same place as expanding the stored one, so the input may
  // be in either form. Parsing and writing once more changes nothing, which shows the text to be
  // in the writer's own spelling.
  EXPECT_EQ(loaded, json::write_json(json::Json::parse(expand_patch_seq(saved))));
  EXPECT_EQ(seq_dto_from_arg(value.at("seq")), default_seq());
  // Storing the expanded text gives the stored one again, so repeated saving and loading does not
  // drift.
  EXPECT_EQ(store_patch_seq(loaded), stored);

  // Texts that cannot be worked on pass unchanged.
  for (const char* unchanged : {"not json", "[1,2]", "{\"level\":64.0 , \"b\":1}", "{\"seq\":null}",
                                "{\"seq\":{\"swing\":null}}", "{\"seq\":{\"tracks\":[7]}}", ""}) {
    // Some of these are no object or have no `seq`; in others the `seq` cannot be read. The text
    // comes back byte for byte, spaces and key order included, instead of being rewritten.
    EXPECT_EQ(store_patch_seq(unchanged), unchanged);
    EXPECT_EQ(expand_patch_seq(unchanged), unchanged);
  }
}

// Runs python3 on `script` with `data_path` as its argument and returns its standard
// output, or nothing when it could not run or failed.
std::optional<std::string> run_python(const std::filesystem::path& script, const std::filesystem::path& data) {
  const std::string command = "python3 '" + script.string() + "' '" + data.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  // The pipe is read to its end before it is closed, since python could otherwise block on a full
  // pipe or fail writing to a closed one. `n` counts the bytes, so a zero byte would not cut the
  // output short.
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // `pclose` returns the exit status of the command, so a shell that finds no python3 and a script
  // that raises both end here.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// An independent expansion of the stored form in python, written by python's own json
// module with sorted keys; it must give our expanded text byte for byte.
constexpr const char* kPythonExpand = R"PY(
import json, struct, sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', float(x)))[0]

STEP = {"on": False, "note": 0.0, "velocity": f32(0.8), "gate": 60.0, "chance": 100.0,
        "ratchet": 1.0, "nudge": 0.0, "modValue": 0.0}
SEQ = {"enabled": False, "division": 10, "swing": 50.0, "direction": "forward", "name": "",
       "origin": "", "latch": False, "midiTempo": False}

def step(s):
    out = dict(STEP)
    for k, v in s.items():
        if k in STEP:
            out[k] = v if k == "on" else f32(v)
    return out

def track(t):
    steps = [step(s) for s in t.get("steps", [])][:64]
    steps += [dict(STEP) for _ in range(64 - len(steps))]
    return {"on": t.get("on", False), "length": t.get("length", 16), "steps": steps}

def seq(q):
    out = dict(SEQ)
    for k in SEQ:
        if k in q:
            out[k] = f32(q[k]) if k == "swing" else q[k]
    tracks = [track(t) for t in q.get("tracks", [])][:8]
    tracks += [track({}) for _ in range(8 - len(tracks))]
    out["tracks"] = tracks
    return out

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        params = json.loads(line)
        params["seq"] = seq(params["seq"])
        text = json.dumps(params, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        # The writer escapes the controls U+007F..U+009F too (they can only stand in strings).
        text = "".join("\\u%04x" % ord(c) if 0x7F <= ord(c) <= 0x9F else c for c in text)
        sys.stdout.buffer.write(text.encode("utf-8") + b"\n")
)PY";

TEST(SeqStoredForm, ExpansionAgreesWithPythonsJson) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  // The process id keeps test runs at the same time from writing into each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("moravox-seq-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto script = dir / "expand.py";
  const auto data = dir / "stored.json";
  // The temporary stream is destroyed at the end of the statement, which writes out and closes the
  // script before python opens it.
  std::ofstream(script, std::ios::binary) << kPythonExpand;

  // One stored parameter text per line; python answers with one expanded text per line.
  section_test::RandomValues r(0xC0DE);
  std::vector<std::string> stored;
  for (int i = 0; i < 60; ++i) {
    // Plain numbers are required: the comparison is byte for byte, and writers can differ in how
    // they spell very large or very small ones.
    stored.push_back(store_patch_seq(params_with(compact(random_seq(r, true)))));
    // `direction` is the first key only in sorted order; a text passed through unchanged would
    // start with `enabled`.
    ASSERT_NE(stored.back().find("\"seq\":{\"direction\""), std::string::npos) << stored.back();
  }
  {
    // The enclosing block closes the file before python reads it. A line break inside a string is
    // escaped in JSON, so each record stays on one line.
    std::ofstream lines(data, std::ios::binary);
    for (const std::string& s : stored) lines << s << '\n';
  }
  const auto python = run_python(script, data);
  ASSERT_TRUE(python.has_value()) << "python3 failed";
  std::string expected;
  for (const std::string& s : stored) expected += expand_patch_seq(s) + "\n";
  EXPECT_EQ(*python, expected);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace moravox
