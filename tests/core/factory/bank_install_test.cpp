/*
 * Installs factory banks into a test data folder and holds the result on disk to exact names,
 * bytes, progress lines and stamp. The early tests install a catalogue of three entries, which
 * makes pruning, links and failures easy to see; the later ones install the whole catalogue. Both
 * kinds read the folder back through one sorted listing, which also feeds the digest compared
 * between builds. Two tests start this same program again as a child process, steered by
 * environment variables, to get another locale or a sudden death. The stamp file links the cases:
 * it must vanish before the first patch and return only after a complete run without errors.
 */
#include "factory/bank_install.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "factory/authored.hpp"
#include "factory/catalogue.hpp"
#include "patch/floors.hpp"
#include "store/library_fixture.hpp"
#include "store/maintenance.hpp"

// POSIX leaves it to the program to declare this variable; run_child copies the environment from
// it.
extern char** environ;

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Entries made here differ only in name and category, so any difference between their installed
// parameters comes from the category.
CatalogueEntry entry(std::string name, std::string category) {
  CatalogueEntry e;
  e.name = std::move(name);
  e.category = std::move(category);
  e.mood = "Warm";
  e.description = "d";
  e.recipe.oscs = {plain_slot("saw", 0, 0.0f, 0.7f)};
  e.recipe.amp_sustain = 1.0f;
  e.recipe.reverb_type = "hall";
  e.recipe.reverb_time = 1.2f;
  e.recipe.reverb_mix = 20.0f;
  return e;
}

// Three entries, one of them in a nested category.
std::vector<CatalogueEntry> small_catalogue() {
  // The position in this list becomes the number in the file name and the slot: "Glass Pad Solo"
  // at index 1 is written as 0001_Glass_Pad_Solo.moravox.
  return {entry("Soft Keys", "Keys"), entry("Glass Pad Solo", "Pad/Wavetables"), entry("Deep One", "Bass")};
}

// A stamp is expected only when `complete` equals the number of entries, so a test picks a
// complete or a short run through that argument.
ContentReport install(const fs::path& folder, std::span<const CatalogueEntry> entries, const ProgressReporter& progress,
                      std::size_t complete) {
  return install_catalogue(folder, entries, params_to_json_text, progress, {.complete_size = complete, .workers = 2});
}

// The other writers keep their defaults, so the start-up paths under test produce the factory bank
// alone.
ContentWriters only_the_installer() {
  ContentWriters w;
  w.factory_bank = install_factory_bank;
  return w;
}

// For installs whose progress lines are not looked at.
const ProgressReporter kQuiet = [](std::uint64_t, std::uint64_t) {};

// Every regular file below the folder as (relative path, bytes), sorted by path.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // The directory iterator gives no fixed order; the map sorts by path, which the digest relies
  // on. Links to directories are not entered by default, while a link to a regular file counts as
  // a file.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = read_text(e.path());
  return out;
}

std::size_t patch_count(const fs::path& folder) {
  std::size_t n = 0;
  // Each comparison adds 0 or 1. Names that begin with a dot inside a subfolder are left out:
  // "Keys/x.moravox" adds 1, "Keys/.x.moravox" adds 0.
  for (const auto& [path, bytes] : tree(folder)) n += path.ends_with(".moravox") && path.find("/.") == std::string::npos;
  return n;
}

// Each path and each content is hashed after its length, so bytes cannot move from one to the
// other unseen: without the lengths, "ab" with "c" would hash like "a" with "bc". The paths are
// relative, so the same bank in two different data folders gives one digest.
std::string sha256_of_tree(const fs::path& folder) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (const auto& [path, bytes] : tree(folder)) {
    for (const std::string* part : {&path, &bytes}) {
      // A fixed 64-bit type keeps the hashed length at eight bytes whatever the width of size_t.
      const std::uint64_t size = part->size();
      EVP_DigestUpdate(ctx, &size, sizeof size);
      EVP_DigestUpdate(ctx, part->data(), part->size());
    }
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    // High half first: the byte 223 gives 223 >> 4 = 13, "d", then 223 & 15 = 15, "f".
    static const char* digits = "0123456789abcdef";
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// SHA-256 over the sorted (path, bytes) list of the installed factory folder.
constexpr std::string_view kGoldenBankDigest = "dfd5147f0906ad3c6165b23da58b167a81a831fb332d4fb9ec05a18d5926c683";

// The catalogue is built once per process for its size; later calls return the stored number.
std::size_t catalogue_size() {
  static const std::size_t n = build_factory_catalogue().size();
  return n;
}

// The progress lines of an install of `count` entries, as the recorder writes them.
std::vector<std::string> install_progress_lines(std::uint64_t count) {
  std::vector<std::string> lines;
  auto line = [](std::uint64_t done, std::uint64_t total) {
    return "building " + std::to_string(done) + "/" + std::to_string(total) + " " +
           std::to_string(progress_percent(done, total));
  };
  // Every tenth position and the last one are reported before their entry, then the finished
  // count. For 3 entries that is 0/3, 2/3, 3/3; for 2580 it is 258 tens, 2579 and 2580, so 260
  // lines.
  for (std::uint64_t m = 0; m < count; ++m)
    if (m % 10 == 0 || m + 1 == count) lines.push_back(line(m, count));
  lines.push_back(line(count, count));
  return lines;
}

// The parent sets these two names in run_child's extra entries and the child test reads them;
// without the first the child test skips itself.
constexpr const char* kChildFolder = "MORAVOX_BANK_CHILD_DATA";
constexpr const char* kChildDieAt = "MORAVOX_BANK_CHILD_DIE_AT";

// This test program again, running only the child below, with extra environment entries.
int run_child(const std::vector<std::string>& extra_env) {
  // Owns the text that envp points into, so it has to live until posix_spawn has returned.
  std::vector<std::string> env_text;
  // The given entries replace those of the same name (the first of a name would win).
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      // The names are compared up to and including the equals sign: an inherited "LC_ALL=C" and a
      // given "LC_ALL=de_DE.UTF-8" both shorten to "LC_ALL=", so the inherited one is dropped.
      return entry.substr(0, entry.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1);
    });
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  // The pointers are taken only after env_text has its final size. Growing the vector later could
  // move the strings and leave these pointers dangling. The null at the end marks the end of the
  // list.
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  // On Linux this link names the running program, whatever the working directory or argv[0] is.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // The filter selects the child test alone, so the child does not reach the tests that start
  // children.
  std::string filter = "--gtest_filter=FactoryBankChild.InstallsTheBank";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 goes to /dev/null to keep the child's test report out of the parent's; stderr
  // stays inherited, so errors remain visible.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Under glibc, -1 satisfies neither WIFEXITED nor WIFSIGNALED, so a failed start fails the
  // assertions of both callers.
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, not an exit code: callers take it apart with the W macros to tell
  // a normal exit from a death by signal.
  return status;
}

// Run by the tests below in a second process: the whole bank into the data folder the
// environment names, under the locale the environment names, as the program would (GTK
// sets it from the environment); killed by itself at the given position when asked.
TEST(FactoryBankChild, InstallsTheBank) {
  const char* data = std::getenv(kChildFolder);
  if (data == nullptr) GTEST_SKIP() << "run by the bank determinism and interruption tests";
  // The empty name makes the C library take the locale from the environment, where run_child has
  // put LC_ALL.
  std::setlocale(LC_ALL, "");
  ::setenv("MORAVOX_DATA_DIR", data, 1);
  const char* die = std::getenv(kChildDieAt);
  // Without the variable the limit is the largest 64-bit value, a position no install reaches, so
  // the run goes to its end.
  const std::uint64_t die_at = die ? std::strtoull(die, nullptr, 10) : ~0ull;
  const ProgressReporter progress = [die_at](std::uint64_t done, std::uint64_t) {
    // SIGKILL cannot be caught, so no destructor or cleanup runs and the folder stays exactly as
    // it was at that moment.
    if (done == die_at) ::raise(SIGKILL);
  };
  (void)install_factory_bank(factory_bank_dir(), params_to_json_text, null_event_sink(), progress);
}

TEST(FactoryBankFiles, NamesAndRecords) {
  struct Case {
    std::size_t at;
    const char* name;
    const char* file;
  };
  // The position is padded to four digits and simply grows beyond that, as 12345 shows. Each space
  // becomes one underscore, so two spaces give two, while "+" and "é" stay as they are.
  const Case cases[] = {{0, "Drawbar Solo", "0000_Drawbar_Solo.moravox"},
                        {2579, "Glass Pad Solo", "2579_Glass_Pad_Solo.moravox"},
                        {42, "Ring + Bell 357", "0042_Ring_+_Bell_357.moravox"},
                        {12345, "Bé  x", "12345_Bé__x.moravox"}};
  for (const Case& c : cases) EXPECT_EQ(factory_patch_file_name(c.at, c.name), c.file);

  const PatchFile p = factory_patch_file(entry("Soft Keys", "Pad/Wavetables"), 7, "{}");
  EXPECT_EQ(p.name, "Soft Keys");
  EXPECT_EQ(p.category, "Pad/Wavetables");
  EXPECT_EQ(p.mood, "Warm");
  // The bank name is the fixed word followed by the full category, nested part included.
  EXPECT_EQ(p.bank, "Moravox Pad/Wavetables");
  EXPECT_EQ(p.slot, 7u);
  EXPECT_EQ(p.author, "Moravox");
  EXPECT_EQ(p.origin, "moravox");
  EXPECT_EQ(p.designer, kFactoryDesigner);
  EXPECT_EQ(p.params, "{}");
  // These two fields must be absent, which is different from being present with empty text.
  EXPECT_FALSE(p.words.has_value());
  EXPECT_FALSE(p.categoryCode.has_value());
}

// Gives the tests the folder and stamp paths below the fixture's data_, written out by hand so
// that they also check where the code under test puts things.
class FactoryBankInstall : public test::DataFolderTest {
 protected:
  fs::path factory() const { return data_ / "patches" / "factory"; }
  fs::path stamp() const { return factory() / "bank-version.txt"; }
};

TEST_F(FactoryBankInstall, WritesNestedFoldersAndStampsOnlyACompleteCleanRun) {
  const auto entries = small_catalogue();
  write_text(stamp(), "27\n");
  // Starts as true so that the check below fails if the first report never comes.
  bool stamp_at_first_report = true;
  const ProgressReporter recorded = report_building_progress(progress_);
  const ProgressReporter progress = [&](std::uint64_t done, std::uint64_t total) {
    // Looks at the disk from inside the run: position 0 is reported before any patch, and the old
    // stamp must already be gone by then.
    if (done == 0) stamp_at_first_report = fs::exists(stamp());
    recorded(done, total);
  };
  ContentReport r = install(factory(), entries, progress, 3);
  EXPECT_FALSE(stamp_at_first_report);
  EXPECT_EQ(r.written, 3u);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(progress_.lines(), install_progress_lines(3));
  // The new stamp has the same text as the planted one, so only the check at the first report
  // proves that it was removed and written again.
  EXPECT_EQ(read_text(stamp()), "27\n");

  const fs::path nested = factory() / "Pad" / "Wavetables" / "0001_Glass_Pad_Solo.moravox";
  auto back = parse_patch_text(nested);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->name, "Glass Pad Solo");
  EXPECT_EQ(back->slot, 1u);
  EXPECT_EQ(back->bank, "Moravox Pad/Wavetables");
  EXPECT_EQ(back->designer, kFactoryDesigner);
  // The bytes are those of the patch file of the expanded recipe, whose effects a wavetable
  // category raises to their floors.
  SynthParams expanded = expand_authored_patch(entries[1].recipe);
  // The floors are applied to the expanded parameters before they become text; the same order here
  // is what makes the bytes comparable.
  floor_patch_params(expanded);
  const std::string params = params_to_json_text(expanded);
  EXPECT_EQ(read_text(nested), patch_file_text(factory_patch_file(entries[1], 1, params)));
  // Other categories keep the effects as expanded.
  EXPECT_EQ(read_text(factory() / "Keys" / "0000_Soft_Keys.moravox"),
            patch_file_text(factory_patch_file(entries[0], 0, params_to_json_text(expand_authored_patch(entries[0].recipe)))));
  EXPECT_TRUE(fs::exists(factory() / "Bass" / "0002_Deep_One.moravox"));

  // The old stamp was gone before the first patch; a run shorter than a complete bank
  // leaves none.
  write_text(stamp(), "27\n");
  stamp_at_first_report = true;
  // Three entries against a complete size of 4: all are written without error, yet the run does
  // not count as a whole bank.
  r = install_catalogue(factory(), entries, params_to_json_text, progress, {.complete_size = 4, .workers = 1});
  EXPECT_FALSE(stamp_at_first_report);
  EXPECT_EQ(r.written, 3u);
  EXPECT_FALSE(fs::exists(stamp()));
}

TEST_F(FactoryBankInstall, AReinstallWithoutAnEntryDropsItsFileAndEmptiedFolders) {
  auto entries = small_catalogue();
  ASSERT_TRUE(install(factory(), entries, kQuiet, 3).errors.empty());
  write_text(factory() / "Keys" / "notes.txt", "mine");
  // No entry produces this name, so it stands for a patch left by an older bank; notes.txt beside
  // it is no patch and must survive.
  write_text(factory() / "Keys" / "0099_Old.moravox", "stale");
  // Removing the middle entry moves "Deep One" from index 2 to 1. Its file is therefore written
  // under a new number and the old 0002 file becomes stale as well.
  entries.erase(entries.begin() + 1);
  const ContentReport r = install(factory(), entries, kQuiet, 2);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_FALSE(fs::exists(factory() / "Pad"));  // its only patch went, and its folders with it
  EXPECT_FALSE(fs::exists(factory() / "Keys" / "0099_Old.moravox"));
  EXPECT_EQ(read_text(factory() / "Keys" / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(factory() / "Keys" / "0000_Soft_Keys.moravox"));
  EXPECT_TRUE(fs::exists(factory() / "Bass" / "0001_Deep_One.moravox"));
  EXPECT_FALSE(fs::exists(factory() / "Bass" / "0002_Deep_One.moravox"));
  EXPECT_EQ(read_text(stamp()), "27\n");
}

TEST_F(FactoryBankInstall, AFileWhereACategoryFolderMustGoIsListedAndLeavesNoStamp) {
  // A regular file takes the name of the folder that "Soft Keys" needs, so creating that folder
  // must fail for this one entry.
  write_text(factory() / "Keys", "a file");
  const auto entries = small_catalogue();
  ContentWriters writers;
  // The lambda holds `entries` by reference, so the catalogue has to outlive the
  // ensure_factory_bank call that runs it.
  writers.factory_bank = [&](const fs::path& folder, const ParamsWriter& params, EventSink&, const ProgressReporter& p) {
    return install_catalogue(folder, entries, params, p, {.complete_size = 3});
  };
  set_content_writers(writers);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  ensure_factory_bank(progress_, report_building_progress(progress_), err);
  std::rewind(err);
  std::string printed(4096, '\0');
  // Cuts the buffer to the bytes really read; otherwise the trailing zeros would defeat the
  // ends_with check.
  printed.resize(std::fread(printed.data(), 1, printed.size(), err));
  std::fclose(err);

  const std::string lead = "moravox: factory bank: " + (factory() / "Keys").string() + ": ";
  EXPECT_TRUE(printed.starts_with(lead)) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  // Error 20 is ENOTDIR on Linux: a path component is not a directory.
  EXPECT_TRUE(printed.ends_with(" (os error 20)\n")) << printed;
  EXPECT_FALSE(fs::exists(stamp()));
  // One entry's failure does not stop the others; it only withholds the stamp.
  EXPECT_TRUE(fs::exists(factory() / "Bass" / "0002_Deep_One.moravox"));
  EXPECT_EQ(read_text(factory() / "Keys"), "a file");
}

TEST_F(FactoryBankInstall, TreesBehindLinksStayAsTheyAre) {
  const fs::path outside = base_ / "outside";
  write_text(outside / "Keys" / "0000_Soft_Keys.moravox", "theirs");
  write_text(outside / "0005_Other.moravox", "theirs");
  write_text(outside / "loose.moravox", "theirs");
  fs::create_directories(factory());
  // Through this link the outside tree looks like a category folder with patches in it. A prune
  // that followed it would delete files that are not the bank's.
  fs::create_directory_symlink(outside, factory() / "Linked");
  fs::create_symlink(outside / "loose.moravox", factory() / "0007_Link.moravox");
  const ContentReport r = install(factory(), small_catalogue(), kQuiet, 3);
  EXPECT_TRUE(r.errors.empty());
  // The folder link is no patch and stays; the stale patch-named link goes as the link.
  EXPECT_TRUE(fs::is_symlink(factory() / "Linked"));
  // symlink_status examines the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(factory() / "0007_Link.moravox")));
  const std::map<std::string, std::string> theirs = {
      {"Keys/0000_Soft_Keys.moravox", "theirs"}, {"0005_Other.moravox", "theirs"}, {"loose.moravox", "theirs"}};
  EXPECT_EQ(tree(outside), theirs);

  // A factory folder that resolves outside the data folder is never pruned.
  const fs::path elsewhere = base_ / "elsewhere";
  write_text(elsewhere / "Keys" / "9999_Stale.moravox", "x");
  std::vector<std::string> errors;
  // The list of files to keep is empty, so every patch here would count as stale. The refusal
  // shows as one error and an untouched file.
  prune_factory_bank(elsewhere, {}, errors);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(fs::exists(elsewhere / "Keys" / "9999_Stale.moravox"));
}

TEST_F(FactoryBankInstall, EverySpellingOfTheFolderKeepsWhatWasJustWritten) {
  const fs::path cwd = fs::current_path();
  fs::current_path(base_);
  // A trailing slash, a relative path and a doubled slash all name one folder. If pruning compared
  // paths merely as text, the files just written could look stale and be deleted. The relative
  // forms resolve because the working directory is base_.
  const std::string spellings[] = {factory().string() + "/", "data/patches/factory", "./data/patches//factory/"};
  for (const std::string& folder : spellings) {
    const ContentReport r = install(folder, small_catalogue(), kQuiet, 3);
    EXPECT_EQ(r.written, 3u) << folder;
    EXPECT_TRUE(r.errors.empty()) << folder;
    EXPECT_EQ(tree(factory()).size(), 4u) << folder;  // three patches and the stamp
  }
  // The working directory belongs to the whole process, so later tests need it put back.
  fs::current_path(cwd);
}

TEST_F(FactoryBankInstall, FolderHasPatchFiles) {
  struct Case {
    const char* label;
    std::vector<const char*> files;
    bool answer;
  };
  // The extension must match in lower case. A name that is only ".moravox" has no extension by the
  // rules of std::filesystem, so it does not count.
  const Case cases[] = {
      {"missing folder", {}, false},
      {"only the stamp", {"bank-version.txt"}, false},
      {"two folders deep", {"a/b/x.moravox"}, true},
      {"upper-case extension", {"a/x.MORAVOX"}, false},
      {"a dot that begins the name", {"a/.moravox"}, false},
      {"beside other files", {"notes.txt", "a/0001_X.moravox"}, true},
  };
  for (const Case& c : cases) {
    // Each case starts from nothing, so files of the case before cannot answer for it; with no
    // files listed the folder stays missing.
    fs::remove_all(factory());
    for (const char* f : c.files) write_text(factory() / f, "x");
    EXPECT_EQ(folder_has_patch_files(factory()), c.answer) << c.label;
  }
}

// ---- The real catalogue ---------------------------------------------------------------------

TEST_F(FactoryBankInstall, TheStartUpCheckReportsEveryTenthEntry) {
  set_content_writers(only_the_installer());
  std::FILE* err = std::tmpfile();
  ensure_factory_bank(progress_, report_building_progress(progress_), err);
  // A position of 0 in the fresh temporary file means that nothing was written to it.
  EXPECT_EQ(std::ftell(err), 0) << "no error printed";
  std::fclose(err);
  // This line comes before the installer's own first report, so the record begins with two
  // position 0 lines.
  std::vector<std::string> expected = {"building 0/2580 0"};
  for (const std::string& line : install_progress_lines(catalogue_size())) expected.push_back(line);
  EXPECT_EQ(progress_.lines(), expected);
  EXPECT_TRUE(fs::exists(factory() / build_factory_catalogue()[0].category / "0000_Drawbar_Solo.moravox"));
  EXPECT_EQ(patch_count(factory()), catalogue_size());
  EXPECT_EQ(catalogue_size(), kCatalogueEntries);
  // The bank's folders, each counted with its sub-folders.
  std::map<std::string, std::size_t> per_folder;
  std::set<std::string> analog_folders;
  for (const auto& [path, bytes] : tree(factory())) {
    if (!path.ends_with(".moravox")) continue;
    const fs::path p(path);
    // The first path component is the top folder, so "Pad/Wavetables/x.moravox" is counted under
    // "Pad".
    ++per_folder[p.begin()->string()];
    if (p.begin()->string() == "Pure Analog") analog_folders.insert(p.parent_path().string());
  }
  // The 24 counts add up to 2580, the same total as the catalogue, so moving an entry between top
  // folders changes two of them.
  const std::map<std::string, std::size_t> want = {
      {"SoundFX", 295}, {"Complex", 200},   {"Noisy", 200},     {"Super", 200},  {"Pure Analog", 200},
      {"Electric Guitar", 150}, {"Arp", 141}, {"Bass", 117},    {"Guitar", 100}, {"Piano", 100},
      {"Pad", 97},      {"Lead", 91},       {"Keys", 88},       {"Evolving", 79}, {"Pluck", 76},
      {"Strings", 75},  {"Brass", 70},      {"Perc", 64},       {"Bells", 55},   {"Drone", 52},
      {"Ambient", 40},  {"Cinematic", 36},  {"Organ", 28},      {"Vocal", 26}};
  EXPECT_EQ(per_folder, want);
  EXPECT_EQ(analog_folders.size(), 12u);
  // Every entry of the catalogue as built is written: the bank is stamped, and the next start
  // leaves it as it is.
  EXPECT_TRUE(fs::exists(stamp()));
  // Cleared so that an empty record afterwards proves the second call built nothing.
  progress_.clear();
  ensure_factory_bank(progress_, report_building_progress(progress_), nullptr);
  EXPECT_TRUE(progress_.lines().empty());
}

TEST_F(FactoryBankInstall, TheCommandAnswersItsReport) {
  const BuildReport report = run_factory_bank_build(progress_);
  const std::size_t n = catalogue_size();
  // The report is compared as exact text, so key order and spacing count too. Its 17 banks are the
  // curated categories, not the 24 top folders on disk.
  EXPECT_EQ(write_build_report(report), "{\"banks\":17,\"written\":" + std::to_string(n) +
                                            ",\"errors\":[],\"mappedPerPatch\":0,\"outDir\":\"" + factory().string() +
                                            "\"}");
  std::vector<std::string> expected = {"building 0/2580 0"};
  for (const std::string& line : install_progress_lines(n)) expected.push_back(line);
  // The command closes with a "done" line, which the start-up check does not send.
  expected.push_back("done 2580/2580 100");
  EXPECT_EQ(progress_.lines(), expected);
  EXPECT_EQ(count_curated_categories(), 17u);
}

TEST_F(FactoryBankInstall, OneDigestInOneProcessInTwoAndUnderAGermanLocale) {
  const fs::path first = base_ / "first";
  ::setenv("MORAVOX_DATA_DIR", first.c_str(), 1);
  (void)install_factory_bank(factory_bank_dir(), params_to_json_text, progress_, kQuiet);
  // Taken from the first build and used as the reference for the others, so a difference between
  // builds is told apart from a bank that merely changed.
  const std::string digest = sha256_of_tree(first / "patches" / "factory");
  EXPECT_EQ(tree(first / "patches" / "factory").size(), catalogue_size() + 1) << "the patches and the stamp";
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer tree builds the bank once and holds it to the digest; the repeats belong
  // to the release tree.
  const fs::path second = base_ / "second", german = base_ / "german";
  ::setenv("MORAVOX_DATA_DIR", second.c_str(), 1);
  (void)install_factory_bank(factory_bank_dir(), params_to_json_text, progress_, kQuiet);
  // German writes a decimal comma, so any number formatted through the C locale would turn 0.7
  // into "0,7" and change the digest.
  const int status = run_child({std::string(kChildFolder) + "=" + german.string(), "LC_ALL=de_DE.UTF-8"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sha256_of_tree(second / "patches" / "factory"), digest) << "a second build in this process";
  EXPECT_EQ(sha256_of_tree(german / "patches" / "factory"), digest) << "a build in a second process, de_DE.UTF-8";
#endif
  // The bank as shipped: any change to a recipe, a family table, the patch file's text or the
  // bank's layout shows here, and this digest is then renewed on purpose.
  EXPECT_EQ(digest, kGoldenBankDigest);
}

TEST_F(FactoryBankInstall, AnInstallKilledHalfWayLeavesNoStampAndIsRebuilt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "two whole installs in child processes belong to the release tree";
#endif
  write_text(stamp(), "27\n");
  // Stands for a patch of the bank before; no entry of the catalogue has this name, so the rebuild
  // must remove it.
  write_text(factory() / "Keys" / "0000_Old.moravox", "old");
  const int status = run_child({std::string(kChildFolder) + "=" + data_.string(), std::string(kChildDieAt) + "=500"});
  // The child has to die by its own signal; a normal exit would mean position 500 was never
  // reported and nothing was interrupted.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(fs::exists(stamp()));
  EXPECT_LT(patch_count(factory()), catalogue_size());

  set_content_writers(only_the_installer());
  // The deleter does nothing because progress_ belongs to the fixture; the shared pointer only
  // lends it out.
  maintain_banks(std::shared_ptr<EventSink>(&progress_, [](EventSink*) {}));
  EXPECT_EQ(progress_.lines().front(), "building 0/2580 0");
  // The missing stamp is enough to start a full rebuild, although the folder already holds some
  // patches.
  EXPECT_EQ(patch_count(factory()), catalogue_size());
  EXPECT_FALSE(fs::exists(factory() / "Keys" / "0000_Old.moravox"));
}

}  // namespace
}  // namespace moravox
