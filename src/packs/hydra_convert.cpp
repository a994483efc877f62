#include "packs/hydra_convert.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>
#include <utility>

#include "packs/hydra_bank.hpp"
#include "packs/hydra_map.hpp"
#include "store/patch_file.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"
#include "util/store_folder.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace fs = std::filesystem;

std::vector<std::uint16_t> hydra_words(std::string_view entry) {
  std::vector<std::uint16_t> words;
  if (entry.size() < kHydraWordsOffset + 2) return words;
  const std::size_t count = std::min((entry.size() - kHydraWordsOffset) / 2, kHydraMaxWords);
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto lo = static_cast<unsigned char>(entry[kHydraWordsOffset + 2 * i]);
    const auto hi = static_cast<unsigned char>(entry[kHydraWordsOffset + 2 * i + 1]);
    words.push_back(static_cast<std::uint16_t>(lo | hi << 8));
  }
  return words;
}

std::string hydra_patch_file_name(std::uint64_t slot, std::string_view name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, slot).ptr;
  const std::size_t length = static_cast<std::size_t>(end - digits);
  std::string out(length < 3 ? 3 - length : 0, '0');
  out.append(digits, end).push_back('_');
  return out.append(clean_file_stem(name)).append(".moravox");
}

namespace {

constexpr std::size_t kSaveThreads = 8;

bool is_patch_entry(std::string_view name) { return name.ends_with(".patch"); }

struct ParsedPatch {
  std::string name;
  std::string content;
  std::uint8_t category = 0;
};

std::string no_map_text(const fs::path& bank) {
  return path_text(bank) +
         ": the Hydra format is not mapped yet (no hydra_map.json next to the banks), so every converted patch "
         "would be an empty default. Nothing was written.";
}

// The bank's patches in the byte order of their entry names, every one parsed before the
// first is saved: a bank with one bad entry writes nothing.
std::expected<std::vector<ParsedPatch>, std::string> read_bank_patches(const fs::path& bank) {
  const auto fail = [&](const PatchBankError& error) { return path_text(bank) + ": " + error.display(); };
  auto entries = read_bank_entries(bank, &is_patch_entry, OtherEntries::Skip);
  if (!entries) return std::unexpected(fail(entries.error()));
  std::stable_sort(entries->begin(), entries->end(),
                   [](const BankEntry& a, const BankEntry& b) { return a.name < b.name; });
  std::vector<ParsedPatch> patches;
  patches.reserve(entries->size());
  for (BankEntry& entry : *entries) {
    auto parsed = parse_patch_entry(entry.content);
    if (!parsed) return std::unexpected(fail(parsed.error()));
    std::string name = parsed->name.empty() ? std::move(entry.name) : std::move(parsed->name);
    patches.push_back(ParsedPatch{std::move(name), std::move(entry.content), parsed->category});
  }
  return patches;
}

// Saves one converted patch, but only inside the converted folder: the bank folder is
// resolved (and made) under the rule every store write follows, so a link there that leads
// elsewhere is never written through.
std::expected<void, std::string> save_inside(const fs::path& converted_dir, const fs::path& bank_folder,
                                             const fs::path& target, const PatchFile& patch) {
  auto folder = store_folder(converted_dir, bank_folder, /*create=*/true);
  if (!folder) {
    if (folder.error().kind == FolderRefusal::Kind::Outside)
      return std::unexpected(path_text(target) + " is outside the patch folder");
    return std::unexpected(format_path_error(folder.error().at, folder.error().error));
  }
  // A blank parameter text is what the patch reader refuses: such a file could never be
  // loaded, so it is not written.
  if (trim_unicode_whitespace(patch.params).empty())
    return std::unexpected(format_path_error(target, std::string_view("the patch has no parameter block")));
  return save_patch_file(target, patch);
}

struct SaveJob {
  bool save = false;  // false: `result` already holds why the patch is not converted
  PatchFile record;
  fs::path target;
  std::uint64_t mapped = 0;
  std::expected<void, std::string> result;
};

// Saves every job that has a record. Each save is an atomic write that waits for the disk
// twice (the file, then its folder), so a bank of a hundred patches spends most of its
// time waiting; a few threads overlap those waits. Jobs name distinct files, so the order
// in which they finish does not matter. Without threads the saves run here, one by one.
void save_all(const fs::path& converted_dir, const fs::path& bank_folder, std::vector<SaveJob>& jobs) {
  const auto save = [&](SaveJob& job) { job.result = save_inside(converted_dir, bank_folder, job.target, job.record); };
  std::vector<SaveJob*> pending;
  for (SaveJob& job : jobs)
    if (job.save) pending.push_back(&job);
  if (pending.empty()) return;
  // The folder is made once before the threads start, so none of them races to make it.
  save(*pending.front());
  std::atomic<std::size_t> next{1};
  const auto work = [&] {
    for (std::size_t i = next++; i < pending.size(); i = next++) save(*pending[i]);
  };
  const std::size_t helpers =
      std::min<std::size_t>({kSaveThreads - 1, pending.size() - 1, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers (or none): the calling thread does the rest.
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::expected<BuildReport, std::string> convert_hydra_banks(const fs::path& resource_dir, const fs::path& converted_dir,
                                                            std::string_view base_params) {
  const std::vector<HydraMapEntry> map = read_hydra_map(resource_dir);
  auto banks = list_bank_files(resource_dir);
  if (!banks) return std::unexpected(path_text(resource_dir) + ": " + banks.error());
  if (banks->empty()) return std::unexpected("no .hydra banks in " + path_text(resource_dir));

  BuildReport report;
  report.outDir = path_text(converted_dir);
  for (const fs::path& bank : *banks) {
    const std::string bank_name = bank_name_of(bank);
    // The folder is a safe file name of the bank's name, so no bank name can land in the
    // converted folder itself or climb out of it; the records keep the name as shown.
    const fs::path bank_folder = converted_dir / sanitize_file_name(bank_name);
    const std::string shown = single_line_text(bank_name);
    if (map.empty()) return std::unexpected(no_map_text(bank));

    auto patches = read_bank_patches(bank);
    if (!patches) return std::unexpected(std::move(patches.error()));

    // Every record first; then the saves, which may run side by side; then the counts in
    // position order, so the report is the same whichever save finished first.
    std::vector<SaveJob> jobs(patches->size());
    for (std::size_t slot = 0; slot < patches->size(); ++slot) {
      const ParsedPatch& patch = (*patches)[slot];
      SaveJob& job = jobs[slot];
      if (patch.content.size() < kHydraWordsOffset + 2) {
        job.result = std::unexpected(bank_name + " / " + patch.name + ": body too short");
        continue;
      }
      std::vector<std::uint16_t> words = hydra_words(patch.content);
      MappedParams params = apply_hydra_map(map, words, base_params);
      job.mapped = params.count;
      PatchFile& record = job.record;
      record.slot = slot;
      record.name = patch.name;
      record.category = std::string(bank_category_name(patch.category));
      record.designer = designer_initials(patch.name);
      record.author = shown;
      record.origin = "hydra";
      record.bank = shown;
      record.params = std::move(params.params);
      record.words = std::move(words);
      record.categoryCode = patch.category;
      job.target = bank_folder / hydra_patch_file_name(slot, patch.name);
      job.save = true;
    }
    save_all(converted_dir, bank_folder, jobs);

    std::uint64_t written = 0, mapped = 0;
    for (SaveJob& job : jobs) {
      if (!job.result) {
        report.errors.push_back(std::move(job.result.error()));
        continue;
      }
      ++written;
      mapped = job.mapped;
    }
    ++report.banks;
    report.written += written;
    report.mappedPerPatch = std::max(report.mappedPerPatch, mapped);
  }
  return report;
}

}  // namespace moravox
