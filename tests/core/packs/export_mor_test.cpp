/*
 * Builds patch files in a test's data folder, exports them into packs and checks the packs, the
 * error texts and the files left on disk. Most tests save patches with patch(), shape an
 * ExportRequest, then either stop at prepare(), which returns the gathered contents and the
 * password, or go on to run(), which writes the pack that read_pack then opens. Expected errors
 * are compared as whole texts almost everywhere, so rewording a message breaks a test here. The
 * last test goes through the command dispatcher instead and takes a pack through export,
 * inspection and import.
 */
#include "packs/export_mor.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <csignal>
#include <thread>

#include "app/app_state.hpp"
#include "app/command_harness.hpp"
#include "app/commands.hpp"
#include "app/task.hpp"
#include "json/json_read.hpp"
#include "pack_test_support.hpp"
#include "packs/bank_installer.hpp"
#include "packs/export_collection.hpp"
#include "packs/pack_reader.hpp"
#include "packs/pack_writer.hpp"
#include "patch/synth_params.hpp"
#include "store/library_fixture.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"
#include "util/base64.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using json::Json;

// Reaches the code in two ways: as an argument from prepare() and run(), and through the
// environment in the dispatcher test. User exports are given it too, which lets the tests show
// that only a factory export uses it.
constexpr std::string_view kPassphrase = "MVX-0123456789ab-@moravox-2026-!synth";
// A 1x1 PNG picture.
constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The salt and nonce bytes of a test export, so that two exports of one bank are equal.
std::expected<void, int> fixed_random(std::span<unsigned char> out) {
  // The cast wraps at 256: byte 0 is 1, byte 1 is 8, byte 36 is 253 and byte 37 is 260 - 256 = 4.
  // The sequence depends on the position alone, so each call fills equal bytes.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7 + 1);
  return {};
}

// Tests fill this by position, so the field order matters: {"Loose", "Own"} sets name and
// category, while {"Same", "Pads", "", "First"} passes an empty bank to reach the mood. A new
// field belongs at the end, with a default.
struct PatchFixture {
  std::string name;
  std::string category = "Cat";
  // With an empty bank the category field is what a patch exported by path carries; a bank such as
  // "Users/Drift/Pads" overrides it.
  std::string bank = "";
  std::string mood = "Calm";
  std::string params = R"({"level":70})";
};

class ExportMorTest : public test::DataFolderTest {
 protected:
  // The base class goes first because the paths below are built from its data_. GoogleTest makes a
  // new fixture object for each test, so this runs before every one of them.
  void SetUp() override {
    DataFolderTest::SetUp();
    factory_ = data_ / "patches" / "factory";
    // Only the path is set. The folder is left unmade so that failing exports can be checked for
    // creating nothing and a successful one for creating it.
    exports_ = data_ / "patches" / "exports";
    fs::create_directories(factory_);
    fs::create_directories(users_);
  }

  // Saves one patch and returns its path, so that a caller can chain .string() into a request.
  // Callers name sub-folders that do not exist yet and rely on the save to make them.
  fs::path patch(const fs::path& path, const PatchFixture& layout) {
    PatchFile file = new_patch_file(layout.name, layout.params);
    file.category = layout.category;
    file.bank = layout.bank;
    file.mood = layout.mood;
    // The same for every patch; the comparison of a whole PackPatch in the ordering test expects
    // this value.
    file.designer = "Dee";
    auto saved = save_patch_file(path, file);
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and does not
    // compile in a function that returns a path.
    EXPECT_TRUE(saved) << saved.error();
    return path;
  }

  ExportFolders folders() const { return {factory_, users_, exports_}; }

  // The default password lets tests about other things get past the password check. Passing
  // std::nullopt means no password was given, which is a separate case from a blank one. Kind,
  // category, cover and destination stay as ExportRequest sets them until a test changes them.
  static ExportRequest request(std::vector<std::string> paths, std::optional<std::string> password = "pw") {
    ExportRequest r;
    r.name = "Bank";
    r.paths = std::move(paths);
    r.password = std::move(password);
    return r;
  }

  // Gathers and checks without writing a pack. The passphrase is configured by default, so a test
  // has to pass another state to see its errors.
  std::expected<PreparedExport, std::string> prepare(const ExportRequest& r,
                                                     const FactoryPassphrase& passphrase = std::string(kPassphrase)) {
    return prepare_export(r, folders(), passphrase);
  }

  // Goes all the way to the file and returns its path. The fixed salt and nonce leave the request
  // and the patches as the only inputs that vary.
  std::expected<fs::path, std::string> run(const ExportRequest& r) {
    return export_mor(r, folders(), std::string(kPassphrase), &fixed_random);
  }

  // Keeps order and duplicates, so comparing the result checks the order of the patches as well as
  // their number.
  static std::vector<std::string> names_of(const std::vector<PackPatch>& patches) {
    std::vector<std::string> out;
    for (const PackPatch& p : patches) out.push_back(p.name);
    return out;
  }

  fs::path factory_, exports_;
};

TEST_F(ExportMorTest, GatheringFailuresComeFirstAndNameTheirCause) {
  // No patch file lies loose in either root, so a category naming no folder finds nothing.
  const std::string a = patch(users_ / "Mine" / "a.moravox", {"A"}).string();
  const fs::path outside1 = patch(base_ / "out1.moravox", {"O1"});
  const fs::path outside2 = patch(base_ / "out2.moravox", {"O2"});
  const fs::path damaged = users_ / "Bad" / "damaged.moravox";
  test::write_text(damaged, "format = moravox-patch\nversion = 1\nname = D\n");  // no params line
  // The expected text is taken from the parser itself: an export must pass that message on
  // unchanged, whatever its wording.
  const std::string damaged_text = parse_patch_text(damaged).error();
  ASSERT_FALSE(damaged_text.empty());
  test::write_text(users_ / "Empty" / "notes.txt", "no patch here");

  ExportRequest none = request({});
  ExportRequest unmatched = request({});
  unmatched.category = "Nothing";
  // Two faults at once, two paths outside the roots and no password. The expected error names the
  // first path, which shows that gathering stops at the first bad path and runs before the
  // password is looked at.
  ExportRequest outside = request({a, outside1.string(), outside2.string()}, std::nullopt);
  // The damaged file comes with a good one: a single unreadable path fails the whole export
  // instead of being left out.
  ExportRequest bad_file = request({damaged.string(), a});
  ExportRequest not_patch = request({(users_ / "Empty" / "notes.txt").string()});
  ExportRequest blank = request({a}, "  \t ");
  ExportRequest no_password = request({a}, std::nullopt);
  // More patches than an import installs: such a pack could never be opened again.
  ExportRequest too_many = request(std::vector<std::string>(kMaxInstalledPatches + 1, a));
  // The password is absent here as well, yet the expected errors speak only of the passphrase,
  // since a factory export does not ask for a password.
  ExportRequest factory = request({a}, std::nullopt);
  factory.kind = "factory";

  // The passphrase has three states: a text, an empty optional when nothing is configured, and an
  // error when the setting is malformed. The error's own text is what the export reports.
  const struct {
    const char* what;
    ExportRequest r;
    FactoryPassphrase passphrase;
    std::string error;
  } cases[] = {
      {"empty paths, no category", none, std::string(kPassphrase), "nothing selected to export"},
      {"a category that gathers nothing", unmatched, std::string(kPassphrase), "nothing selected to export"},
      {"outside both roots, before the password", outside, std::string(kPassphrase),
       outside1.string() + " is outside the patch folder"},
      {"a damaged patch file", bad_file, std::string(kPassphrase), damaged_text},
      {"not a patch file", not_patch, std::string(kPassphrase),
       "not a patch file: " + (users_ / "Empty" / "notes.txt").string()},
      {"more patches than an import takes", too_many, std::string(kPassphrase),
       "the bank holds too many patches (at most 100000)"},
      {"a password of spaces", blank, std::string(kPassphrase), "a password is required to export a soundbank"},
      {"no password", no_password, std::string(kPassphrase), "a password is required to export a soundbank"},
      {"factory without the setting", factory, std::optional<std::string>(),
       "the factory pack passphrase is not configured (MORAVOX_FACTORY_PACK_PASSPHRASE)"},
      {"factory with a malformed setting", factory, std::unexpected(std::string(kFactoryPassphraseMalformed)),
       std::string(kFactoryPassphraseMalformed)},
  };
  for (const auto& c : cases) {
    const auto prepared = prepare(c.r, c.passphrase);
    EXPECT_EQ(test::error_of(prepared), c.error) << c.what;
    // The whole command fails the same way and writes nothing.
    const auto written = export_mor(c.r, folders(), c.passphrase, &fixed_random);
    EXPECT_EQ(test::error_of(written), c.error) << c.what;
    // No case in the table succeeds, so the folder must still be missing after each round; a
    // single stray write would also fail the rounds after it.
    EXPECT_FALSE(fs::exists(exports_)) << c.what;
  }
}

TEST_F(ExportMorTest, TheKindArgumentAloneDecidesOwnerKindAndPassword) {
  // One patch of each tree: both roots are tried for every path, whatever the kind.
  const std::string f = patch(factory_ / "Keys" / "f.moravox", {"F"}).string();
  const std::string u = patch(users_ / "Mine" / "u.moravox", {"U"}).string();
  // The kind is matched without regard to case but is not trimmed: "FaCtOrY" makes a factory pack,
  // while "factory " with a trailing space makes a user pack, as do an unknown word, an empty text
  // and no kind.
  const struct {
    std::optional<std::string> kind;
    bool factory;
  } cases[] = {{std::nullopt, false}, {"factory", true},  {"FACTORY", true}, {"FaCtOrY", true},
               {"factory ", false},   {" factory", false}, {"user", false},  {"", false}};
  for (const auto& c : cases) {
    // The spaces around the password are there to show that a user's password is kept exactly as
    // typed, although one made only of blanks is refused.
    ExportRequest r = request({f, u}, " typed pw ");
    r.kind = c.kind;
    const auto prepared = prepare(r);
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string label = c.kind.value_or("<null>");
    EXPECT_EQ(names_of(prepared->contents.patches), (std::vector<std::string>{"F", "U"})) << label;
    EXPECT_EQ(prepared->contents.owner, c.factory ? "Factory" : "Users") << label;
    EXPECT_EQ(prepared->contents.kind, c.factory ? PackKind::Factory : PackKind::User) << label;
    // The factory passphrase replaces the argument; a user's password goes on untrimmed.
    EXPECT_EQ(prepared->password, c.factory ? std::string(kPassphrase) : " typed pw ") << label;
  }
  // A factory export needs no password argument at all.
  ExportRequest r = request({u}, std::nullopt);
  r.kind = "Factory";
  EXPECT_TRUE(prepare(r));
}

TEST_F(ExportMorTest, ImportedBanksGoBackOutUnderTheirCategoryPath) {
  // A bank of the form Users/name/rest gives rest as the category: "Users/Drift/Pads/Warm" becomes
  // "Pads/Warm". The patch's own category, "Own", is used when there is no rest ("Users/My
  // Patches"), when it is blank ("Users/Drift/   "), or when the first part is not exactly
  // "Users". Spaces inside a usable rest survive.
  const struct {
    std::string bank;
    std::string category;
  } cases[] = {
      {"Users/Drift/Pads/Warm", "Pads/Warm"},
      {"Users/Drift/Pads", "Pads"},
      {"Users/Drift/ Pads/ Warm", " Pads/ Warm"},  // untrimmed
      {"Users/My Patches", "Own"},
      {"Users/Drift/", "Own"},
      {"Users/Drift/   ", "Own"},
      {"users/Drift/Pads", "Own"},
      {"Factory/Drift/Pads", "Own"},
      {"", "Own"},
  };
  std::vector<std::string> paths;
  // Every file has the same folder and category and differs only in its bank. Paths are exported
  // in the order given, so patch i of the result belongs to case i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "P" + std::to_string(i);
    paths.push_back(patch(users_ / "Drift" / (name + ".moravox"), {name, "Own", cases[i].bank}).string());
  }
  const auto prepared = prepare(request(paths));
  ASSERT_TRUE(prepared) << prepared.error();
  // Stops the test on a wrong count, because the loop below indexes the patches by case number.
  ASSERT_EQ(prepared->contents.patches.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(prepared->contents.patches[i].category, cases[i].category) << cases[i].bank;
}

TEST_F(ExportMorTest, PathsKeepTheirOrderAndTheContentsTheirArguments) {
  const std::string a = patch(users_ / "a.moravox", {"Alpha", "Keys", "", "Dark", R"({"level":10})"}).string();
  const std::string b = patch(users_ / "Sub" / "b.moravox", {"Beta"}).string();
  // A path given through another spelling still reaches the same file.
  const std::string b_again = (users_ / "Sub" / ".." / "Sub" / "b.moravox").string();
  // The same file is asked for twice, and the names below expect "Beta" twice: explicit paths are
  // neither sorted nor reduced to distinct files.
  ExportRequest r = request({b, a, b_again});
  r.description = "About";
  r.author = "Ann";
  r.legal = "Terms";
  auto prepared = prepare(r);
  ASSERT_TRUE(prepared) << prepared.error();
  const PackContents& c = prepared->contents;
  EXPECT_EQ(names_of(c.patches), (std::vector<std::string>{"Beta", "Alpha", "Beta"}));
  EXPECT_EQ(c.patches[1], (PackPatch{"Alpha", "Keys", "Dark", "Dee", R"({"level":10})"}));
  EXPECT_EQ(c.name, "Bank");
  EXPECT_EQ(c.description, "About");
  EXPECT_EQ(c.author, "Ann");
  EXPECT_EQ(c.legal, "Terms");
  EXPECT_EQ(c.cover, std::nullopt);

  // A request without the optional texts: description and author become empty strings, while legal
  // stays absent rather than empty.
  prepared = prepare(request({a}));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->contents.description, "");
  EXPECT_EQ(prepared->contents.author, "");
  EXPECT_EQ(prepared->contents.legal, std::nullopt);
}

TEST_F(ExportMorTest, CoversLoseOnlyTheJpegAndPngDataUrlPrefixes) {
  // JPEG prefixes are removed first, as many as there are, then PNG prefixes. The order shows in
  // the mixed cases: JPEG, PNG, PNG loses all three, but PNG then JPEG keeps the JPEG one, because
  // the JPEG step has already passed when the PNG prefix goes. Nothing is trimmed, so a leading
  // space protects a prefix.
  const struct {
    std::string cover;
    std::string kept;
  } cases[] = {
      {"data:image/png;base64,XYZ", "XYZ"},
      {"data:image/jpeg;base64,XYZ", "XYZ"},
      {"data:image/jpeg;base64,data:image/jpeg;base64,XYZ", "XYZ"},
      {"data:image/jpeg;base64,data:image/png;base64,data:image/png;base64,XYZ", "XYZ"},
      {"data:image/png;base64,data:image/jpeg;base64,XYZ", "data:image/jpeg;base64,XYZ"},
      {"data:image/gif;base64,XYZ", "data:image/gif;base64,XYZ"},
      {" data:image/png;base64,XYZ", " data:image/png;base64,XYZ"},
      {"XYZ ", "XYZ "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_cover_data_url(c.cover), c.kept) << c.cover;

  const std::string a = patch(users_ / "a.moravox", {"A"}).string();
  ExportRequest r = request({a});
  r.cover = "data:image/png;base64," + std::string(kPngBase64);
  const auto written = run(r);
  ASSERT_TRUE(written) << written.error();
  const auto read = read_pack(test::read_bytes(*written), "pw", std::nullopt);
  ASSERT_TRUE(read) << read.error();
  // The pack holds the bare base64 text; the data URL prefix is gone before writing.
  EXPECT_EQ(read->cover, std::string(kPngBase64));

  // A GIF prefix is not removed, so what remains is not plain base64 and the export fails although
  // the picture after it is the same.
  r.cover = "data:image/gif;base64," + std::string(kPngBase64);
  EXPECT_EQ(test::error_of(run(r)), "the cover picture is not readable");
}

TEST_F(ExportMorTest, ACategoryGathersLooseFilesAndItsFolderSortedByName) {
  patch(users_ / "loose.moravox", {"Loose", "Own"});
  patch(users_ / "pads" / "a.moravox", {"b-a", "Pads"});
  patch(users_ / "pads" / "Warm" / "b.moravox", {"B", "Pads"});
  patch(users_ / "pads" / "Warm" / "Deep" / "c.moravox", {"Z", "Pads"});
  patch(users_ / "pads" / "s1.moravox", {"Same", "Pads", "", "First"});
  patch(users_ / "pads" / "s2.moravox", {"Same", "Pads", "", "Second"});
  patch(users_ / "pads" / "upper.MORAVOX", {"Upper"});  // the extension's case counts
  test::write_text(users_ / "pads" / "notes.txt", "not a patch");
  // A damaged file met while walking a category is passed over, unlike a damaged file named by
  // path, which fails the export.
  test::write_text(users_ / "pads" / "broken.moravox", "format = moravox-patch\nversion = 1\nname = Broken\n");
  patch(users_ / "Other" / "x.moravox", {"Other"});
  patch(users_ / "pads " / "y.moravox", {"Spaced"});
  // A link back up to the category folder: walked like a folder, and the loop ends.
  fs::create_directory_symlink(users_ / "pads", users_ / "pads" / "Warm" / "again");
  // A link to a folder elsewhere is walked like the folder itself.
  patch(base_ / "elsewhere" / "e.moravox", {"E", "Pads"});
  fs::create_directory_symlink(base_ / "elsewhere", users_ / "pads" / "Linked");

  // The folder is found without regard to case, so "PADS" walks "pads", but a trailing space
  // counts and leads to the separate folder "pads ". Files lying directly in the root join every
  // category, hence "Loose" even for "Nope". Names sort by byte, which puts "Z" before "b-a".
  const struct {
    std::string category;
    std::vector<std::string> names;
  } cases[] = {
      {"PADS", {"B", "E", "Loose", "Same", "Same", "Z", "b-a"}},
      {"pads", {"B", "E", "Loose", "Same", "Same", "Z", "b-a"}},
      {"pads ", {"Loose", "Spaced"}},
      {"Nope", {"Loose"}},
  };
  for (const auto& c : cases) {
    ExportRequest r = request({});
    r.category = c.category;
    const auto prepared = prepare(r);
    ASSERT_TRUE(prepared) << c.category << ": " << prepared.error();
    EXPECT_EQ(names_of(prepared->contents.patches), c.names) << c.category;
  }

  ExportRequest r = request({});
  r.category = "Pads";
  const auto prepared = prepare(r);
  ASSERT_TRUE(prepared);
  std::map<std::string, std::string> categories;
  // The mood is part of the key because two patches are called "Same"; with the name alone one
  // would overwrite the other.
  for (const PackPatch& p : prepared->contents.patches) categories[p.name + "/" + p.mood] = p.category;
  // A patch in a sub-folder takes its path below the category folder: pads/Warm/Deep/c.moravox
  // gives "Warm/Deep", although the file itself says "Pads". The loose file keeps its own "Own",
  // and a linked folder counts under the name of the link.
  EXPECT_EQ(categories, (std::map<std::string, std::string>{{"Loose/Calm", "Own"},
                                                             {"b-a/Calm", "Pads"},
                                                             {"B/Calm", "Warm"},
                                                             {"Z/Calm", "Warm/Deep"},
                                                             {"E/Calm", "Linked"},
                                                             {"Same/First", "Pads"},
                                                             {"Same/Second", "Pads"}}));
  // Equal names keep the order the walk met them in.
  std::vector<PackPatch> walked;
  // The order in which a folder lists its files is not specified, so the expected order of the two
  // "Same" patches is read from a walk of the same tree instead of being written down. Matching it
  // requires a sort that is stable for equal names.
  ASSERT_TRUE(collect_category_patches(users_, std::string("Pads"), "", walked));
  std::vector<std::string> walk_moods, sorted_moods;
  for (const PackPatch& p : walked)
    if (p.name == "Same") walk_moods.push_back(p.mood);
  for (const PackPatch& p : prepared->contents.patches)
    if (p.name == "Same") sorted_moods.push_back(p.mood);
  EXPECT_EQ(sorted_moods, walk_moods);

  // A factory export walks the factory tree.
  patch(factory_ / "Pads" / "f.moravox", {"Factory Pad"});
  // The request still asks for "Pads". None of the user patches of that category may appear now,
  // not even the loose one.
  r.kind = "factory";
  const auto factory = prepare(r);
  ASSERT_TRUE(factory) << factory.error();
  EXPECT_EQ(names_of(factory->contents.patches), (std::vector<std::string>{"Factory Pad"}));
}

TEST_F(ExportMorTest, ACategoryWithASubFolderThatCannotBeListedFails) {
  patch(users_ / "Pads" / "a.moravox", {"A"});
  // Two levels below the category, so the failure has to travel up from a nested folder. Its patch
  // is saved before the permissions are taken away.
  const fs::path locked = users_ / "Pads" / "Warm" / "Locked";
  patch(locked / "b.moravox", {"B"});
  ::chmod(locked.c_str(), 0);
  ExportRequest r = request({});
  r.category = "Pads";
  // Starts as an error so that the comparison at the end fails if the thread never stores a
  // result.
  std::expected<PreparedExport, std::string> prepared = std::unexpected(std::string("not run"));
  // Root may list any folder; a thread whose file-system user is nobody may not.
  std::thread([&] {
    // On Linux this call affects only the calling thread, and leaving user 0 also drops root's
    // right to bypass file permissions. Doing it in a short-lived thread leaves the test's own
    // thread as it was, with nothing to restore.
    if (::geteuid() == 0) ::setfsuid(65534);
    prepared = prepare(r);
  }).join();
  ::chmod(locked.c_str(), 0755);
  // The permissions are back by now, so the folder can be listed and removed again even if this
  // check fails. A folder that cannot be listed fails the export, whereas a damaged file would
  // only be skipped.
  EXPECT_EQ(test::error_of(prepared), locked.string() + ": " + system_error_text(EACCES));
}

TEST_F(ExportMorTest, DestinationsResolveToOneFile) {
  const fs::path out = base_ / "out";
  // A folder whose name ends in .mor: an existing folder is treated as a folder, whatever its
  // extension.
  fs::create_directories(out / "y.mor");
  fs::create_directory_symlink(out / "y.mor", out / "link.mor");
  test::write_text(out / "old.mor", "an older pack");
  // A blank destination means the default folder. Others are trimmed and must be full paths. One
  // ending in .mor, in any case, is the file itself unless a folder stands there, a slash follows,
  // or the name is nothing but ".mor"; those and all other paths are folders that receive the
  // bank's name plus .mor. In that name "/" and ":" turn into "_", and " .." leaves nothing
  // usable, giving "Untitled".
  const struct {
    std::optional<std::string> destination;
    std::string name;
    std::string path;  // or the error
  } cases[] = {
      {std::nullopt, "Bank", (exports_ / "Bank.mor").string()},
      {"", "Bank", (exports_ / "Bank.mor").string()},
      {"  \t", "Bank", (exports_ / "Bank.mor").string()},
      {std::nullopt, "My/Bank: 2", (exports_ / "My_Bank_ 2.mor").string()},
      {std::nullopt, " ..", (exports_ / "Untitled.mor").string()},
      {"exports", "Bank", "choose a full folder path for the export: exports"},
      {"  exports/x.mor ", "Bank", "choose a full folder path for the export: exports/x.mor"},
      {(out / "x.MOR").string(), "Bank", (out / "x.MOR").string()},
      {" " + (out / "new" / "z.mor").string() + " ", "Bank", (out / "new" / "z.mor").string()},
      {(out / "old.mor").string(), "Bank", (out / "old.mor").string()},
      {(out / "y.mor").string(), "Bank", (out / "y.mor" / "Bank.mor").string()},
      {(out / "link.mor").string(), "Bank", (out / "link.mor" / "Bank.mor").string()},
      {(out / "x.mor").string() + "/", "Bank", (out / "x.mor" / "Bank.mor").string()},
      {(out / ".mor").string(), "Bank", (out / ".mor" / "Bank.mor").string()},
      {(out / "x.moro").string(), "Bank", (out / "x.moro" / "Bank.mor").string()},
      {out.string(), "Bank", (out / "Bank.mor").string()},
  };
  for (const auto& c : cases) {
    const auto path = export_destination(c.destination, c.name, exports_);
    // Path and error share one column of the table, so whichever came back is compared as text.
    EXPECT_EQ(path ? path->string() : path.error(), c.path) << c.destination.value_or("<null>");
  }
  EXPECT_FALSE(fs::exists(exports_)) << "resolving creates nothing";
}

TEST_F(ExportMorTest, WritingCreatesTheFolderAndReplacesAnOlderPackWhole) {
  const std::string a = patch(users_ / "a.moravox", {"A"}).string();
  const std::string b = patch(users_ / "b.moravox", {"B"}).string();
  // Into the default folder, made on the way.
  auto written = run(request({a}));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, exports_ / "Bank.mor");
  auto read = read_pack(test::read_bytes(*written), "pw", std::nullopt);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(names_of(read->patches), (std::vector<std::string>{"A"}));
  EXPECT_EQ(read->owner, "Users");

  // A second export replaces the first.
  written = run(request({a, b}));
  ASSERT_TRUE(written) << written.error();
  read = read_pack(test::read_bytes(*written), "pw", std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(names_of(read->patches), (std::vector<std::string>{"A", "B"}));
  // Kept to compare with the file after the failed write below; its size also sets the limit for
  // that write.
  const std::string older = test::read_bytes(*written);

  // A write that fails half-way (a file-size limit, as a full disk would) leaves the older
  // pack byte for byte and no temporary file.
  ExportRequest bigger = request({a, b});
  // Makes the new pack outgrow the older one by more than the 100 bytes of room allowed below, so
  // that the write starts and then hits the limit.
  bigger.description = std::string(4000, 'd');
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the file-size limit raises this signal, which ends the process by default. While it is
  // ignored, the write returns EFBIG instead, and that is the error expected below.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as copied from saved, so the old value
  // can be set again without privileges.
  small.rlim_cur = older.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failed = run(bigger);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit holds for the whole process, so it and the handler are put back before any check
  // runs.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(test::error_of(failed), (exports_ / "Bank.mor").string() + ": " + system_error_text(EFBIG));
  EXPECT_EQ(test::read_bytes(exports_ / "Bank.mor"), older);
  // One entry means the older pack alone: a left-over temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(exports_), fs::directory_iterator()), 1);

  // A link at the output path is replaced by the file; what it pointed to stays.
  test::write_text(base_ / "target.txt", "keep me");
  fs::create_symlink(base_ / "target.txt", base_ / "Linked.mor");
  ExportRequest linked = request({a});
  linked.destination = (base_ / "Linked.mor").string();
  written = run(linked);
  ASSERT_TRUE(written) << written.error();
  // The link itself must be gone. Had the export written through it, target.txt would hold the
  // pack and the next check would fail.
  EXPECT_FALSE(fs::is_symlink(base_ / "Linked.mor"));
  EXPECT_EQ(test::read_bytes(base_ / "target.txt"), "keep me");
  EXPECT_TRUE(read_pack(test::read_bytes(base_ / "Linked.mor"), "pw", std::nullopt));

  // A folder that cannot be made: a file stands where it would go.
  test::write_text(base_ / "plain", "a file");
  ExportRequest blocked = request({a});
  // The path does not end in .mor, so it is taken as a folder to create. Only the start of the
  // message is compared, leaving the system's reason open.
  blocked.destination = (base_ / "plain" / "sub").string();
  const auto refused = run(blocked);
  EXPECT_TRUE(test::error_of(refused).starts_with((base_ / "plain" / "sub").string() + ": ")) << refused.error();
  EXPECT_EQ(test::read_bytes(base_ / "plain"), "a file");
}

TEST_F(ExportMorTest, RoundTripThroughTheDispatcher) {
  SynthParams params = init_patch();
  // Differs from the initial patch, so parameters that fell back to their defaults on the way
  // would be noticed.
  params.level = 42.0f;
  const std::string rich = params_to_json_text(params);
  patch(users_ / "Mine" / "one.moravox", {"One", "Pads", "", "Warm", rich});
  // The bank outranks the category here: this patch must come back under "Keys/Soft", not "Keys".
  patch(users_ / "Mine" / "Sub" / "two.moravox", {"Two", "Keys", "Users/Old/Keys/Soft", "", R"({"level":3})"});
  patch(factory_ / "Leads" / "three.moravox", {"Three", "Leads", "", "Bright", "{}"});
  const std::vector<fs::path> originals = {users_ / "Mine" / "one.moravox", users_ / "Mine" / "Sub" / "two.moravox",
                                           factory_ / "Leads" / "three.moravox"};

  // A cover of a real picture's size: far longer than any path argument may be.
  const std::string cover =
      base64_encode(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(48 * 1024, '\x07'));
  TaskPool pool{2};
  const auto state = make_app_state();
  Json paths = Json::array();
  for (const fs::path& p : originals) paths.push_back(p.string());
  // A null destination selects the default folder. The paths mix both trees, which a user export
  // accepts.
  const auto exported = test::call_with(
      pool, state, "export_mor",
      Json{{"name", "Round Trip"}, {"paths", paths}, {"password", "pw"}, {"description", "Three"},
           {"cover", "data:image/png;base64," + cover}, {"destination", nullptr}});
  ASSERT_TRUE(exported.resolved) << exported.text;
  const fs::path pack = default_export_folder() / "Round Trip.mor";
  EXPECT_EQ(json::parse_json(exported.text)->get<std::string>(), pack.string());

  const auto inspect = test::call_with(pool, state, "inspect_mor", Json{{"path", pack.string()}});
  ASSERT_TRUE(inspect.resolved) << inspect.text;
  const auto header = json::parse_json(inspect.text);
  EXPECT_EQ(header->at("name"), "Round Trip");
  EXPECT_EQ(header->at("count"), 3);
  EXPECT_EQ(header->at("description"), "Three");
  // The pack stores the picture without its prefix, so the inspect command has to add the PNG one
  // again for this to match the argument.
  EXPECT_EQ(header->at("cover"), "data:image/png;base64," + cover);

  const auto imported =
      test::call_with(pool, state, "import_mor", Json{{"path", pack.string()}, {"password", "pw"}});
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(json::parse_json(imported.text)->at("written"), 3);
  std::map<std::string, std::string> params_by_name;
  std::map<std::string, std::string> category_by_name;
  // The import creates a folder named after the pack. Each patch's folder relative to it is
  // collected as its category, which makes the folder layout part of what is checked.
  for (const auto& entry : fs::recursive_directory_iterator(users_ / "Round Trip")) {
    if (entry.path().extension() != ".moravox") continue;
    auto file = parse_patch_text(entry.path());
    ASSERT_TRUE(file) << file.error();
    params_by_name[file->name] = file->params;
    category_by_name[file->name] = fs::relative(entry.path().parent_path(), users_ / "Round Trip").string();
  }
  ASSERT_EQ(params_by_name.size(), 3u);
  // Parameters are compared as text, so the trip must not reformat, reorder or complete them: "{}"
  // has to come back as "{}".
  for (const fs::path& p : originals) {
    const auto original = parse_patch_text(p);
    ASSERT_TRUE(original);
    EXPECT_EQ(params_by_name[original->name], original->params) << original->name;
  }
  EXPECT_EQ(category_by_name["Two"], "Keys/Soft");
  EXPECT_EQ(category_by_name["One"], "Pads");

  // The independent model of the format reads the file too.
  const auto model = test::run_pack_model("read '" + pack.string() + "' " + test::hex("pw"));
  ASSERT_EQ(model.status, 0) << model.out;
  const auto contents = json::parse_json(model.out);
  ASSERT_TRUE(contents) << model.out;
  EXPECT_EQ(contents->at("name"), "Round Trip");
  EXPECT_EQ(contents->at("owner"), "Users");
  ASSERT_EQ(contents->at("patches").size(), 3u);
  EXPECT_EQ(contents->at("patches")[0].at("params"), params_by_name["One"]);
  EXPECT_EQ(contents->at("patches")[1].at("category"), "Keys/Soft");

  // Arguments are the dispatcher's: a failure answers its text.
  const auto refused =
      test::call_with(pool, state, "export_mor", Json{{"name", "B"}, {"paths", Json::array()}, {"category", nullptr}});
  EXPECT_EQ(refused.error(), "nothing selected to export");
  // A factory export takes its passphrase from the setting, whatever the password says.
  const Json factory_args{{"name", "Factory Set"}, {"paths", paths}, {"kind", "FACTORY"}, {"password", nullptr}};
  ::unsetenv(kFactoryPassphraseVariable.data());
  // The variable is cleared first so that a value from the surrounding environment cannot decide
  // the result. Later the same arguments succeed with the same state once it is set, so the
  // setting is read for each call and not once at the start.
  EXPECT_EQ(test::call_with(pool, state, "export_mor", factory_args).error(),
            "the factory pack passphrase is not configured (MORAVOX_FACTORY_PACK_PASSPHRASE)");
  EXPECT_FALSE(fs::exists(default_export_folder() / "Factory Set.mor"));
  ::setenv(kFactoryPassphraseVariable.data(), std::string(kPassphrase).c_str(), 1);
  const auto factory = test::call_with(pool, state, "export_mor", factory_args);
  ::unsetenv(kFactoryPassphraseVariable.data());
  ASSERT_TRUE(factory.resolved) << factory.text;
  // Opened with an empty password and the passphrase as a separate argument, which shows that the
  // pack was locked with the setting.
  const auto factory_pack = read_pack(test::read_bytes(default_export_folder() / "Factory Set.mor"), "",
                                      std::nullopt, std::string(kPassphrase));
  ASSERT_TRUE(factory_pack) << factory_pack.error();
  EXPECT_EQ(factory_pack->owner, "Factory");
  EXPECT_EQ(factory_pack->kind, PackKind::Factory);

  // One character over the cap. The expected text names the argument and the size, so the length
  // is refused before the missing picture signature could matter.
  const auto huge = test::call_with(pool, state, "export_mor",
                                   Json{{"name", "B"}, {"paths", paths}, {"password", "pw"},
                                        {"cover", std::string(kPatchFileCap + 1, 'A')}});
  EXPECT_EQ(huge.error(), "cover: the picture is larger than 16 MiB");
}

}  // namespace
}  // namespace moravox
