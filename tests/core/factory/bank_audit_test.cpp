// The bank audit: the factory bank is installed into a fresh data folder, and every patch
// file, read back as the library reads it, passes the render check. Run through ctest's
// factory.BankAudit (whole bank, every core) or factory.BankAuditSampled (the sanitizer tree:
// every 20th patch, at most four workers); by hand, with MORAVOX_BANK_AUDIT=1 and optionally
// MORAVOX_BANK_AUDIT_EVERY=n and MORAVOX_BANK_AUDIT_WORKERS=n in the environment of
// "moravox_core_tests --gtest_filter=FactoryBankAudit.*".
// It prints the 20 quietest and the 20 loudest patches and the largest gain reduction of the
// limiter, so a new family shows where it sits in the bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "factory/bank_install.hpp"
#include "recipe_render.hpp"
#include "store/library_fixture.hpp"
#include "store/maintenance.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  return v == 0 ? fallback : static_cast<std::size_t>(v);
}

struct Audited {
  std::string file;
  double loudest_db = -300.0;
  float smallest_gain = 1.0f;
  std::string failure;  // empty when it passed
};

class FactoryBankAudit : public test::DataFolderTest {};

TEST_F(FactoryBankAudit, EveryWrittenPatchPassesTheRenderCheck) {
  if (std::getenv("MORAVOX_BANK_AUDIT") == nullptr) GTEST_SKIP() << "run by ctest as factory.BankAudit";
  const std::size_t every = env_number("MORAVOX_BANK_AUDIT_EVERY", 1);
  const std::size_t workers = env_number("MORAVOX_BANK_AUDIT_WORKERS", std::max(1u, std::thread::hardware_concurrency()));

  const fs::path folder = factory_bank_dir();
  const ContentReport installed =
      install_factory_bank(folder, params_to_json_text, progress_, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(installed.errors.empty()) << installed.errors.front();

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".moravox") files.push_back(e.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  ASSERT_EQ(files.size(), installed.written);
  // MORAVOX_BANK_AUDIT_MATCH keeps only the files whose name holds the text: one entry at a
  // time while its trim is tried.
  const char* match = std::getenv("MORAVOX_BANK_AUDIT_MATCH");
  std::vector<fs::path> chosen;
  for (std::size_t i = 0; i < files.size(); i += every)
    if (match == nullptr || files[i].filename().string().find(match) != std::string::npos) chosen.push_back(files[i]);

  std::vector<Audited> results(chosen.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < chosen.size();) {
      Audited& out = results[i];
      out.file = fs::relative(chosen[i], folder).string();
      auto patch = parse_patch_text(chosen[i]);
      if (!patch) {
        out.failure = patch.error();
        continue;
      }
      auto params = read_synth_params_json(patch->params);
      if (!params) {
        out.failure = "params: " + params.error();
        continue;
      }
      const test::RenderResult r = test::render_patch_note(*params, test::render_key_for(patch->category));
      out.loudest_db = r.loudest_window_db;
      out.smallest_gain = r.smallest_limiter_gain;
      if (auto check = test::passes_render_check(r); !check) out.failure = check.message();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t w = 0; w < std::min(workers, chosen.size()); ++w) pool.emplace_back(work);
  }

  for (const Audited& a : results) EXPECT_TRUE(a.failure.empty()) << a.file << ": " << a.failure;

  std::vector<const Audited*> by_level;
  for (const Audited& a : results) by_level.push_back(&a);
  std::sort(by_level.begin(), by_level.end(), [](const Audited* a, const Audited* b) { return a->loudest_db < b->loudest_db; });
  const std::size_t shown = std::min<std::size_t>(20, by_level.size());
  std::string text = "audited " + std::to_string(results.size()) + " of " + std::to_string(files.size()) + " patches\n";
  auto row = [](const Audited* a) {
    char line[64];
    std::snprintf(line, sizeof line, "  %8.2f dBFS  ", a->loudest_db);
    return std::string(line) + a->file + "\n";
  };
  text += "quietest:\n";
  for (std::size_t i = 0; i < shown; ++i) text += row(by_level[i]);
  text += "loudest:\n";
  for (std::size_t i = 0; i < shown; ++i) text += row(by_level[by_level.size() - 1 - i]);
  const auto squeezed = std::min_element(results.begin(), results.end(),
                                         [](const Audited& a, const Audited& b) { return a.smallest_gain < b.smallest_gain; });
  if (squeezed != results.end()) {
    char line[96];
    std::snprintf(line, sizeof line, "largest gain reduction: %.2f dB in ",
                  -20.0 * std::log10(std::max(squeezed->smallest_gain, 1e-9f)));
    text += line + squeezed->file + "\n";
  }
  std::fputs(text.c_str(), stdout);
}

}  // namespace
}  // namespace moravox
