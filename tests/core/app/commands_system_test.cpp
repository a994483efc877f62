// The desktop commands and the SoundFont folder commands, through the dispatcher.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/portal.hpp"
#include "command_harness.hpp"
#include "midi/midi_ports.hpp"
#include "sources/soundfont_folder.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::Outcome;

// Sets an environment variable for the scope and puts back what was there.
class EnvScope {
 public:
  // The constructor saves the current value and then overwrites it, so scopes on one variable can
  // nest: each puts back what it found, provided they end in reverse order, as locals and members
  // do.
  EnvScope(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold it afterwards. saved_ stays disengaged when the variable was not set, which differs
    // from set but empty.
    if (const char* v = std::getenv(name)) saved_ = v;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    // A variable that was absent has to be removed again: setting it to an empty string would
    // still leave it visible to getenv.
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Just the pointer is kept and the destructor uses it again, so the name must outlive the scope.
  // The callers here pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// Makes a new, uniquely named folder under /tmp. mkdtemp creates it and writes the unique part
// over the six X characters in place, hence the modifiable string.
fs::path make_temp_folder(const char* stem) {
  std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
  return fs::path(mkdtemp(tmpl.data()));
}

// Binary mode keeps control characters and line ends as they are on disk. A file that cannot be
// opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the text with its quotes and escapes, ready to be spliced into argument JSON or compared
// with a text answer. Without it, a path holding a quote or newline would break the JSON built
// around it.
std::string json_string(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

// Member order matters here: root comes first, data_env points the data folder inside it, and
// state is made after that, so it starts with the temporary folder in force. The destructor body
// runs before the members are destroyed, so the files go while state and pool still exist.
class SystemCommandsTest : public ::testing::Test {
 protected:
  fs::path root = make_temp_folder("moravox-syscmd");
  // Names the folder without creating it. Two tests rely on this when they check that a command
  // left no data folder behind.
  EnvScope data_env{"MORAVOX_DATA_DIR", (root / "data").string()};
  TaskPool pool{2};
  std::shared_ptr<AppState> state = make_app_state();

  ~SystemCommandsTest() override {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// A stand-in for xdg-open first on PATH: each run writes its argument count and arguments to
// a file of its own, so calls that run at once cannot mix their records.
TEST_F(SystemCommandsTest, OpenUrlHandsHttpLinksToXdgOpenAsOneArgumentAndRefusesOtherSchemes) {
  const fs::path bin = root / "bin";
  const fs::path calls = root / "calls";
  fs::create_directories(bin);
  fs::create_directories(calls);
  {
    // The inner block closes the stream before anything runs the script, so its text is complete
    // on disk. Within the script, $$ is the shell's process id, and the final mv gives a record
    // its real name once it is fully written.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
              "out=\"$FAKE_XDG_CALLS/call.$$\"\n"
              "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\"\n"
              "mv \"$out.part\" \"$out\"\n";
  }
  // A file made through ofstream has no execute permission, and without it the script could not be
  // started.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The old PATH stays at the end because the script itself needs to find mv; the fake wins by
  // coming first.
  EnvScope path_env("PATH", bin.string() + ":" + std::getenv("PATH"));
  EnvScope calls_env("FAKE_XDG_CALLS", calls.string());

  // Near misses of an accepted prefix: capitals in the scheme, a leading space, a single slash, no
  // scheme and an empty string. Each must be refused with the same text.
  for (const std::string url : {"HTTPS://example.org", "Http://example.org", "ftp://example.org/x", "mailto:a@b.c",
                                "file:///etc/passwd", "example.org", "", " https://example.org", "https:/x"}) {
    const Outcome out = call(pool, state, "open_url", R"({"url":)" + json_string(url) + "}");
    EXPECT_FALSE(out.resolved) << url;
    EXPECT_EQ(out.error(), "only http(s) links can be opened") << url;
  }
  const std::vector<std::string> accepted = {
      "http://", "https://example.org/a b c", "https://example.org/?q=\"it's\"", "http://x/;rm -rf /tmp/nothing;",
      "https://example.org/$(touch pwned)`id`|&>", "https://example.org/ü"};
  for (const std::string& url : accepted) {
    const Outcome out = call(pool, state, "open_url", R"({"url":)" + json_string(url) + "}");
    EXPECT_TRUE(out.resolved) << url;
    EXPECT_EQ(out.text, "null") << url;
  }

  // Collects the finished records, skipping those still under their .part name. The multiset drops
  // the order, since the runs may finish in any, but still counts a repeated record.
  const auto records = [&] {
    std::multiset<std::string> seen;
    for (const auto& entry : fs::directory_iterator(calls)) {
      if (entry.path().extension() != ".part") seen.insert(read_text(entry.path()));
    }
    return seen;
  };
  // The command's answer does not show that the script has finished, so the records are polled
  // every 20 ms for at most 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (records().size() < accepted.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a refused link would have started by now
  std::multiset<std::string> expected;
  for (const std::string& url : accepted) expected.insert("1\n" + url + "\n");
  EXPECT_EQ(records(), expected);
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(SystemCommandsTest, OpenUrlWithoutXdgOpenStillAnswersNull) {
  // PATH is replaced by one folder that does not exist, so no xdg-open can be found through it. A
  // failed start is not reported to the caller.
  EnvScope path_env("PATH", (root / "nowhere").string());
  const Outcome out = call(pool, state, "open_url", R"({"url":"https://example.org"})");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, "null");
}

TEST_F(SystemCommandsTest, PickersAnswerNullWithoutADialogService) {
  const fs::path file = root / "plain.txt";
  std::ofstream(file) << "x";
  // An absent, empty or valid start folder makes no difference here: having no dialog to show
  // counts as nothing chosen, not as an error.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"pick_ir_file", "{}"},
           {"pick_image_file", "{}"},
           {"pick_mor_file", "{}"},
           {"pick_folder", "{}"},
           {"pick_folder", R"({"start":""})"},
           {"pick_folder", R"({"start":)" + json_string(root.string()) + "}"}}) {
    const Outcome out = call(pool, state, command, args);
    EXPECT_TRUE(out.resolved) << command << args;
    EXPECT_EQ(out.text, "null") << command << args;
  }
}

// With a window's dialog function installed: what each picker asks for, and how the chosen
// path comes back.
TEST_F(SystemCommandsTest, PickersAskForTheirFilterAndStartFolderAndAnswerThePathAsText) {
  // Holds owned copies of what the request carried, because the request is just lent to the
  // function for the length of the call.
  struct Seen {
    DialogKind kind;
    std::string filter;
    std::vector<std::string> extensions;
    std::optional<fs::path> start;
  };
  // Shared pointers let the installed function and the test use the same two slots, and keep them
  // alive for as long as the function is held.
  auto seen = std::make_shared<std::optional<Seen>>();
  auto chosen = std::make_shared<std::optional<fs::path>>();
  set_dialog_function([seen, chosen](const DialogRequest& request) {
    Seen s{request.kind, "", {}, request.start_folder};
    if (request.filter) {
      s.filter = std::string(request.filter->name);
      for (const auto e : request.filter->extensions) s.extensions.emplace_back(e);
    }
    *seen = s;
    return *chosen;
  });
  // The dialog function is not tied to a state, so it would outlast this test. The destructor
  // clears it even when an ASSERT returns early; otherwise tests that expect null from the pickers
  // would get this path.
  struct Reset {
    ~Reset() { set_dialog_function({}); }
  } reset;

  const fs::path file = root / "plain.txt";
  std::ofstream(file) << "x";
  // The link leads to a folder and is expected back as the link's own path, not resolved to root.
  fs::create_directory_symlink(root, root / "link");
  struct Case {
    std::string command;
    std::string args;
    DialogKind kind;
    std::string filter;
    std::vector<std::string> extensions;
    std::optional<fs::path> start;
  };
  // A start is passed on when it names a folder, directly or through a link. A plain file, a
  // missing path and an empty string all become no start folder, without an error.
  const std::vector<Case> cases = {
      {"pick_ir_file", "{}", DialogKind::OpenFile, "Impulse response", {"wav", "WAV"}, std::nullopt},
      {"pick_image_file", "{}", DialogKind::OpenFile, "Pictures", {"png", "jpg", "jpeg", "webp", "bmp", "gif"},
       std::nullopt},
      {"pick_mor_file", "{}", DialogKind::OpenFile, "Moravox soundbank", {"mor"}, std::nullopt},
      {"pick_folder", R"({"start":)" + json_string(root.string()) + "}", DialogKind::ChooseFolder, "", {}, root},
      {"pick_folder", R"({"start":)" + json_string((root / "link").string()) + "}", DialogKind::ChooseFolder, "",
       {}, root / "link"},
      {"pick_folder", R"({"start":)" + json_string(file.string()) + "}", DialogKind::ChooseFolder, "", {},
       std::nullopt},
      {"pick_folder", R"({"start":)" + json_string((root / "missing").string()) + "}", DialogKind::ChooseFolder, "",
       {}, std::nullopt},
      {"pick_folder", R"({"start":""})", DialogKind::ChooseFolder, "", {}, std::nullopt},
  };
  *chosen = fs::path("/tmp/a \"b\"\xff.wav");
  // The chosen name holds quotes and the lone byte 0xFF, which is not valid UTF-8. It is expected
  // back as F4 8F B7 BF, the UTF-8 form of U+10FDFF.
  for (const Case& c : cases) {
    // Cleared each round, so a picker that opens no dialog is caught instead of passing on the
    // previous case's record.
    seen->reset();
    const Outcome out = call(pool, state, c.command, c.args);
    ASSERT_TRUE(seen->has_value()) << c.command << c.args;
    EXPECT_EQ((*seen)->kind, c.kind) << c.command;
    EXPECT_EQ((*seen)->filter, c.filter) << c.command;
    EXPECT_EQ((*seen)->extensions, c.extensions) << c.command;
    EXPECT_EQ((*seen)->start, c.start) << c.command << c.args;
    EXPECT_TRUE(out.resolved);
    // The byte that is not UTF-8 travels in the portable form the path arguments accept.
    EXPECT_EQ(out.text, json_string("/tmp/a \"b\"\xF4\x8F\xB7\xBF.wav")) << c.command;
  }
  *chosen = std::nullopt;  // cancelled
  EXPECT_EQ(call(pool, state, "pick_mor_file", "{}").text, "null");
}

TEST_F(SystemCommandsTest, SoundFontFolderStartsAtTheDataFolderDefaultAndCreatesNothing) {
  const Outcome out = call(pool, state, "soundfont_folder", "{}");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, json_string((root / "data" / "SoundFonts").string()));
  // Nothing in the fixture makes this folder, so finding it would mean that the query had created
  // it.
  EXPECT_FALSE(fs::exists(root / "data"));
}

// Every path reads back as written, whatever it holds: the settings file escapes it as a
// JSON string, so control characters no longer make the file unreadable.
TEST_F(SystemCommandsTest, SetFolderReadsBackTheSamePathAndCreatesTheFolder) {
  // The base folder does not exist at first, so the first call has to create more than one level,
  // as does the tail with a slash inside.
  const std::string base = (root / "fonts").string();
  for (const std::string tail : {"/plain", "/new\nline", "/tab\there", "/quote \"x\"", "/back\\slash\\",
                                 "/non-ASCII é ☃ 𝄞", "/ctrl\x01\x1f\x7f", "/slash/and\r\b\f"}) {
    const std::string path = base + tail;
    const Outcome set = call(pool, state, "soundfont_set_folder", R"({"path":)" + json_string(path) + "}");
    EXPECT_TRUE(set.resolved) << set.text;
    EXPECT_EQ(set.text, json_string(path));
    // Asks the resolver directly as well as through the command, so both must agree on the folder
    // just stored. Each round replaces the setting of the round before.
    EXPECT_EQ(resolve_soundfont_folder(), fs::path(path));
    EXPECT_EQ(call(pool, state, "soundfont_folder", "{}").text, json_string(path));
    EXPECT_TRUE(fs::is_directory(path)) << path;
    EXPECT_TRUE(json::parse_json(read_text(root / "data" / "soundfonts.json")).has_value()) << path;
  }
}

TEST_F(SystemCommandsTest, SetFolderThatCannotWriteNamesTheSettingsFileAndKeepsTheOldFolder) {
  // An ordinary file stands where a folder is needed, so creating anything below it fails with
  // ENOTDIR, which is 20 on Linux.
  const fs::path blocker = root / "blocker";
  std::ofstream(blocker) << "a file where the data folder should be";
  // Changes the data folder after state was made. The answers below follow the new value, so the
  // commands look it up when called.
  EnvScope data_env2("MORAVOX_DATA_DIR", (blocker / "data").string());
  const Outcome out = call(pool, state, "soundfont_set_folder", R"({"path":"/somewhere"})");
  EXPECT_FALSE(out.resolved);
  EXPECT_EQ(out.error(), (blocker / "data" / "soundfonts.json").string() + ": Not a directory (os error 20)");
  // Nothing was stored, so the answer is the default below the current data folder.
  EXPECT_EQ(call(pool, state, "soundfont_folder", "{}").text, json_string((blocker / "data" / "SoundFonts").string()));
  // The requested folder must not be created when the setting could not be saved.
  EXPECT_FALSE(fs::exists("/somewhere"));
}

TEST_F(SystemCommandsTest, DefaultExportDirIsPatchesExportsInTheDataFolderNotCreated) {
  const Outcome out = call(pool, state, "default_export_dir", "{}");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, json_string((root / "data" / "patches" / "exports").string()));
  EXPECT_FALSE(fs::exists(root / "data"));
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// The port commands read and write only what the MIDI thread shares: the last scan's names and
// the wanted port. Setting a port (the empty name included) answers null and leaves the list
// as the last scan left it.
TEST(MidiPortCommands, ListTheLastScanAndStoreTheWantedPort) {
  TaskPool pool;
  auto state = make_app_state();
  ASSERT_TRUE(state->midi_ports);
  EXPECT_EQ(test::call(pool, state, "list_midi_inputs", "{}").text, "[]");
  // The lock lasts for this if statement alone, so it is released before the next command needs
  // the list.
  if (auto ports = state->midi_ports->lock()) (**ports).inputs = {"Keys:0 20:0", "Pads \"B\" 24:0"};
  EXPECT_EQ(test::call(pool, state, "list_midi_inputs", "{}").text, R"(["Keys:0 20:0","Pads \"B\" 24:0"])");
  for (const std::string name : {"Pads \"B\" 24:0", ""}) {
    const test::Outcome out = test::call(pool, state, "set_midi_input", json::write_json(json::Json{{"name", name}}));
    EXPECT_TRUE(out.resolved);
    EXPECT_EQ(out.text, "null");
    // The empty name is stored as an engaged optional holding "", which differs from no port
    // having been asked for.
    EXPECT_EQ(**state->midi_wanted->lock(), std::optional<std::string>(name));
  }
  EXPECT_EQ(test::call(pool, state, "list_midi_inputs", "{}").text, R"(["Keys:0 20:0","Pads \"B\" 24:0"])");
}

}  // namespace
}  // namespace moravox
