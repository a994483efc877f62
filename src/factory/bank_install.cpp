#include "factory/bank_install.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/thread_name.hpp"
#include "factory/authored.hpp"
#include "factory/catalogue.hpp"
#include "factory/curated.hpp"
#include "patch/floors.hpp"
#include "store/data_dir.hpp"
#include "store/maintenance.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/system_error.hpp"
#include "util/thread_priority.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

constexpr unsigned kMaxWorkers = 8;
// How much kinder than their starter the workers are to the rest of the machine.
constexpr int kWorkerNice = 10;

bool floors_apply(std::string_view category) {
  return category == "Electric Guitar" || category.ends_with("/Wavetables") || category.ends_with("/Hybrid") ||
         category.ends_with("/SQ-80") || category.ends_with("/ESQ-1");
}

struct Outcome {
  bool finished = false;
  std::string path;                  // lexically normal, as the prune spells it
  std::optional<std::string> error;  // the save's error text
};

// The jobs of one install: workers take positions in order and file their outcome; the
// caller reads the outcomes in order.
class InstallJobs {
 public:
  InstallJobs(const fs::path& folder, std::span<const CatalogueEntry> entries, const ParamsWriter& params)
      : folder_(folder), entries_(entries), params_(params), outcomes_(entries.size()) {}

  void work() {
    for (;;) {
      const std::size_t m = next_.fetch_add(1);
      if (m >= entries_.size()) return;
      Outcome out;
      try {
        out = write_entry(m);
      } catch (...) {
        std::lock_guard held(mutex_);
        if (!failure_) failure_ = std::current_exception();
        out.error = "";
      }
      std::lock_guard held(mutex_);
      out.finished = true;
      outcomes_[m] = std::move(out);
      ready_.notify_all();
    }
  }

  Outcome take(std::size_t m) {
    std::unique_lock held(mutex_);
    ready_.wait(held, [&] { return outcomes_[m].finished; });
    return std::move(outcomes_[m]);
  }

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  Outcome write_entry(std::size_t m) const {
    const CatalogueEntry& entry = entries_[m];
    const fs::path path = folder_ / entry.category / factory_patch_file_name(m, entry.name);
    SynthParams patch = expand_authored_patch(entry.recipe);
    if (floors_apply(entry.category)) floor_patch_params(patch);
    const PatchFile record = factory_patch_file(entry, m, params_(patch));
    Outcome out;
    out.path = path.lexically_normal().native();
    if (auto saved = save_patch_file(path, record); !saved) out.error = std::move(saved.error());
    return out;
  }

  const fs::path& folder_;
  std::span<const CatalogueEntry> entries_;
  const ParamsWriter& params_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Outcome> outcomes_;
  std::exception_ptr failure_;
};

// The system's text of a failed atomic write, without its "{path}: " lead.
std::string without_path(const std::string& error, const fs::path& path) {
  const std::string lead = path_text(path) + ": ";
  return error.starts_with(lead) ? error.substr(lead.size()) : error;
}

}  // namespace

std::string factory_patch_file_name(std::size_t position, std::string_view name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  std::string out(digits, end);
  if (out.size() < 4) out.insert(0, 4 - out.size(), '0');
  out += '_';
  for (const char c : name) out += c == ' ' ? '_' : c;
  out += ".moravox";
  return out;
}

PatchFile factory_patch_file(const CatalogueEntry& entry, std::size_t position, std::string params_text) {
  PatchFile record = new_patch_file(entry.name, std::move(params_text));
  record.category = entry.category;
  record.mood = entry.mood;
  record.author = "Moravox";
  record.origin = "moravox";
  record.bank = "Moravox " + entry.category;
  record.slot = position;
  record.designer = kFactoryDesigner;
  return record;
}

ContentReport install_catalogue(const fs::path& folder, std::span<const CatalogueEntry> entries,
                                const ParamsWriter& params, const ProgressReporter& progress,
                                CatalogueInstallOptions options) {
  ContentReport report;
  const std::size_t count = entries.size();
  const fs::path stamp = folder / kFactoryBankStamp;

  // No stamp may stand while the patches it vouches for are being replaced.
  if (::unlink(stamp.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    report.errors.push_back(format_path_error(stamp, errno));

  unsigned workers = options.workers;
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(count, 1)));

  InstallJobs jobs(folder, entries, params);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    try {
      threads.emplace_back([&jobs] {
        name_this_thread("moravox-bank");
        lower_this_thread_priority(kWorkerNice);
        jobs.work();
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) jobs.work();  // no thread to be had: the caller writes them all

  WrittenSet written;
  for (std::size_t m = 0; m < count; ++m) {
    if (m % 10 == 0 || m + 1 == count) progress(m, count);
    Outcome out = jobs.take(m);
    if (out.error) {
      if (!out.error->empty()) report.errors.push_back(std::move(*out.error));
      continue;
    }
    ++report.written;
    written.insert(std::move(out.path));
  }
  for (std::thread& t : threads) t.join();
  jobs.rethrow_failure();

  prune_factory_bank(folder, written, report.errors);
  progress(count, count);

  if (count == options.complete_size && report.errors.empty()) {
    if (auto stamped = write_file_atomic(stamp, std::to_string(kFactoryBankVersion) + "\n"); !stamped)
      report.errors.push_back("could not stamp the bank: " + without_path(stamped.error(), stamp));
  }
  return report;
}

ContentReport install_factory_bank(const fs::path& folder, const ParamsWriter& params, EventSink&,
                                   const ProgressReporter& progress) {
  const std::vector<CatalogueEntry> catalogue = build_factory_catalogue();
  // Stamped once every entry of the catalogue as this build makes it is written. While some
  // families are still to join, that is fewer than kFactoryBankEntries: waiting for the full
  // count would rewrite the whole bank at every start.
  // Two workers: the bank is built at start-up beside live audio and a page that is just
  // coming up, on lowered priority; the program may be one of several starting at once.
  return install_catalogue(folder, catalogue, params, progress, {.complete_size = catalogue.size(), .workers = 2});
}

void register_factory_bank_installer() {
  static std::once_flag once;
  std::call_once(once, [] { register_factory_bank_writer(install_factory_bank); });
}

std::size_t count_curated_categories() {
  std::set<std::string_view> categories;
  const std::vector<InstrumentDef> curated = build_curated_instruments();
  for (const InstrumentDef& def : curated) categories.insert(def.category);
  return categories.size();
}

BuildReport run_factory_bank_build(EventSink& handle) {
  BankStoreGuard held = wait_bank_store_lock();
  const fs::path folder = factory_bank_dir();
  report_patch_progress(handle, "building", 0, kFactoryBankEntries);
  ContentReport installed = install_factory_bank(folder, params_to_json_text, handle, report_building_progress(handle));
  report_patch_progress(handle, "done", kFactoryBankEntries, kFactoryBankEntries);
  BuildReport report;
  report.banks = count_curated_categories();
  report.written = installed.written;
  report.errors = std::move(installed.errors);
  report.mappedPerPatch = 0;
  report.outDir = path_text(folder);
  return report;
}

}  // namespace moravox
