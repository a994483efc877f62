/*
 * Tests the comparison of two JSON values, which yields a list of paths with their new values, and
 * the sending of that list as an event. A table of small cases fixes the exact text of the list,
 * including where a whole container is replaced. A property test then edits random trees and
 * applies the list to the old tree to get the new one. The last test passes a list through an
 * EventSinkSlot that is empty, working, refusing or marked broken.
 */
#include "params/patchdiff.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json_pointer_apply.hpp"

namespace moravox {
namespace {

using json::Json;

// Bad input is recorded as a failure and null is returned in its place, so the calling test runs
// on and reports its other cases too.
Json parse(std::string_view text) {
  auto v = json::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Json();
}

std::string diff_text(std::string_view a, std::string_view b) {
  return write_param_changes_json(diff_params(parse(a), parse(b)));
}

// The table shows how deep a change reaches. Arrays of equal length and objects with equal keys
// are compared member by member; any other pair of containers is replaced whole at its own path.
// So [1,2,3] to [1,5,3] gives "/1", while [1,2,3] to [1,2] gives the empty path, which means the
// root.
TEST(DiffParams, CasesAsTheyAppearInTheChangeList) {
  struct Case {
    const char* before;
    const char* after;
    const char* changes;
  };
  // Paths follow JSON Pointer: "~" is written as "~0" and "/" as "~1". The key "~01" therefore
  // becomes "~001", since its tilde alone is replaced and the "01" after it stays.
  const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", R"({"a":1,"b":[1,2]})", "[]"},
      {"[1,2,3]", "[1,5,3]", R"([{"path":"/1","value":5}])"},
      {"[1,2,3]", "[1,2]", R"([{"path":"","value":[1,2]}])"},
      {R"({"x":[1,2,3]})", R"({"x":[1,2,3,4]})", R"([{"path":"/x","value":[1,2,3,4]}])"},
      {R"({"s":{"a":1,"b":2}})", R"({"s":{"a":1,"c":2}})", R"([{"path":"/s","value":{"a":1,"c":2}}])"},
      {R"({"a":1,"b":2})", R"({"a":3,"b":4})", R"([{"path":"/a","value":3},{"path":"/b","value":4}])"},
      {R"({"a/b~c":1})", R"({"a/b~c":2})", R"([{"path":"/a~1b~0c","value":2}])"},
      {R"({"~01":true})", R"({"~01":false})", R"([{"path":"/~001","value":false}])"},
      // 1 is not 1.0; 0.0 is -0.0; a signed and an unsigned integer of one value are equal.
      {"[1]", "[1.0]", R"([{"path":"/0","value":1.0}])"},
      {"[1.0]", "[1]", R"([{"path":"/0","value":1}])"},
      {"[0.0]", "[-0.0]", "[]"},
      {"[-0.0]", "[0.0]", "[]"},
      {"[3]", "[3]", "[]"},
      {"5", R"({"a":1})", R"([{"path":"","value":{"a":1}}])"},
      {R"({"a":1.5})", R"({"a":null})", R"([{"path":"/a","value":null}])"},
      {R"({"a":"x"})", R"({"a":"X"})", R"([{"path":"/a","value":"X"}])"},
      {"[[],{}]", "[[],{}]", "[]"},
      // Member order is byte order: "analog" before "analogOn", capitals first.
      {R"({"analogOn":1,"analog":1,"Z":1})", R"({"analogOn":2,"analog":2,"Z":2})",
       R"([{"path":"/Z","value":2},{"path":"/analog","value":2},{"path":"/analogOn","value":2}])"},
      {"[0.1]", "[0.10000000149011612]", R"([{"path":"/0","value":0.10000000149011612}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(diff_text(c.before, c.after), c.changes) << c.before << " -> " << c.after;
}

TEST(DiffParams, IndicesCountUpNumericallyAndPathsAreRestored) {
  Json a = Json::array();
  // Twelve elements give indices up to 11, so the paths include tokens of one and of two digits.
  for (int i = 0; i < 12; ++i) a.push_back(i);
  Json b = a;
  b[1] = 100;
  b[10] = 100;
  b[11] = 100;
  std::string path = "/outer";
  ParamChanges list;
  // The path is passed by reference and serves both as the prefix of the results and as working
  // space. diff_json must cut off what it appended, or the caller would see "/outer/11"
  // afterwards.
  diff_json(a, b, path, list);
  EXPECT_EQ(path, "/outer");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, "/outer/1");
  EXPECT_EQ(list[1].path, "/outer/10");
  EXPECT_EQ(list[2].path, "/outer/11");
}

TEST(DiffParams, ChangesAreDeepCopiesOfTheLaterValue) {
  Json before = parse(R"({"mods":[{"amount":1.0}]})");
  Json after = parse(R"({"mods":[{"amount":1.0},{"amount":2.0}]})");
  ParamChanges list = diff_params(before, after);
  // This edit comes after the comparison. If the list referred to the tree instead of holding its
  // own copy, the check below would find 9.0.
  after["mods"][1]["amount"] = 9.0;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(json::write_json(list[0].value), R"([{"amount":1.0},{"amount":2.0}])");
}

TEST(WriteParamChangesJson, EscapesTextAndWritesExactNumbers) {
  // The list is built by hand so that the writer is tested apart from the comparison, with paths
  // and values that need escaping.
  ParamChanges list;
  list.push_back({"/oscs/2/ratio", Json(2.0)});
  list.push_back({"/a\"b", Json("tab\there")});
  list.push_back({"/n", Json(std::numeric_limits<double>::infinity())});
  list.push_back({"/i", Json(-3)});
  // In these raw strings a backslash is a real character, so the expected text holds the
  // two-character JSON escapes for the quote and the tab. The infinite number must come out as
  // null.
  EXPECT_EQ(write_param_changes_json(list),
            R"([{"path":"/oscs/2/ratio","value":2.0},{"path":"/a\"b","value":"tab\there"},)"
            R"({"path":"/n","value":null},{"path":"/i","value":-3}])");
  EXPECT_EQ(write_param_changes_json({}), "[]");
}

// ---- Property: the change list carries "before" to "after" --------------------------------

// Random JSON trees with the shapes a parameter snapshot has (objects, arrays, all number
// kinds, texts, null) and member names that need escaping.
class TreeMaker {
 public:
  explicit TreeMaker(std::uint32_t seed) : rng_(seed) {}

  Json tree(int depth) {
    // Kinds 6 and 7 are the containers. At depth 0 the draw is limited to the six plain kinds,
    // which ends the recursion: tree(4) nests at most four containers.
    const int kind = pick(depth <= 0 ? 6 : 8);
    switch (kind) {
      case 0: return Json(nullptr);
      case 1: return Json(pick(2) == 1);
      // The small ranges here and below are useful: equal values turn up often, and 0 occurs both
      // as a signed and as an unsigned integer.
      case 2: return Json(static_cast<std::uint64_t>(pick(4)));
      case 3: return Json(-static_cast<std::int64_t>(pick(4)));
      case 4: return Json(static_cast<double>(pick(4)) * 0.5 - (pick(2) ? 0.0 : -0.0));
      case 5: return Json(name());
      case 6: {
        Json a = Json::array();
        const int n = pick(5);
        for (int i = 0; i < n; ++i) a.push_back(tree(depth - 1));
        return a;
      }
      default: {
        Json o = Json::object();
        const int n = pick(5);
        // A name drawn twice overwrites the earlier member, so the object can have fewer than n
        // members.
        for (int i = 0; i < n; ++i) o[name()] = tree(depth - 1);
        return o;
      }
    }
  }

  // A few local edits: replace, grow or shrink an array, add or drop a member, change kind.
  void edit(Json& v, int edits) {
    // Each edit starts again from the root, so a later one may overwrite or undo an earlier one.
    for (int e = 0; e < edits; ++e) edit_once(v);
  }

 private:
  // Gives 0 to n - 1. n must be above zero, since the remainder by zero is undefined, which is why
  // callers check for empty containers before picking a member.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string name() {
    // The names aim at path handling: one is the start of another, some contain "/" or "~", one is
    // empty and one looks like an array index.
    static const char* const kNames[] = {"a", "b", "A", "analog", "analogOn", "x/y", "~", "~1", "/", "",
                                         "ü", "0"};
    return kNames[pick(static_cast<int>(std::size(kNames)))];
  }

  void edit_once(Json& v) {
    Json* at = &v;
    // The walk goes one level deeper with a chance of two in three, so a third of the edits hit
    // the root. A plain value or an empty container ends it early.
    while (pick(3) != 0) {
      if (at->is_array() && !at->empty()) at = &(*at)[static_cast<std::size_t>(pick(static_cast<int>(at->size())))];
      else if (at->is_object() && !at->empty()) {
        auto it = at->begin();
        // The pick is below the size, so the iterator stops on a member and not at the end.
        std::advance(it, pick(static_cast<int>(at->size())));
        at = &it.value();
      } else {
        break;
      }
    }
    switch (pick(4)) {
      case 0: *at = tree(2); break;
      case 1:
        if (at->is_array()) {
          // Changing the length at the end of an array exercises the rule that such an array is
          // replaced whole.
          if (pick(2) && !at->empty()) at->erase(at->size() - 1);
          else at->push_back(tree(1));
        } else {
          *at = tree(0);
        }
        break;
      case 2:
        if (at->is_object()) {
          // Either the first member goes or a name is set. If that name exists already, its value
          // is replaced and the set of keys stays the same.
          if (pick(2) && !at->empty()) at->erase(at->begin());
          else (*at)[name()] = tree(1);
        } else {
          *at = Json(nullptr);
        }
        break;
      default:
        // Turning 1.0 into 1 changes the kind but not the amount, which the comparison must still
        // report. 1.5 is cut to 1.
        if (at->is_number_float()) *at = Json(static_cast<std::int64_t>(at->get<double>()));
        else *at = tree(1);
        break;
    }
  }

  // Trees and edits draw from this one generator in turn, so an added or removed draw shifts every
  // case after it.
  std::mt19937 rng_;
};

TEST(DiffParams, ApplyingTheChangeListToBeforeGivesAfter) {
  TreeMaker maker(0x5eed);
  int rounds_with_changes = 0;  // the property must not hold only vacuously
  for (int round = 0; round < 3000; ++round) {
    const Json before = maker.tree(4);
    Json after = before;
    // The rounds cycle through one to four edits.
    maker.edit(after, 1 + round % 4);
    const ParamChanges list = diff_params(before, after);
    rounds_with_changes += list.empty() ? 0 : 1;
    Json rebuilt = before;
    for (const ParamChange& change : list) {
      auto applied = test::apply_json_pointer(rebuilt, change.path, change.value);
      ASSERT_TRUE(applied.has_value()) << applied.error() << " at " << change.path;
    }
    ASSERT_TRUE(json::strict_equal(rebuilt, after))
        << json::write_json(before) << "\n -> " << json::write_json(after) << "\n by "
        << write_param_changes_json(list);
    // No path lies inside another, and an unchanged value gives nothing.
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (std::size_t j = 0; j < list.size(); ++j) {
        if (i == j) continue;
        // The added "/" keeps "/analogOn" from counting as lying inside "/analog". It also means
        // that a change at the root, whose path is empty, must be the sole entry.
        ASSERT_NE(list[j].path.rfind(list[i].path + "/", 0), 0u) << list[i].path << " " << list[j].path;
      }
    }
    ASSERT_TRUE(diff_params(after, after).empty());
  }
  // Edits can leave a tree equal to the old one, so not all of the 3000 rounds give a change, but
  // more than two thirds must.
  EXPECT_GT(rounds_with_changes, 2000);
}

// ---- Emitting "midi-changes" -----------------------------------------------------------------

class RecordingSink : public EventSink {
 public:
  bool emit(std::string_view event, std::string_view payload) override {
    // The event is stored before the result is chosen, so a refused delivery is counted as well.
    // The views are copied into strings because their text need not outlive the call.
    events.emplace_back(std::string(event), std::string(payload));
    return !fail;
  }
  std::vector<std::pair<std::string, std::string>> events;
  bool fail = false;
};

TEST(EmitMidiChanges, DeliversTheListAsItsJsonTextOrDropsIt) {
  EventSinkSlot slot;
  ParamChanges list{{"/level", Json(64.0)}};
  emit_midi_changes(slot, list);  // before the shell has stored its sink: dropped

  auto sink = std::make_shared<RecordingSink>();
  // The slot shares ownership with the test, which keeps its own pointer to read the events and to
  // switch on refusal later.
  slot.sink = sink;
  emit_midi_changes(slot, list);
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "midi-changes");
  EXPECT_EQ(sink->events[0].second, R"([{"path":"/level","value":64.0}])");

  sink->fail = true;
  // The count rises to two because the sink was called and then refused.
  emit_midi_changes(slot, list);  // a failed delivery is ignored
  EXPECT_EQ(sink->events.size(), 2u);

  slot.broken = true;
  // The sink is still stored, yet the count stays at two: the broken flag alone must stop the
  // delivery.
  emit_midi_changes(slot, list);
  EXPECT_EQ(sink->events.size(), 2u);
  EXPECT_TRUE(slot.mutex.try_lock());  // the lock is never left held
  // A successful try_lock takes the lock, so it must be given back before the slot is destroyed.
  slot.mutex.unlock();
}

}  // namespace
}  // namespace moravox
