/*
 * Covers three layers of the map code: picking one field out of JSON text, reading hydra_map.json
 * from a folder into entries, and writing scaled words into a params text. The field scan works on
 * plain text, so several rows pin answers that a full JSON parser would not give. Most tests walk
 * a table and compare exact text, because the digits, the spacing and the untouched parts all
 * matter. The last test has numpy do the same arithmetic on random values and compares the printed
 * results line by line.
 */
#include "packs/hydra_map.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Two kinds of "no value" are kept apart. An empty string means the key and its colon were found
// but neither a number nor a quoted text follows, as with true or an object. Nullopt means that
// the quoted key, the colon or the closing quote is missing.
TEST(HydraMap, ScanJsonFieldFindsTheValueTextAfterTheQuotedKey) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"({"word": 3, "param": "cutoff"})", "word", "3"},
      {R"({"word": 3, "param": "cutoff"})", "param", "cutoff"},
      {R"({"word":"12"})", "word", "12"},
      {R"({"word": -1.5e+3x})", "word", "-1.5e+3"},
      {"{\"word\":\xC2\xA0\t\n 7}", "word", "7"},  // Unicode white space is skipped
      {R"({"word": true})", "word", ""},
      {R"({"word": {"a": 1}})", "word", ""},
      {R"({"word":   )", "word", ""},
      {R"({"a": "x\"y"})", "a", "x\\"},  // no escapes: a backslash is an ordinary character
      {R"({"a": "unclosed)", "a", std::nullopt},
      {R"({"a" 1})", "a", std::nullopt},
      {R"({"ab": 1})", "a", std::nullopt},
      {R"({"word" x "other": 4})", "word", "4"},  // the first colon after the key
  };
  for (const Case& c : cases) EXPECT_EQ(scan_json_field(c.text, c.key), c.value) << c.text << " / " << c.key;
}

class HydraMapFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The file is truncated on each call, so one test can read several texts in turn. The stream is
  // a temporary that closes at the end of its statement, which puts the text on disk before the
  // map is read.
  std::vector<HydraMapEntry> read(std::string_view text) {
    std::ofstream(dir.path() / "hydra_map.json", std::ios::binary | std::ios::trunc) << text;
    return read_hydra_map(dir.path());
  }
};

// None of the three texts gives an offset or a confidence, so 0.0 and "guess" in the expected
// entry are the defaults. The last text also changes the key order, which must not matter.
TEST_F(HydraMapFile, TheArrayAndWrapperFormsReadTheSameEntry) {
  const HydraMapEntry expected{3, "cutoff", 0.5f, 0.0f, "guess"};
  for (const char* text : {R"({"word": 3, "param": "cutoff", "scale": 0.5})",
                           R"([ {"word": 3, "param": "cutoff", "scale": 0.5} ])",
                           R"({"map": [ {"param": "cutoff", "scale": 0.5, "word": 3} ]})"}) {
    const auto map = read(text);
    ASSERT_EQ(map.size(), 1u) << text;
    EXPECT_EQ(map[0], expected) << text;
  }
}

TEST_F(HydraMapFile, EntriesThatCannotBeReadAreDroppedAndBadNumbersFallBack) {
  // Six of the twelve entries survive. A word must be a whole number from 0 to 2^64-1, quoted or
  // bare, with a plus sign allowed; a missing param drops the entry, and so does a nested object
  // ahead of it. A bad scale or offset is milder: it falls back to 1 or 0 and the entry stays.
  const auto map = read(R"([
    {"word": 1, "nested": {"x": 1}, "param": "lost"},
    {"word": "+7", "param": "quoted plus", "confidence": "sure"},
    {"word": +7, "param": "bare plus"},
    {"word": -1, "param": "minus"},
    {"word": 1.5, "param": "fraction"},
    {"word": "", "param": "empty"},
    {"word": 18446744073709551616, "param": "overflow"},
    {"word": 2},
    {"word": 4, "param": "fallbacks", "scale": "x", "offset": ""},
    {"word": 5, "param": "specials", "scale": "inf", "offset": "-Infinity"},
    {"word": 6, "param": "nan", "scale": "NaN", "offset": ".5e1"},
    {"word": 18446744073709551615, "param": "largest", "scale": 1e50, "offset": "1e-60"}
  ])");
  // Stops the test on a wrong size, since the lines below index up to map[5].
  ASSERT_EQ(map.size(), 6u);
  EXPECT_EQ(map[0], (HydraMapEntry{7, "quoted plus", 1.0f, 0.0f, "sure"}));
  EXPECT_EQ(map[1], (HydraMapEntry{7, "bare plus", 1.0f, 0.0f, "guess"}));
  EXPECT_EQ(map[2], (HydraMapEntry{4, "fallbacks", 1.0f, 0.0f, "guess"}));
  EXPECT_EQ(map[3].scale, INFINITY);
  EXPECT_EQ(map[3].offset, -INFINITY);
  EXPECT_TRUE(std::isnan(map[4].scale));
  EXPECT_EQ(map[4].offset, 5.0f);
  EXPECT_EQ(map[5].word, 18446744073709551615u);
  // 1e50 lies beyond the largest float, about 3.4e38, and is read as infinity rather than falling
  // back to 1.
  EXPECT_EQ(map[5].scale, INFINITY);
  // 1e-60 is too small for a float and becomes zero. The bits are compared because == would also
  // accept -0.0.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(map[5].offset), 0u);
}

TEST_F(HydraMapFile, AMissingUnreadableOrNonUtf8FileGivesNoMap) {
  // Nothing has been written to the folder yet, so this is the missing file.
  EXPECT_TRUE(read_hydra_map(dir.path()).empty());
  // One byte that is not UTF-8 discards the whole map, although the entry around it is otherwise
  // well formed.
  EXPECT_TRUE(read("[{\"word\": 3, \"param\": \"cut\xff\"}]").empty());
  fs::remove(dir.path() / "hydra_map.json");
  // A folder under the file's name gives a path that exists but cannot be read as a file. The real
  // file has to be removed first, or the folder could not be created.
  fs::create_directory(dir.path() / "hydra_map.json");
  EXPECT_TRUE(read_hydra_map(dir.path()).empty());
}

// ---- Applying ----------------------------------------------------------------------------

TEST(HydraMapApply, ValuesReplaceTheFirstBareNumberOfTheirKey) {
  struct Case {
    const char* what;
    std::vector<HydraMapEntry> map;
    std::vector<std::uint16_t> words;
    const char* params;
    const char* result;
    std::uint64_t count;
  };
  // Each value is word * scale + offset with the word taken as signed 16 bits: 0xFFFF is -1, so -1
  // * 2 + 1 gives -1.0000. The count is of writes, not of changed keys: two entries on "level"
  // write 3.0000 and then 4.2500, and count 2. In the last row 1 * infinity becomes the largest
  // float, while 0 * infinity is NaN and becomes 0.0.
  const Case cases[] = {
      {"the word is signed", {{0, "cutoff", 2.0f, 1.0f}}, {0xFFFF}, R"({"cutoff":12})", R"({"cutoff":-1.0000})", 1},
      {"the first occurrence, nested, keeps the space after the colon",
       {{1, "cutoff", 0.5f, 0.0f}}, {0, 1}, R"({"filter":{"cutoff": 12,"q":1},"cutoff":3})",
       R"({"filter":{"cutoff": 0.5000,"q":1},"cutoff":3})", 1},
      {"quoted texts, objects, arrays and literals are left alone",
       {{0, "name", 1.0f, 0.0f}, {0, "obj", 1.0f, 0.0f}, {0, "list", 1.0f, 0.0f}, {0, "flag", 1.0f, 0.0f}},
       {5}, R"({"name":"x","obj":{"a":1},"list":[1],"flag":true})", R"({"name":"x","obj":{"a":1},"list":[1],"flag":true})", 0},
      {"two entries on one key: the later value stays",
       {{0, "level", 1.0f, 0.0f}, {1, "level", 1.0f, 0.25f}}, {3, 4}, R"({"level":-1.5e2})", R"({"level":4.2500})", 2},
      {"a word past the row is skipped", {{2, "level", 1.0f, 0.0f}}, {3, 4}, R"({"level":0})", R"({"level":0})", 0},
      {"a missing key or a key at the end changes nothing", {{0, "gone", 1.0f, 0.0f}, {0, "end", 1.0f, 0.0f}}, {1},
       R"({"level":0,"end":)", R"({"level":0,"end":)", 0},
      {"a key first met as a quoted text value matches there",
       {{0, "cutoff", 1.0f, 0.0f}}, {9}, R"({"label":"cutoff","x": 5})", R"({"label":"cutoff","x": 9.0000})", 1},
      {"not-finite values take the saved-document stand-ins",
       {{0, "a", INFINITY, 0.0f}, {0, "b", 1.0f, -INFINITY}, {1, "c", INFINITY, 0.0f}}, {1, 0},
       R"({"a":0,"b":0,"c":0})", R"({"a":3.4028235e+38,"b":-3.4028235e+38,"c":0.0})", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MappedParams out = apply_hydra_map(c.map, c.words, c.params);
    EXPECT_EQ(out.params, c.result);
    EXPECT_EQ(out.count, c.count);
  }
}

TEST(HydraMapApply, FourDecimalsAreExactWithTiesToEven) {
  // 1.03125 and 1.09375 are exact in binary and lie halfway between two four-decimal texts; the
  // even last digit wins, so one goes down to 1.0312 and the other up to 1.0938. A negative value
  // that rounds to zero keeps its sign.
  const std::pair<float, const char*> cases[] = {
      {-0.0f, "-0.0000"},       {0.0f, "0.0000"},          {1.03125f, "1.0312"},  {1.09375f, "1.0938"},
      {-0.00001f, "-0.0000"},   {0.1f, "0.1000"},          {2.5e-5f, "0.0000"},   {32767.0f, "32767.0000"},
      {3.4028235e38f, "340282346638528859811704183484516925440.0000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(hydra_value_text(value), text) << value;
}

// The word, scale and offset in 32-bit floats, the product rounded before the offset is
// added, written as python3's "%.4f" writes the same float: numpy does the arithmetic there.
TEST(HydraMapApply, RandomValuesAgreeWithPython) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3-numpy";
  test::TempDir dir;
  // The fixed seed repeats the same sequence on each run, so a reported case number can be looked
  // up again.
  std::mt19937 rng(1234);
  std::ostringstream input;
  std::vector<std::string> ours;
  for (int i = 0; i < 10000; ++i) {
    const auto word = static_cast<std::uint16_t>(rng() & 0xFFFF);
    float scale, offset;
    switch (i % 3) {
      case 0:
        scale = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
        offset = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
        break;
      case 1:
        // The exponent runs from -30 to 9, which mixes very small and moderate factors, so that
        // sometimes the product and sometimes the offset dominates the sum.
        scale = std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), static_cast<int>(rng() % 40) - 30);
        offset = std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), static_cast<int>(rng() % 40) - 30);
        break;
      default:
        // Any finite bit pattern below 2^60, so the product stays finite.
        do scale = std::bit_cast<float>(static_cast<std::uint32_t>(rng())); while (!(std::fabs(scale) < 0x1p60f));
        // The negated test also draws again on NaN, for which any comparison is false. A word is
        // at most 2^15 in size, so the product stays within 2^75 and the sum with an offset below
        // 2^70 is far from float overflow.
        do offset = std::bit_cast<float>(static_cast<std::uint32_t>(rng())); while (!(std::fabs(offset) < 0x1p70f));
    }
    const HydraMapEntry entry{0, "p", scale, offset};
    const std::uint16_t words[] = {word};
    const MappedParams out = apply_hydra_map(std::span(&entry, 1), words, "{\"p\":0}");
    // Cuts the value out of {"p":VALUE}: five characters stand before it and one brace after it.
    // For {"p":1.5000}, 12 characters long, that leaves the 6 of 1.5000.
    ours.push_back(out.params.substr(5, out.params.size() - 6));
    // The floats travel as the integers of their bit patterns, so no decimal conversion can change
    // them on the way to Python.
    input << word << ' ' << std::bit_cast<std::uint32_t>(scale) << ' ' << std::bit_cast<std::uint32_t>(offset) << '\n';
  }
  std::ofstream(dir.path() / "in.txt") << input.str();
  std::ofstream(dir.path() / "check.py") << R"PY(
import struct, sys
import numpy as np
np.seterr(all="ignore")
def f32(bits): return np.frombuffer(struct.pack("<I", bits), dtype=np.float32)[0]
with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        w, s, o = (int(x) for x in line.split())
        word = np.float32(np.int16(np.uint16(w).astype(np.int16)))
        value = np.float32(np.float32(word * f32(s)) + f32(o))
        out.write("%.4f\n" % float(value))
)PY";
  const std::string command = "/usr/bin/python3 '" + (dir.path() / "check.py").string() + "' '" +
                              (dir.path() / "in.txt").string() + "' '" + (dir.path() / "out.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream theirs(dir.path() / "out.txt");
  std::string line;
  std::size_t i = 0, mismatches = 0;
  // The size check keeps ours[i] in range if the script writes too many lines; too few are caught
  // by the count after the loop. Every mismatch is counted, but only the first five are printed.
  while (std::getline(theirs, line) && i < ours.size()) {
    if (line != ours[i] && ++mismatches <= 5) ADD_FAILURE() << "case " << i << ": ours " << ours[i] << ", python " << line;
    ++i;
  }
  EXPECT_EQ(i, ours.size());
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace moravox
