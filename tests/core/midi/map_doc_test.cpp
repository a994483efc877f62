/*
 * Checks map documents in three forms: as text, as single files and as folder listings. The text
 * tests compare the writer's output byte for byte, then feed it to the strict parser, so a change
 * to either side shows up as a broken round trip. The file tests write below a temporary folder
 * that goes away with the test, covering how folder names are composed and which files the reader
 * refuses. The listing tests build small trees on disk and compare the order, the folder labels
 * and the handling of links and depth.
 */
#include "midi/map_doc.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "midi_fixture.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::TempDir;

// Reads in binary so that a byte comparison is exact. A file that cannot be opened gives an empty
// string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, because a stream does not. The stream is a temporary that
// closes at the end of the statement, so the bytes can be read back by the next line of a test. An
// existing file is replaced.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The exact layout expected from the writer: two spaces per level, unset options as null, and no
// newline after the last brace. The reading test cuts off that last brace to append a field, so it
// has to stay the final character.
constexpr std::string_view kCarbon = R"({
  "format": "moravox-midi-map",
  "version": 1,
  "name": "Carbon 49",
  "brand": "Samson",
  "note": "Best effort: the single knob sends CC 21.",
  "device": [
    "Carbon"
  ],
  "mappings": [
    {
      "target": "dFilterCutoff",
      "kind": "cc",
      "number": 21,
      "channel": null,
      "ccMin": 0,
      "ccMax": 127,
      "mode": "abs",
      "lo": null,
      "hi": null,
      "switch": null
    }
  ]
})";

// Has to describe the same content as kCarbon. The fields not named here come from the defaults of
// make_mapping, which the text above spells out.
MapDoc carbon() {
  return make_map_doc("Carbon 49", "Samson", "Best effort: the single knob sends CC 21.", {"Carbon"},
                      {make_mapping("dFilterCutoff", 21)});
}

TEST(MapDoc, WritesTheFileLayoutByteForByte) {
  auto text = write_map_doc_json(carbon());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kCarbon);

  TempDir dir;
  auto path = write_midi_map_file(dir.path(), carbon(), "Samson");
  ASSERT_TRUE(path.has_value()) << path.error();
  // The file takes its name from the document, with the extension added. The folder comes from the
  // third argument and not from the brand, although both are "Samson" here.
  EXPECT_EQ(*path, (dir.path() / "Samson" / "Carbon 49.mvmidi").string());
  EXPECT_EQ(slurp(*path), kCarbon);
  auto back = read_map_file(*path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, carbon());
}

TEST(MapDoc, EveryFieldRoundTripsAndOddValuesAreWrittenSafely) {
  Mapping m = make_mapping("action:sustain", 128);
  m.kind = "note";
  m.channel = 9;
  // A lower bound above the upper one is a legal reversed range, so 127 and 3 must come back
  // unswapped.
  m.ccMin = 127;
  m.ccMax = 3;
  m.mode = "rel2";
  m.lo = 0.25f;
  m.hi = 1e-7f;
  m.switch_ = true;
  MapDoc doc = make_map_doc("Q\"\\\b\t\n\f\r\x01 Ω", "", "", {}, {m, make_mapping("level", 7)});
  auto text = write_map_doc_json(doc);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(R"("name": "Q\"\\\b\t\n\f\r\u0001 Ω")"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"device\": [],"), std::string::npos);
  EXPECT_NE(text->find("\"lo\": 0.25,"), std::string::npos);
  // The shortest text that gives the same float back. Printing the value after widening it to
  // double would show extra digits.
  EXPECT_NE(text->find("\"hi\": 1e-7,"), std::string::npos);
  EXPECT_NE(text->find("\"channel\": 9,"), std::string::npos);
  EXPECT_EQ(text->back(), '}');
  auto back = parse_map_doc(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, doc);

  // A lo or hi that is not finite cannot be written as a number: it becomes null.
  doc.mappings[0].lo = std::numeric_limits<float>::infinity();
  // NaN never equals itself, so this half of the test asks whether the fields are empty instead of
  // comparing whole documents.
  doc.mappings[0].hi = std::nanf("");
  text = write_map_doc_json(doc);
  ASSERT_TRUE(text.has_value());
  back = parse_map_doc(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->mappings[0].lo.has_value());
  EXPECT_FALSE(back->mappings[0].hi.has_value());
}

TEST(MapDoc, ReadsDefaultsAndTheArrayForm) {
  // Version 7 is accepted, and the unknown keys "extra" and "other" are skipped. A mapping with
  // just a target and a number equals one from make_mapping, so the parser and that helper must
  // keep the same defaults.
  auto doc = parse_map_doc(
      R"({"format":"moravox-midi-map","version":7,"name":"n","brand":"b","mappings":[{"target":"pan","number":128,"extra":[1]}],"other":{}})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(doc->note, "");
  EXPECT_TRUE(doc->device.empty());
  ASSERT_EQ(doc->mappings.size(), 1u);
  EXPECT_EQ(doc->mappings[0], make_mapping("pan", 128));

  // In the array form position replaces the key, in the order the writer uses: target, kind,
  // number, channel, ccMin, ccMax, mode, lo, hi, switch. So 3 is the number and the 2 after it the
  // channel. An integer such as -1 is accepted for the float lo.
  auto arrays = parse_map_doc(R"(["moravox-midi-map",1,"n","b","note",["d"],[["pan","note",3,2,1,2,"rel1",-1,1.5,false]]])");
  ASSERT_TRUE(arrays.has_value()) << arrays.error();
  const Mapping& m = arrays->mappings.at(0);
  EXPECT_EQ(m.kind, "note");
  EXPECT_EQ(m.channel, std::optional<std::uint8_t>(2));
  EXPECT_EQ(m.lo, std::optional<float>(-1.0f));
  EXPECT_EQ(m.switch_, std::optional<bool>(false));
}

TEST(MapDoc, TheStrictReaderRefusesWithItsReasons) {
  // This text is 76 characters long, and the columns expected below count on from there, starting
  // at 1. With "]" added the input ends at column 77; in "]} x" the stray x is character 80. Any
  // edit here shifts those columns.
  const std::string head = R"({"format":"moravox-midi-map","version":1,"name":"n","brand":"b","mappings":[)";
  struct Case {
    std::string text;
    std::string why;
  };
  // The texts are compared whole, position included. The format name is matched with its case, and
  // its error carries no position. A number is not converted to fit: 2.0 is refused where an
  // integer is wanted, and so is a string holding a digit.
  const Case cases[] = {
      {R"({"format":"moravox-midi-map","version":1,"name":"n","mappings":[]})", "missing field `brand` at line 1 column 66"},
      {R"({"format":"Moravox-midi-map","version":1,"name":"n","brand":"b","mappings":[]})", "unknown map format"},
      {R"({"format":"moravox-midi-map","version":-1,"name":"n","brand":"b","mappings":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 41"},
      {head + R"({"target":"pan","number":256}]})", "invalid value: integer `256`, expected u8 at line 1 column 104"},
      {head + R"({"target":"pan","number":2.0}]})", "invalid type: floating point `2.0`, expected u8 at line 1 column 104"},
      {head + R"({"target":"pan","number":2,"channel":"1"}]})",
       "invalid type: string \"1\", expected u8 at line 1 column 116"},
      {head + R"({"target":"pan","number":2,"lo":"0"}]})", "invalid type: string \"0\", expected f32 at line 1 column 111"},
      {head + R"({"target":"pan"}]})", "missing field `number` at line 1 column 92"},
      {head + R"({"target":"pan","number":2,"number":3}]})", "duplicate field `number` at line 1 column 112"},
      {head + "]} x", "trailing characters at line 1 column 80"},
      {"\xef\xbb\xbf" + head + "]}", "expected value at line 1 column 1"},
      {head + "]", "EOF while parsing an object at line 1 column 77"},
  };
  for (const Case& c : cases) {
    auto doc = parse_map_doc(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error(), c.why) << c.text;
  }
}

TEST(MapDoc, WritingComposesTheFolderInsideTheBase) {
  TempDir dir;
  // Neither level exists yet, so the first write has to create the whole chain.
  const fs::path base = dir.path() / "not" / "yet";
  struct Case {
    std::string folder;
    fs::path where;
  };
  // A leading "users" in any letter case stands for the base itself and is dropped, and empty
  // parts vanish. A ".." becomes "Untitled", which keeps the result below the base. Parts are
  // trimmed after the split at the slashes, and a colon turns into an underscore, so " y: z " ends
  // as "y_ z".
  const Case cases[] = {
      {"", base}, {"users", base}, {"USERS", base}, {"Users/Live", base / "Live"},
      {"a//b", base / "a" / "b"}, {"../up", base / "Untitled" / "up"}, {" x / y: z ", base / "x" / "y_ z"},
  };
  for (const Case& c : cases) {
    auto path = write_midi_map_file(base, make_map_doc("Launch Control", "B", "", {}, {}), c.folder);
    ASSERT_TRUE(path.has_value()) << c.folder << ": " << path.error();
    EXPECT_EQ(*path, (c.where / "Launch Control.mvmidi").string()) << c.folder;
  }
  // The second write of a name replaces the first document.
  auto again = write_midi_map_file(base, make_map_doc("Launch Control", "Second", "", {}, {}), "");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_map_file(*again)->brand, "Second");
  // The iterator does not descend, so the files in Live, a, x and Untitled do not count. The three
  // cases that resolve to the base and the second write all share one path, which leaves one file.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(base)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST(MapDoc, WritingFailsWithItsTexts) {
  TempDir dir;
  // Blanks alone do not make a name. The refusal comes before any folder is created, which the
  // check for "new" proves.
  auto nameless = write_midi_map_file(dir.path() / "new", make_map_doc(" \t", "B", "", {}, {}), "x");
  EXPECT_EQ(nameless.error(), "a map needs a name");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));

  // A regular file stands where a folder is needed, so creating "sub" below it fails with the
  // system's own error, and the text starts with the path concerned.
  put(dir.path() / "file", "x");
  auto blocked = write_midi_map_file(dir.path() / "file", make_map_doc("M", "B", "", {}, {}), "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), (dir.path() / "file" / "sub").string() + ": Not a directory (os error 20)");

  // A name longer than the system allows for one file is kept whole and refused by the system.
  auto long_name = write_midi_map_file(dir.path(), make_map_doc(std::string(300, 'k'), "B", "", {}, {}), "");
  ASSERT_FALSE(long_name.has_value());
  EXPECT_NE(long_name.error().find("File name too long (os error 36)"), std::string::npos) << long_name.error();
}

TEST(MapDoc, ReadingRefusesWhatIsNotASmallRegularTextFile) {
  TempDir dir;
  const std::string good = std::string(kCarbon);
  put(dir.path() / "ok.mvmidi", good);
  EXPECT_TRUE(read_map_file(dir.path() / "ok.mvmidi").has_value());
  // A lone 0xE9 byte is not valid UTF-8. It sits in an unknown field, which would otherwise be
  // skipped, so the encoding is the reason for the refusal.
  put(dir.path() / "latin1.mvmidi", good.substr(0, good.size() - 1) + ",\"x\":\"\xe9\"}");
  EXPECT_FALSE(read_map_file(dir.path() / "latin1.mvmidi").has_value());
  // The padding alone reaches the cap, so the file is over it with the rest added. The JSON is
  // well formed, which leaves the size as the cause.
  std::string big = good.substr(0, good.size() - 1) + ",\"pad\":\"" + std::string(kMapFileCap, ' ') + "\"}";
  put(dir.path() / "big.mvmidi", big);
  EXPECT_FALSE(read_map_file(dir.path() / "big.mvmidi").has_value());
  // Opening a fifo for reading normally waits for a writer, and none ever comes here. A plain open
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.mvmidi").c_str(), 0600), 0);
  EXPECT_FALSE(read_map_file(dir.path() / "fifo.mvmidi").has_value());  // returns, never blocks
  EXPECT_FALSE(read_map_file(dir.path() / "missing.mvmidi").has_value());
}

// The single device and the single mapping are fixed, and the listing test counts on both.
std::string map_text(std::string_view name, std::string_view brand) {
  auto text = write_map_doc_json(make_map_doc(name, brand, "", {"dev"}, {make_mapping("pan", 1)}));
  return *text;
}

TEST(MapDoc, ListingWalksBothFoldersInOrder) {
  TempDir dir;
  const fs::path factory = dir.path() / "factory";
  const fs::path users = dir.path() / "Users";
  put(factory / "Novation" / "b.mvmidi", map_text("Launch", "Novation"));
  // A file directly in the factory root has no folder to be named after and is listed under
  // "Unsorted".
  put(factory / "loose.mvmidi", map_text("Loose", "arturia"));
  put(factory / "Korg" / "x.mvmidi", map_text("nano", "Korg"));
  put(factory / "Korg" / "y.mvmidi", map_text("Pad", "korg"));
  put(factory / "Korg" / "z.mvmidi", map_text("Z", "Korg Pro"));
  put(factory / "Alesis" / "a.mvmidi", map_text("V49", "Alesis"));
  put(factory / "Behringer" / "c.mvmidi", map_text("X", "Behringer"));
  // This file and the next two must not appear: the extension is matched in lower case, ".mvmidi"
  // is a bare dot name without an extension, and "{" does not parse. A bad file is left out
  // without ending the walk.
  put(factory / "Behringer" / "c.MVMIDI", map_text("Upper", "Behringer"));
  put(factory / "Behringer" / ".mvmidi", map_text("Dot", "Behringer"));
  put(factory / "Behringer" / "bad.mvmidi", "{");
  put(users / "Live" / "Set" / "mine.mvmidi", map_text("Launch", "Novation"));

  const auto list = load_all_maps_from(factory, users);
  std::vector<std::string> seen;
  for (const MapInfo& m : list) seen.push_back(m.brand + "/" + m.name + "@" + m.folder + (m.owned ? "+" : ""));
  // Brands are ordered without regard to case, which puts arturia between Alesis and Behringer,
  // and then names likewise, so nano precedes Pad. For equal brand and name the factory map comes
  // before the user's. A user map is labelled "Users" however deep it lies.
  const std::vector<std::string> expected = {
      "Alesis/V49@Alesis", "arturia/Loose@Unsorted", "Behringer/X@Behringer", "Korg/nano@Korg", "korg/Pad@Korg",
      "Korg Pro/Z@Korg",   "Novation/Launch@Novation", "Novation/Launch@Users+",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(list.back().path, (users / "Live" / "Set" / "mine.mvmidi").string());
  EXPECT_EQ(list.back().mappings, 1u);
  EXPECT_EQ(list.back().device, std::vector<std::string>{"dev"});

  // The seven factory maps remain when the user folder is missing; a missing folder counts as
  // empty and is no error.
  EXPECT_EQ(load_all_maps_from(factory, dir.path() / "none").size(), 7u);
  EXPECT_TRUE(load_all_maps_from(dir.path() / "none", dir.path() / "none2").empty());
}

TEST(MapDoc, ASymbolicLinkLoopInTheMapFolderEnds) {
  TempDir dir;
  const fs::path users = dir.path() / "Users";
  put(users / "a" / "m.mvmidi", map_text("M", "B"));
  // Both loops lead back to a folder the walk is already inside, while z names one it has finished
  // with or not yet entered. That is why m.mvmidi is expected twice: remembering all folders ever
  // seen would lose the copy under z.
  fs::create_directory_symlink(users, users / "a" / "back");      // a loop to the root
  fs::create_directory_symlink(users / "a", users / "a" / "self");  // a loop to itself
  fs::create_directory_symlink(users / "a", users / "z");           // the same folder once more
  const auto list = load_all_maps_from(dir.path() / "none", users);
  // Found under a/ and once more through the link z, never through the loops.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, (users / "a" / "m.mvmidi").string());
  EXPECT_EQ(list[1].path, (users / "z" / "m.mvmidi").string());

  // Deep chains stop at the depth cap instead of at the system's path limit.
  fs::path deep = dir.path() / "deep";
  fs::path at = deep;
  // Puts far.mvmidi four folders deeper than the cap, while near.mvmidi lies one level down and
  // must still be found.
  for (int i = 0; i < kMapWalkDepthCap + 4; ++i) at /= "d";
  put(at / "far.mvmidi", map_text("Far", "B"));
  put(deep / "d" / "near.mvmidi", map_text("Near", "B"));
  const auto deep_list = load_all_maps_from(deep, dir.path() / "none");
  ASSERT_EQ(deep_list.size(), 1u);
  EXPECT_EQ(deep_list[0].name, "Near");
  EXPECT_EQ(deep_list[0].folder, "d");
}

}  // namespace
}  // namespace moravox
