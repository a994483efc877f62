/*
 * Gathers patches, wraps them with the request's texts into pack contents, has them encoded in
 * memory and writes the result as one file. prepare_export does the checks on content and
 * password, and export_mor then runs the writer, the choice of destination and the file write in
 * that order, so nothing is written to disk until the whole pack has been built. Each stage hands
 * its error text straight back to the caller.
 */
#include "packs/export_mor.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "packs/bank_installer.hpp"
#include "packs/export_collection.hpp"
#include "packs/pack_commands.hpp"
#include "packs/pack_writer.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUsersBankPrefix = "Users/";
constexpr std::string_view kJpegDataUrl = "data:image/jpeg;base64,";
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr std::string_view kExportRelativeText = "choose a full folder path for the export: ";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// One selected file: tried inside the factory tree, then inside the user tree, whatever
// the kind of the export; the second failure is the one reported.
std::expected<PackPatch, std::string> gather_path(const std::string& path, const ExportFolders& folders) {
  auto resolved = read_patch_file(path, folders.factory_root);
  if (!resolved) resolved = read_patch_file(path, folders.users_root);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto parsed = parse_patch_text(*resolved);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Taken while the record is still whole, before its fields are moved out below.
  std::string category = export_category(*parsed);
  return PackPatch{std::move(parsed->name), std::move(category), std::move(parsed->mood),
                   std::move(parsed->designer), std::move(parsed->params)};
}

// An import installs at most kMaxInstalledPatches patches; a larger pack could be written
// but never opened again, so it is refused before anything is read.
static_assert(kMaxInstalledPatches == 100'000, "the text below names the limit");
std::unexpected<std::string> too_many_patches() { return fail("the bank holds too many patches (at most 100000)"); }

// Explicit paths win over a category and keep the order of the request; a single unreadable one
// fails the export. A category walk skips unreadable patches instead, and its result is sorted by
// name.
std::expected<std::vector<PackPatch>, std::string> gather(const ExportRequest& request, const ExportFolders& folders,
                                                          bool factory) {
  std::vector<PackPatch> patches;
  if (request.paths.size() > kMaxInstalledPatches) return too_many_patches();
  if (!request.paths.empty()) {
    patches.reserve(request.paths.size());
    for (const std::string& path : request.paths) {
      auto patch = gather_path(path, folders);
      if (!patch) return std::unexpected(std::move(patch.error()));
      patches.push_back(std::move(*patch));
    }
    return patches;
  }
  if (!request.category) return fail(kNothingToExportText);
  // The kind of export selects the tree only here; explicit paths are looked up in both trees.
  const fs::path& root = factory ? folders.factory_root : folders.users_root;
  if (auto walked = collect_category_patches(root, request.category, "", patches); !walked)
    return std::unexpected(std::move(walked.error()));
  // The size of a walk is known only afterwards, so the limit is tested here rather than up front
  // as for paths.
  if (patches.size() > kMaxInstalledPatches) return too_many_patches();
  // The walk yields directory order, which is arbitrary, so sorting settles the order of the pack;
  // patches with equal names stay in the order they were found.
  std::stable_sort(patches.begin(), patches.end(),
                   [](const PackPatch& a, const PackPatch& b) { return a.name < b.name; });
  return patches;
}

// Whether the path's last component is a plain name ("x.mor", not "x.mor/" nor ".").
bool names_mor_file(const std::string& path) {
  const fs::path file = fs::path(path).filename();
  return !file.empty() && file != "." && file != ".." && is_mor_file_name(path);
}

}  // namespace

// Ignores ASCII case, so "Factory" counts too. A missing kind or any other text, including one
// with spaces around it, means a user export.
bool is_factory_export(const std::optional<std::string>& kind) {
  if (!kind || kind->size() != 7) return false;
  constexpr std::string_view kFactory = "factory";
  for (std::size_t i = 0; i < kFactory.size(); ++i) {
    const char c = (*kind)[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kFactory[i]) return false;
  }
  return true;
}

// Undoes the bank text written by install_bank: "Users/Dawn/Pads/Warm" loses "Users/", then the
// bank name up to the next slash, leaving "Pads/Warm". "Users/Dawn" has no folder part, so the
// patch's own category is used, as it is for a bank text without that prefix.
std::string export_category(const PatchFile& patch) {
  const std::string_view bank = patch.bank;
  if (bank.starts_with(kUsersBankPrefix)) {
    const std::string_view rest = bank.substr(kUsersBankPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      const std::string_view path = rest.substr(slash + 1);
      if (!trim_unicode_space(path).empty()) return std::string(path);
    }
  }
  return patch.category;
}

// Loops because a prefix may have been added more than once. The match is exact and JPEG prefixes
// go before PNG ones; text starting with neither is returned as it came.
std::string strip_cover_data_url(std::string_view cover) {
  while (cover.starts_with(kJpegDataUrl)) cover.remove_prefix(kJpegDataUrl.size());
  while (cover.starts_with(kPngDataUrl)) cover.remove_prefix(kPngDataUrl.size());
  return std::string(cover);
}

// For the name "Dawn", no destination or a blank one gives "Dawn.mor" in the exports folder,
// "/tmp/out" gives "/tmp/out/Dawn.mor", and "/tmp/set.mor" is used as the file itself.
std::expected<fs::path, std::string> export_destination(const std::optional<std::string>& destination,
                                                        std::string_view name, const fs::path& exports_dir) {
  const std::string file_name = sanitize_file_name(name) + ".mor";
  const std::string_view trimmed = destination ? trim_unicode_space(*destination) : std::string_view();
  if (trimmed.empty()) return exports_dir / file_name;
  const std::string chosen(trimmed);
  // A relative path would depend on the working directory of the process, so it is refused.
  if (!chosen.starts_with('/')) return fail(std::string(kExportRelativeText) + echo_text(chosen));
  std::error_code ec;
  // An existing folder called "set.mor" is still treated as a folder, and the file goes inside it.
  if (names_mor_file(chosen) && !fs::is_directory(chosen, ec)) return fs::path(chosen);
  return fs::path(chosen) / file_name;
}

std::expected<PreparedExport, std::string> prepare_export(const ExportRequest& request, const ExportFolders& folders,
                                                          const FactoryPassphrase& passphrase) {
  const bool factory = is_factory_export(request.kind);
  // Gathering comes before the password checks, so an export with nothing in it reports that
  // first.
  auto patches = gather(request, folders, factory);
  if (!patches) return std::unexpected(std::move(patches.error()));
  if (patches->empty()) return fail(kNothingToExportText);

  PreparedExport out;
  PackContents& c = out.contents;
  c.name = request.name;
  c.owner = factory ? kFactoryOwner : kUsersOwner;
  c.description = request.description.value_or("");
  c.author = request.author.value_or("");
  c.patches = std::move(*patches);
  c.legal = request.legal;
  if (request.cover) c.cover = strip_cover_data_url(*request.cover);
  c.kind = factory ? PackKind::Factory : PackKind::User;

  if (factory) {
    // Two levels are told apart: the outer failure means the passphrase is malformed, an empty
    // inner value that none is set.
    if (!passphrase) return fail(kFactoryPassphraseMalformed);
    if (!passphrase->has_value()) return fail(kFactoryPassphraseMissingText);
    out.password = **passphrase;
  } else {
    out.password = request.password.value_or("");
    // Trimming serves the blank test only. A password with spaces around it is used exactly as
    // given, and has to be typed the same way to open the pack.
    if (trim_unicode_space(out.password).empty()) return fail(kExportPasswordRequiredText);
  }
  return out;
}

std::expected<void, std::string> place_export_file(const fs::path& path, std::string_view bytes) {
  const fs::path parent = path.parent_path();
  // A bare file name has no parent, and there is no folder to make for it.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(format_path_error(parent, ec.value()));
  }
  return write_file_atomic(path, bytes);
}

std::expected<fs::path, std::string> export_mor(const ExportRequest& request, const ExportFolders& folders) {
  return export_mor(request, folders, factory_pack_passphrase());
}

std::expected<fs::path, std::string> export_mor(const ExportRequest& request, const ExportFolders& folders,
                                                const FactoryPassphrase& passphrase, RandomSource random) {
  auto prepared = prepare_export(request, folders, passphrase);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto bytes = write_pack(prepared->contents, prepared->password, random);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Releases the patch texts, which can be large, before the file is written. The destination is
  // built from request.name, so nothing below reads the contents again.
  prepared->contents.patches = {};  // only the file's bytes are needed from here on
  auto path = export_destination(request.destination, request.name, folders.exports_dir);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto placed = place_export_file(*path, *bytes); !placed) return std::unexpected(std::move(placed.error()));
  return *path;
}

}  // namespace moravox
