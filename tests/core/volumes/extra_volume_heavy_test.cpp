// The extra volume as the program makes it, in the release tree only (ctest's
// volumes.ExtraVolumeHeavy, label release-only; by hand with MORAVOX_EXTRA_VOLUME_HEAVY=1 in
// the environment of "moravox_core_tests --gtest_filter=ExtraVolumeHeavy.*"): two processes
// build it into two empty data folders, one through the start-up maintenance and one through
// the command's body; the trees must be identical and every patch must pass the render check
// of the factory bank audit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "factory/recipe_render.hpp"
#include "patch/synth_params.hpp"
#include "store/content_writers.hpp"
#include "store/library_fixture.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"
#include "temp_dir.hpp"
#include "volume_test_util.hpp"
#include "volumes/extra_volume.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Run in a child process by the test below, in its own data folder.
TEST(ExtraVolumeChild, BuildsTheVolume) {
  const char* mode = std::getenv("MORAVOX_EXTRA_VOLUME_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "run as a child of ExtraVolumeHeavy";
  if (std::string(mode) == "maintain") {
    set_content_writers({});
    register_extra_volume_builder();
    maintain_banks(nullptr);
  } else {
    auto built = run_extra_volume_build(null_event_sink());
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->errors.empty());
  }
}

std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = test::read_text(e.path());
  return out;
}

TEST(ExtraVolumeHeavy, TwoProcessesWriteIdenticalTreesThatPassTheBankAudit) {
  if (std::getenv("MORAVOX_EXTRA_VOLUME_HEAVY") == nullptr) GTEST_SKIP() << "run by ctest as volumes.ExtraVolumeHeavy";
  test::TempDir base;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const auto start = [&](const std::string& mode) {
    const fs::path data = base.path() / mode;
    fs::create_directories(data);
    const std::string command = "MORAVOX_DATA_DIR=" + test::shell_quoted(data) + " MORAVOX_EXTRA_VOLUME_CHILD=" + mode + " " +
                                test::shell_quoted(self) + " --gtest_filter=ExtraVolumeChild.BuildsTheVolume 2>&1";
    return ::popen(command.c_str(), "r");
  };
  // Both children run at once; each output is read to its end.
  FILE* children[2] = {start("maintain"), start("command")};
  for (FILE* child : children) {
    ASSERT_NE(child, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(child), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }

  const fs::path maintained = base.path() / "maintain";
  const std::map<std::string, std::string> a = files_below(maintained / "patches");
  const std::map<std::string, std::string> b = files_below(base.path() / "command" / "patches");
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [path, text] : a) {
    ASSERT_TRUE(b.contains(path)) << path;
    EXPECT_EQ(b.at(path), text) << path;
  }
  EXPECT_EQ(a.at(".extra-volume-built"), "1");
  const std::string volume = std::string("Users/") + kExtraVolumeFolder + "/";
  EXPECT_EQ(a.at(volume + ".extra-version"), "7\n");
  const std::string names = a.at(volume + ".extra-names");
  std::vector<fs::path> patches;
  for (const auto& [path, text] : a)
    if (path.ends_with(".moravox")) patches.push_back(maintained / "patches" / path);
  EXPECT_EQ(static_cast<std::size_t>(std::count(names.begin(), names.end(), '\n')), patches.size());
  EXPECT_GT(patches.size(), 100u);
  EXPECT_LE(patches.size(), 500u);

  // The bank audit's check on every patch as the library reads it back.
  std::vector<std::string> failures(patches.size());
  std::vector<float> peaks(patches.size(), 0.0f);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < patches.size();) {
      auto patch = parse_patch_text(patches[i]);
      if (!patch) {
        failures[i] = patch.error();
        continue;
      }
      auto params = read_synth_params_json(patch->params);
      if (!params) {
        failures[i] = "params: " + params.error();
        continue;
      }
      const test::RenderResult r = test::render_patch_note(*params, test::render_key_for(patch->category));
      peaks[i] = r.peak_into_limiter;
      if (auto check = test::passes_render_check(r); !check) failures[i] = check.message();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) pool.emplace_back(work);
  }
  for (std::size_t i = 0; i < patches.size(); ++i)
    EXPECT_TRUE(failures[i].empty()) << patches[i].filename() << ": " << failures[i];
  const float loudest = *std::max_element(peaks.begin(), peaks.end());
  std::printf("%zu extra patches written and audited, the loudest limiter input %.2f dBFS\n", patches.size(),
              20.0 * std::log10(std::max(static_cast<double>(loudest), 1e-9)));
}

}  // namespace
}  // namespace moravox
