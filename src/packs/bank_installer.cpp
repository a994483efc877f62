/*
 * Turns the contents of an opened pack into a bank folder by planning in memory, staging on disk
 * and then renaming into place. install_bank first builds and checks the patch records, then tests
 * where the target folders resolve and whether the bank folder may be written over, and only then
 * stages files. The staging object deletes what it still owns on each early return, so the error
 * paths carry no cleanup code. bank.json marks a folder as an earlier installation, and the
 * numbered file names tell the purge which patches it may delete. Staging names carry the process
 * id, which lets the sweep recognise abandoned folders.
 */
#include "packs/bank_installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <system_error>

#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "patch/synth_params.hpp"
#include "store/data_dir.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/base64.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPatchExtension = ".moravox";
constexpr const char* kBankFile = "bank.json";
constexpr const char* kTermsFile = "Terms of use.txt";

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Decides what the purge may delete, so it has to stay in step with file_name_of.
// "0007_Pad.moravox" passes: four digits, an underscore, and 16 characters where more than 4 + 1 +
// 8 = 13 are needed. "0007_.moravox" has exactly 13 and fails, as does "12_Pad.moravox" with too
// few digits.
bool is_installer_file_name(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 4 && digits < name.size() && name[digits] == '_' &&
         name.size() > digits + 1 + kPatchExtension.size() && name.ends_with(kPatchExtension);
}

// The entry itself, links not followed.
bool lstat_of(const fs::path& p, struct stat& info) { return ::lstat(p.c_str(), &info) == 0; }

// The position in the pack leads the name, so two patches with the same name still get different
// files and a listing by name follows pack order up to 9999.
std::string file_name_of(std::size_t position, std::string_view patch_name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  // Pads to at least four digits: position 7 gives 4 - 1 = 3 zeros and "0007_", while 12345
  // already has five digits, is clamped to 4 by the min, and gets none.
  std::string name(static_cast<std::size_t>(4 - std::min<std::ptrdiff_t>(4, end - digits)), '0');
  name.append(digits, end);
  name.push_back('_');
  name += sanitize_file_name(patch_name);
  name += kPatchExtension;
  return name;
}

std::string bank_json_text(const PackContents& contents) {
  std::string out = "{";
  json::append_key(out, "author");
  json::append_json_string(out, contents.author);
  out.push_back(',');
  json::append_key(out, "description");
  json::append_json_string(out, contents.description);
  out.push_back(',');
  json::append_key(out, "name");
  json::append_json_string(out, contents.name);
  out.push_back(',');
  json::append_key(out, "patches");
  // Counts the patches of the pack, including those with blank params that install_bank skips, so
  // it can be larger than the number of patch files in the folder.
  json::append_u64(out, contents.patches.size());
  out.push_back('}');
  return out;
}

// Dereferences contents.legal unchecked, so it may be called only when the pack has legal text.
std::string terms_text(const PackContents& contents) {
  std::string out = contents.name + "\n\n";
  const std::string_view description = trim_unicode_space(contents.description);
  if (!description.empty()) {
    out += description;
    out += "\n\n";
  }
  out += *contents.legal;
  out.push_back('\n');
  return out;
}

// A staging folder of this process; removed with everything in it unless released.
class StagingFolder {
 public:
  // mkdir both makes the folder and claims its name, since it fails when the name exists. Names
  // look like "4242-0", process id then counter; the shared atomic counter keeps threads apart,
  // and EEXIST, as when a dead process had the same id, moves on to the next number.
  static std::expected<StagingFolder, std::string> create(const fs::path& parent) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(format_path_error(parent, ec.value()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name;
      json::append_u64(name, static_cast<std::uint64_t>(::getpid()));
      name.push_back('-');
      json::append_u64(name, counter.fetch_add(1));
      const fs::path path = parent / name;
      if (::mkdir(path.c_str(), 0777) == 0) return StagingFolder(path);
      if (errno != EEXIST) return fail(format_path_error(path, errno));
    }
    return fail(format_path_error(parent, EEXIST));
  }
  // Empties the source, so that its destructor finds no path and does not delete the folder the
  // new object now owns.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() { remove(); }
  const fs::path& path() const { return path_; }
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    // Deleting an entry needs write permission on the folder that holds it, so this has to come
    // before remove_all.
    make_tree_writable(path_);
    fs::remove_all(path_, ec);
    path_.clear();
  }
  // To be called once the folder has been renamed into the library, when the old path no longer
  // belongs to this object.
  void release() { path_.clear(); }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A message about a staged path speaks of the place the file was meant for.
std::string relocated(std::string message, const fs::path& staged_root, const fs::path& final_root) {
  // With a staging root "/d/staging/4242-0" and a bank folder "/u/Dawn", a message starting
  // "/d/staging/4242-0/Pads" comes out starting "/u/Dawn/Pads". A message that does not begin with
  // the staging path is returned unchanged.
  const std::string from = path_text(staged_root);
  if (message.starts_with(from)) message.replace(0, from.size(), path_text(final_root));
  return message;
}

struct PlannedPatch {
  std::size_t position = 0;
  fs::path relative;  // below the bank folder
  PatchFile record;
};

}  // namespace

std::vector<std::string> category_folder_parts(std::string_view category) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last slash is handled too. "Pads// Warm /"
  // yields "Pads" and "Warm": the empty pieces are dropped, and the final pass, with start equal
  // to the size, takes an empty substr, which is still valid.
  while (start <= category.size()) {
    const std::size_t slash = std::min(category.find('/', start), category.size());
    const std::string_view piece = trim_unicode_space(category.substr(start, slash - start));
    if (!piece.empty()) parts.push_back(sanitize_file_name(piece));
    start = slash + 1;
  }
  return parts;
}

std::map<std::string, std::size_t> count_pack_categories(const std::vector<PackPatch>& patches) {
  std::map<std::string, std::size_t> counts;
  for (const PackPatch& patch : patches) ++counts[patch.category];
  return counts;
}

void purge_bank_patch_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // The listing is finished before anything is deleted, so the removals below cannot disturb the
  // iterator.
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    // lstat reports a link as a link, which is neither a directory nor a regular file here, so
    // links and their targets stay untouched.
    struct stat info {};
    if (!lstat_of(entry, info)) continue;
    if (S_ISDIR(info.st_mode)) {
      purge_bank_patch_files(entry);
      ::rmdir(entry.c_str());  // only when it is now empty
    } else if (S_ISREG(info.st_mode) && is_installer_file_name(entry.filename().native())) {
      ::unlink(entry.c_str());
    }
  }
}

fs::path bank_staging_dir() { return data_dir() / "staging"; }

void sweep_bank_staging(const fs::path& staging_dir) {
  std::error_code ec;
  fs::directory_iterator it(staging_dir, ec);
  if (ec) return;
  std::vector<fs::path> stale;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    long long pid = 0;
    // For "4242-0" parsing stops at the dash and gives 4242. The end test must precede the
    // dereference, because a name made of digits alone leaves the pointer past the last character.
    const auto [end_of_pid, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const bool named = parsed == std::errc() && end_of_pid != name.data() + name.size() && *end_of_pid == '-';
    // Zero and negative ids must not reach kill, where they address process groups instead of one
    // process; the upper bound keeps the cast to pid_t from changing the number.
    if (!named || pid <= 0 || pid > INT_MAX) continue;
    if (pid == ::getpid()) continue;                                          // this process removes its own
    // Signal 0 sends nothing and only tests for the process. EPERM means it exists but belongs to
    // another user, so its folder is in use as well.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // still running
    stale.push_back(it->path());
  }
  for (const fs::path& path : stale) {
    make_tree_writable(path);
    fs::remove_all(path, ec);
  }
}

std::expected<std::size_t, std::string> install_bank(const fs::path& root, const PackContents& contents) {
  return install_bank(root, bank_staging_dir(), contents);
}

std::expected<std::size_t, std::string> install_bank(const fs::path& root, const fs::path& staging_dir,
                                                     const PackContents& contents) {
  if (contents.patches.size() > kMaxInstalledPatches)
    return fail("the bank holds too many patches (at most 100000)");

  // Where the bank goes.
  const std::string_view owner = trim_unicode_space(contents.owner);
  // An owner "Studio" and a name "Dawn" give "Studio/Dawn" below the root; a blank owner gives
  // just "Dawn".
  fs::path relative;
  if (!owner.empty()) relative /= sanitize_file_name(contents.owner);
  relative /= sanitize_file_name(contents.name);
  const fs::path bank_folder = root / relative;
  const std::string owner_label = owner.empty() ? std::string("Users") : std::string(owner);
  const std::string_view author = trim_unicode_space(contents.author);

  // Every record is made and checked before anything is written.
  std::vector<PlannedPatch> planned;
  std::vector<fs::path> category_folders;
  for (std::size_t i = 0; i < contents.patches.size(); ++i) {
    const PackPatch& patch = contents.patches[i];
    // A skipped patch still uses up its position, so the file numbers and slots of the later
    // patches keep matching their places in the pack.
    if (trim_unicode_space(patch.params).empty()) continue;
    if (auto read = read_synth_params_json(patch.params); !read) {
      return fail(contents.name + " / " + patch.name + ": " + read.error());
    }
    const std::vector<std::string> parts = category_folder_parts(patch.category);
    fs::path folder;
    // Built from the same cleaned parts as the folder, so the bank text of the record names the
    // folders as they are on disk, while record.category keeps the pack's own text.
    std::string category_path;
    for (const std::string& part : parts) {
      folder /= part;
      if (!category_path.empty()) category_path.push_back('/');
      category_path += part;
    }
    PatchFile record = new_patch_file(patch.name, patch.params);
    record.slot = i;
    record.category = patch.category;
    record.mood = patch.mood;
    // Falls back from the patch's designer to the trimmed author of the bank, then to a fixed
    // word, so the field is not left empty.
    record.designer = !patch.designer.empty() ? patch.designer
                      : !author.empty()       ? std::string(author)
                                              : std::string("Imported");
    record.author = "Moravox";
    record.origin = "mor";
    // With no owner, a bank "Dawn" and category "Pads/Warm" this is "Users/Dawn/Pads/Warm".
    // export_category takes the category back out of this shape, so the two must change together.
    record.bank = owner_label + "/" + contents.name + (parts.empty() ? "" : "/" + category_path);
    // Measures the serialised text rather than the params, since the other fields count towards
    // the file's size too.
    if (write_text_patch(record).size() > kPatchFileCap) {
      return fail(contents.name + " / " + patch.name + ": the patch file is larger than 16 MiB");
    }
    if (!folder.empty()) category_folders.push_back(folder);
    planned.push_back({i, folder / file_name_of(i, patch.name), std::move(record)});
  }

  // Writes stay inside the patch tree, also where a folder on the way is a link.
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(format_path_error(root, ec.value()));
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return fail(format_path_error(root, ec.value()));
  // The bank folder may not exist yet, and weakly_canonical resolves the part that does and
  // appends the rest. A path that cannot be resolved counts as outside. The category folders are
  // tested one by one below, because an existing bank folder can itself contain a link leading
  // elsewhere.
  const auto inside = [&](const fs::path& p) {
    std::error_code weak;
    const fs::path resolved = fs::weakly_canonical(p, weak);
    return !weak && lies_inside(resolved.native(), canonical_root.native());
  };
  if (!inside(bank_folder)) return fail(path_text(bank_folder) + " is outside the patch folder");
  for (const fs::path& folder : category_folders) {
    if (!inside(bank_folder / folder))
      return fail(path_text(bank_folder / folder) + " is outside the patch folder");
  }

  // Only an earlier installation's files are replaced: a folder of the bank's name that
  // holds patches of the user's own is not touched.
  struct stat info {};
  // stat follows links, so a link to a directory counts as an existing bank folder.
  const bool existing = ::stat(bank_folder.c_str(), &info) == 0;
  if (existing && !S_ISDIR(info.st_mode)) return fail(format_path_error(bank_folder, EEXIST));
  // Four cases follow from these two flags: no folder, so the stage is renamed whole; a folder
  // with bank.json, whose files are replaced; a folder without it and without patch files, which
  // is filled; and one with patch files but no bank.json, which is refused.
  const bool earlier_installation = existing && ::stat((bank_folder / kBankFile).c_str(), &info) == 0;
  if (existing && !earlier_installation && folder_has_patch_files(bank_folder)) {
    return fail("Users/" + relative_folder_text(relative.native()) +
                " already holds patches that were not imported: rename it to import this bank");
  }

  // The whole bank in the staging folder first.
  sweep_bank_staging(staging_dir);
  auto staging = StagingFolder::create(staging_dir);
  if (!staging) return std::unexpected(std::move(staging.error()));
  const fs::path& stage = staging->path();
  std::vector<fs::path> staged;  // relative paths, in the order they are moved in
  for (const PlannedPatch& patch : planned) {
    if (auto saved = save_patch_file(stage / patch.relative, patch.record); !saved) {
      return fail(relocated(saved.error(), stage, bank_folder));
    }
    staged.push_back(patch.relative);
  }
  std::optional<std::string> cover_name;
  if (contents.cover) {
    // A cover that does not decode or is not a recognised picture is left out without failing the
    // installation. The extension comes from the decoded bytes, not from anything the pack says
    // about them.
    if (const auto picture = decode_base64(*contents.cover)) {
      if (const auto type = cover_picture_type(*picture)) {
        cover_name = *type == "image/png" ? "cover.png" : "cover.jpg";
        if (auto written = write_file_atomic(stage / *cover_name, *picture); !written) {
          return fail(relocated(written.error(), stage, bank_folder));
        }
        staged.push_back(*cover_name);
      }
    }
  }
  if (contents.legal) {
    if (auto written = write_file_atomic(stage / kTermsFile, terms_text(contents)); !written) {
      return fail(relocated(written.error(), stage, bank_folder));
    }
    staged.push_back(kTermsFile);
  }
  if (auto written = write_file_atomic(stage / kBankFile, bank_json_text(contents)); !written) {
    return fail(relocated(written.error(), stage, bank_folder));
  }
  // Last in the list, so in a file-by-file move the new marker arrives after the files it
  // describes.
  staged.push_back(kBankFile);

  // A new bank moves in as one folder.
  if (!existing) {
    // The rename needs the parent to exist, for instance the owner's folder on the first bank of
    // that owner.
    fs::create_directories(bank_folder.parent_path(), ec);
    if (ec) return fail(format_path_error(bank_folder.parent_path(), ec.value()));
    // A plain rename would silently replace an empty folder created since the check above; with
    // this flag it fails with EEXIST instead. Renames do not cross file systems, so a staging
    // folder on another one ends in the error return below.
    if (::renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, bank_folder.c_str(), RENAME_NOREPLACE) == 0) {
      staging->release();
      return planned.size();
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return fail(format_path_error(bank_folder, errno));
    // Made meanwhile: fall through to the file-by-file move.
    fs::create_directories(bank_folder, ec);
  }

  // Over an earlier installation: its patch files and cover go, the new files move in.
  if (earlier_installation) purge_bank_patch_files(bank_folder);
  // Both names are cleared whatever the new cover is, or a bank that changes from PNG to JPEG
  // would keep two covers. A link of that name is removed itself, not its target.
  for (const char* cover : {"cover.jpg", "cover.png"}) {
    if (lstat_of(bank_folder / cover, info) && !S_ISDIR(info.st_mode))
      ::unlink((bank_folder / cover).c_str());
  }
  for (const fs::path& file : staged) {
    const fs::path target = bank_folder / file;
    // "Pads/0000_Pad.moravox" needs its folder made first; files directly in the bank folder, such
    // as bank.json, have no parent part.
    if (file.has_parent_path()) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail(format_path_error(target.parent_path(), ec.value()));
    }
    if (::rename((stage / file).c_str(), target.c_str()) != 0) return fail(format_path_error(target, errno));
  }
  // The count covers patch files only, without cover, terms and bank.json. The staging folder, by
  // now emptied of files, goes when its owner leaves scope.
  return planned.size();
}

}  // namespace moravox
