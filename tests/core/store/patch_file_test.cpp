#include "store/patch_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "patch/seq.hpp"
#include "patch/synth_params.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class PatchFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("moravox-patchfile-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::string init_params() { return *write_synth_params_json(init_patch()); }

constexpr std::string_view kHeader = "# Moravox patch \xE2\x80\x94 do not edit the `params` line by hand.\n";

// ---- Writing ----------------------------------------------------------------------------

TEST(PatchFileText, WriterMatchesTheGoldenFiles) {
  const fs::path golden = fs::path(MORAVOX_TEST_DATA_DIR) / "core" / "patch_file";
  PatchFile soft = new_patch_file("Soft Keys", R"({"level":64.0,"patchName":"Soft Keys"})");
  soft.category = "Keys";
  EXPECT_EQ(write_text_patch(soft), slurp(golden / "soft_keys.moravox"));
  PatchFile minimal;
  minimal.name = "Init";
  minimal.origin = "";
  minimal.params = "{}";
  EXPECT_EQ(write_text_patch(minimal), slurp(golden / "minimal.moravox"));
  // Both read back as the records they came from.
  EXPECT_EQ(parse_patch_text(golden / "soft_keys.moravox"), soft);
  EXPECT_EQ(parse_patch_text(golden / "minimal.moravox"), minimal);
}

TEST(PatchFileText, EveryFieldInItsPlaceAndControlCharactersAsSpaces) {
  PatchFile p = new_patch_file(" Two\nLines\t", "{\"a\":\"x=y # z\"}");
  p.mood = "Dark\r";
  p.designer = "A\xC2\x85" "B\x7F";  // U+0085 and DEL
  p.bank = "Bank = 1 # first";
  p.slot = 0;
  p.categoryCode = 255;
  p.words = std::vector<std::uint16_t>{1, 500, 65535};
  EXPECT_EQ(write_text_patch(p), std::string(kHeader) +
                                     "format = moravox-patch\nversion = 1\nname =  Two Lines \nmood = Dark \n"
                                     "designer = A B \nauthor = Moravox\norigin = moravox\nbank = Bank = 1 # first\n"
                                     "slot = 0\ncategoryCode = 255\nparams = {\"a\":\"x=y # z\"}\n"
                                     "words = 1,500,65535\n");
  p.words = std::vector<std::uint16_t>{};
  EXPECT_TRUE(write_text_patch(p).ends_with("\nwords = \n"));
  EXPECT_EQ(single_line_text("\x01\x1F\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9"), "    \xC2\xA0\xC3\xA9");
}

// ---- Reading ----------------------------------------------------------------------------

TEST(PatchFileText, ReaderCases) {
  const std::string ok = "format = moravox-patch\nversion = 1\nparams = {}\n";
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  const Case cases[] = {
      {ok, ""},
      {"format = moravox-patch\nversion = +1\nparams = {}", ""},  // no final line break
      {"format = moravox-patch\nversion = 01\nparams = {}\n", ""},
      {"format = moravox-patch\nversion = 1.0\nparams = {}\n", "unsupported patch version 0"},
      {"format = moravox-patch\nversion = 2\nparams = {}\n", "unsupported patch version 2"},
      {"format = moravox-patch\nparams = {}\n", "unsupported patch version 0"},
      {"version = 1\nparams = {}\n", "not a Moravox patch (format: \"\")"},
      {"format = Moravox-Patch\nversion = 1\nparams = {}\n", "not a Moravox patch (format: \"Moravox-Patch\")"},
      {"format = a\"b\\c\td\re\x01\x7F\xC2\x85z\nversion = 1\nparams = {}\n",
       "not a Moravox patch (format: \"a\\\"b\\\\c\\td\\re\\u{1}\\u{7f}\\u{85}z\")"},
      {"format = moravox-patch\nversion = 1\nparams =   \n", "the patch has no parameter block"},
      {"format = moravox-patch\nversion = 1\n", "the patch has no parameter block"},
      {"format = moravox-patch\r\nversion = 1\r\nparams = {}\r\n", ""},
  };
  for (const Case& c : cases) {
    auto r = parse_patch_file_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(PatchFileText, FieldValuesAsRead) {
  auto read = [](std::string lines) {
    auto r = parse_patch_file_text("format = moravox-patch\r\nversion = 1\r\nparams = {}\r\n" + lines);
    EXPECT_TRUE(r.has_value()) << lines;
    return r.value_or(PatchFile{});
  };
  using Words = std::optional<std::vector<std::uint16_t>>;
  EXPECT_EQ(read("words = 1,500,65535").words, (Words{{1, 500, 65535}}));
  EXPECT_EQ(read("words =").words, (Words{std::vector<std::uint16_t>{}}));
  EXPECT_EQ(read("words = 1, 2").words, std::nullopt);
  EXPECT_EQ(read("words = 1,,2,").words, (Words{{1, 2}}));
  EXPECT_EQ(read("words = 1,65536").words, std::nullopt);
  EXPECT_EQ(read("words = +7").words, (Words{{7}}));
  EXPECT_EQ(read("slot = +12").slot, 12u);
  EXPECT_EQ(read("slot = -1").slot, std::nullopt);
  EXPECT_EQ(read("slot = 18446744073709551616").slot, std::nullopt);
  EXPECT_EQ(read("categoryCode = 256").categoryCode, std::nullopt);
  EXPECT_EQ(read("categoryCode = 9").categoryCode, 9u);

  const PatchFile p = read(
      "  # name = Comment\n"
      "Name = Capital\n"
      "no equals sign here\n"
      "name = \xE2\x80\x83 Lead  \xC2\xA0\n"  // Unicode white space trimmed
      "params = {\"patchName\":\"a=b\"}\r\n"
      "bank = first\nbank = second\n"
      "origin =\n");
  EXPECT_EQ(p.name, "Lead");
  EXPECT_EQ(p.params, "{\"patchName\":\"a=b\"}");
  EXPECT_EQ(p.bank, "second");
  EXPECT_EQ(p.origin, "");
  EXPECT_EQ(read("").origin, "moravox");  // the start value when the line is missing
  EXPECT_EQ(read("Name = Capital").name, "");
}

TEST_F(PatchFileTest, ReadingFilesFromOutside) {
  const fs::path fifo = dir_ / "x.moravox";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = parse_patch_text(fifo);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), fifo.string() + ": not a regular file");

  const fs::path folder = dir_ / "folder.moravox";
  fs::create_directories(folder);
  EXPECT_EQ(parse_patch_text(folder).error(), folder.string() + ": not a regular file");

  const fs::path big = dir_ / "big.moravox";
  {
    std::ofstream out(big, std::ios::binary);
    out << "format = moravox-patch\nversion = 1\nparams = {}\n";
  }
  fs::resize_file(big, kPatchFileCap);
  EXPECT_TRUE(parse_patch_text(big).has_value());  // exactly 16 MiB is allowed
  fs::resize_file(big, kPatchFileCap + 1);
  EXPECT_EQ(parse_patch_text(big).error(), big.string() + ": the file is larger than 16 MiB");

  const fs::path latin = dir_ / "latin1.moravox";
  spit(latin, "format = moravox-patch\nversion = 1\nname = Caf\xE9\nparams = {}\n");
  EXPECT_EQ(parse_patch_text(latin).error(), latin.string() + ": stream did not contain valid UTF-8");

  const fs::path missing = dir_ / "gone.moravox";
  EXPECT_EQ(parse_patch_text(missing).error(), missing.string() + ": No such file or directory (os error 2)");

  const fs::path bad = dir_ / "bad.moravox";
  spit(bad, "version = 1\nparams = {}\n");
  EXPECT_EQ(parse_patch_text(bad).error(), bad.string() + ": not a Moravox patch (format: \"\")");
}

// ---- Saving -----------------------------------------------------------------------------

TEST_F(PatchFileTest, SavingCompactsTheSequence) {
  const fs::path path = dir_ / "new" / "folder" / "p.moravox";
  auto stored_params = [&](const std::string& params) {
    EXPECT_TRUE(save_patch_file(path, new_patch_file("P", params)).has_value());
    return parse_patch_text(path).value_or(PatchFile{}).params;
  };
  const std::string defaults = stored_params(init_params());
  EXPECT_NE(defaults.find("\"seq\":{\"direction\":\"forward\",\"division\":10,\"enabled\":false,\"latch\":false,"
                          "\"midiTempo\":false,\"name\":\"\",\"origin\":\"\",\"swing\":50.0,\"tracks\":[]}"),
            std::string::npos)
      << defaults;

  SynthParams third = init_patch();
  third.seq.tracks[0].steps[2].note = 7.0f;
  const std::string one_note = stored_params(*write_synth_params_json(third));
  EXPECT_NE(one_note.find("\"tracks\":[{\"steps\":[{},{},{\"note\":7.0}]}]"), std::string::npos) << one_note;

  for (const std::string not_json : {"not json {", "[1,2]", "{\"seq\":{\"tracks\":7}}"})
    EXPECT_EQ(stored_params(not_json), not_json);

  // New folders and files follow the file-creation mask.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const ::mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u & ~mask);
}

TEST_F(PatchFileTest, SaveParseNormalizeGivesTheExpandedOriginal) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SynthParams p = init_patch();
    const std::string name = "Round " + std::to_string(round);
    for (int k = 0; k < 6; ++k) {
      SeqTrackDto& t = p.seq.tracks[random() % 8];
      SeqStepDto& s = t.steps[random() % 64];
      switch (random() % 5) {
        case 0: s.on = true; break;
        case 1: s.velocity = 0.7f; break;
        case 2: t.length = random() % 64; break;
        case 3: t.on = true; break;
        default: s.modValue = -0.25f; break;
      }
    }
    const std::string original = *write_synth_params_json(p);
    const fs::path path = dir_ / patch_file_name(name);
    ASSERT_TRUE(save_patch_file(path, new_patch_file(name, original)).has_value());
    auto loaded = parse_patch_text(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_LT(loaded->params.size(), original.size());
    const auto normalized = json::parse_json(normalize_patch_seq(loaded->params));
    const auto expected = json::parse_json(expand_patch_seq(original));
    ASSERT_TRUE(normalized && expected);
    EXPECT_TRUE(json::strict_equal(*normalized, *expected)) << round;
    EXPECT_EQ(json::record_of<SynthParams>().parse(normalize_patch_seq(loaded->params))->seq, p.seq);
  }
}

TEST_F(PatchFileTest, AFailingOverwriteLeavesTheOldFileAndALinkIsReplaced) {
  const fs::path path = dir_ / "keep.moravox";
  ASSERT_TRUE(save_patch_file(path, new_patch_file("Keep", "{}")).has_value());
  const std::string before = slurp(path);

  // Limit the size of files this process may write (honoured by root too) so that the
  // new, larger text cannot be written.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = save_patch_file(path, new_patch_file("Keep", std::string(4096, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), path.string() + ": File too large (os error 27)");
  EXPECT_EQ(slurp(path), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary left behind

  const fs::path elsewhere = dir_ / "elsewhere.txt";
  spit(elsewhere, "untouched");
  const fs::path link = dir_ / "link.moravox";
  fs::create_symlink(elsewhere, link);
  ASSERT_TRUE(save_patch_file(link, new_patch_file("Linked", "{}")).has_value());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(link));
  EXPECT_EQ(slurp(elsewhere), "untouched");
  EXPECT_EQ(parse_patch_text(link)->name, "Linked");

  spit(dir_ / "file", "x");
  EXPECT_EQ(save_patch_file(dir_ / "file" / "sub" / "p.moravox", new_patch_file("P", "{}")).error(),
            (dir_ / "file" / "sub").string() + ": Not a directory (os error 20)");
}

// An independent compaction in python over the full form our writer gives, written by
// python's own json module with sorted keys; it must give our stored text byte for byte.
constexpr const char* kPythonCompact = R"PY(
import json, struct, sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', float(x)))[0]

STEP = {"on": False, "note": 0.0, "velocity": f32(0.8), "gate": 60.0, "chance": 100.0,
        "ratchet": 1.0, "nudge": 0.0, "modValue": 0.0}
TRACK = {"on": False, "length": 16}

def same(a, b):
    return type(a) is type(b) and a == b

def drop_trailing_empty(items):
    while items and items[-1] == {}:
        items.pop()

def compact(seq):
    seq["swing"] = f32(seq["swing"])
    for t in seq["tracks"]:
        steps = t["steps"]
        for s in steps:
            for k in list(s):
                if k != "on":
                    s[k] = f32(s[k])
                if k in STEP and same(s[k], STEP[k]):
                    del s[k]
        drop_trailing_empty(steps)
        if not steps:
            del t["steps"]
        for k in list(t):
            if k in TRACK and same(t[k], TRACK[k]):
                del t[k]
    drop_trailing_empty(seq["tracks"])

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        params = json.loads(line)
        compact(params["seq"])
        text = json.dumps(params, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        sys.stdout.buffer.write(text.encode("utf-8") + b"\n")
)PY";

TEST_F(PatchFileTest, StoredTextAgreesWithPythonsJson) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  std::string originals, ours;
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    SynthParams p = init_patch();
    p.oscs[0].wtName = round % 2 ? "Über \"Lead\" \\ " + std::to_string(round) : "Plain";
    p.level = 0.3f + static_cast<float>(round);
    for (int k = 0; k < round; ++k) {
      SeqTrackDto& t = p.seq.tracks[random() % 8];
      SeqStepDto& s = t.steps[random() % 64];
      s.note = static_cast<float>(static_cast<int>(random() % 49) - 24);
      s.velocity = static_cast<float>(random() % 127 + 1) / 127.0f;
      s.on = random() % 2 == 0;
      t.length = random() % 2 ? 16 : 32;
    }
    p.seq.swing = 0.1f * static_cast<float>(round);
    const std::string text = *write_synth_params_json(p);
    originals += text + "\n";
    const fs::path path = dir_ / "p.moravox";
    ASSERT_TRUE(save_patch_file(path, new_patch_file("P", text)).has_value());
    ours += parse_patch_text(path)->params + "\n";
  }
  spit(dir_ / "compact.py", kPythonCompact);
  spit(dir_ / "patches.json", originals);
  const std::string command = "python3 '" + (dir_ / "compact.py").string() + "' '" + (dir_ / "patches.json").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) theirs.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(ours, theirs);
}

// ---- File names -------------------------------------------------------------------------

// FNV-1a written out again, as the rule reads, to check the digits in the table.
std::string fnv_suffix(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  char text[8];
  std::snprintf(text, sizeof text, "%06x", h % (1u << 24));
  return text;
}

TEST(PatchFileNames, FileNameTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bass-1", "Bass-1.moravox"},
      {"CON", "CON_.moravox"},
      {"Warm Pad", "Warm_Pad-24f39d.moravox"},
      {"  Bells  ", "Bells-dda151.moravox"},
      {"a.b", "a_b-8bf50c.moravox"},
      {"\xC3\x9C" "ber Lead", "_ber_Lead-d70297.moravox"},
      {"", "Untitled-1c9dc5.moravox"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(patch_file_name(name), file) << name;
    if (file.find('-') != std::string::npos && name != "Bass-1") {
      EXPECT_EQ(file.substr(file.size() - 14, 6), fnv_suffix(name)) << name;
    }
  }
  // Names that clean to the same stem still differ.
  EXPECT_NE(patch_file_name("a.b"), patch_file_name("a_b"));
  EXPECT_EQ(patch_file_name("lpt9"), "lpt9_.moravox");
}

TEST(PatchFileNames, CleanFileStem) {
  const std::pair<std::string, std::string> cases[] = {
      {"lpt1", "lpt1_"},   {"   ", "Untitled"},   {"", "Untitled"},        {"Com0", "Com0"},
      {"nul", "nul_"},     {"CON.txt", "CON_txt"}, {" a/b\\c ", "a_b_c"},  {"\xF0\x9F\x8E\xB9 Keys", "_ Keys"},
      {"\xFF" "x", "_x"},  {"COM10", "COM10"},      {"x_y", "x_y"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(clean_file_stem(name), stem) << name;
}

// ---- The path check ---------------------------------------------------------------------

TEST_F(PatchFileTest, PathCheck) {
  const fs::path root = dir_ / "patches";
  fs::create_directories(root / "Users");
  fs::create_directories(dir_ / "patches2");
  spit(root / "Users" / "a.moravox", "x");
  spit(root / ".moravox", "x");
  spit(root / "X.MORAVOX", "x");
  spit(dir_ / "patches2" / "b.moravox", "x");
  spit(dir_ / "outside.moravox", "x");
  fs::create_symlink(dir_ / "outside.moravox", root / "link.moravox");
  fs::create_symlink(root / "Users" / "a.moravox", dir_ / "in.moravox");

  const std::string inside = (root / "Users" / "a.moravox").string();
  EXPECT_EQ(read_patch_file(inside, root), fs::canonical(inside));
  EXPECT_EQ(read_patch_file((root / "Users" / ".." / "Users" / "a.moravox").string(), root), fs::canonical(inside));
  EXPECT_EQ(read_patch_file((dir_ / "in.moravox").string(), root), fs::canonical(inside));  // a link into the root

  struct Refused {
    std::string path;
    std::string error;
  };
  const std::string outside = " is outside the patch folder";
  const Refused cases[] = {
      {(root / ".moravox").string(), "not a patch file: " + (root / ".moravox").string()},
      {(root / "X.MORAVOX").string(), "not a patch file: " + (root / "X.MORAVOX").string()},
      {(root / "Users").string() + "/", "not a patch file: " + (root / "Users").string() + "/"},
      {"..", "not a patch file: .."},
      {(root / "link.moravox").string(), (root / "link.moravox").string() + outside},
      {(dir_ / "patches2" / "b.moravox").string(), (dir_ / "patches2" / "b.moravox").string() + outside},
      {(root / "gone.moravox").string(), (root / "gone.moravox").string() + ": No such file or directory (os error 2)"},
  };
  for (const Refused& c : cases) {
    auto r = read_patch_file(c.path, root);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(read_patch_file(inside, dir_ / "nowhere").error(),
            (dir_ / "nowhere").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace moravox
