// The SQ-80 and WAVE volumes written by fresh processes: each process builds the tables
// itself, two of them give the same tree, each in under 10 s, and every patch read back
// from disk passes the factory bank's render check. Run by ctest as volumes.FreshProcess
// (release tree only); by hand with MORAVOX_VOLUME_FRESH=1 in the environment of
// "moravox_core_tests --gtest_filter=VolumeFreshProcess.*".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "factory/recipe_render.hpp"
#include "patch/synth_params.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"
#include "temp_dir.hpp"
#include "volume_test_util.hpp"
#include "volumes/sq80_volume.hpp"
#include "volumes/sq80_voices.hpp"
#include "volumes/volume_commands.hpp"
#include "volumes/wave_volume.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

constexpr const char* kChildVariable = "MORAVOX_VOLUME_CHILD";

// In the child: writes the volume named by the variable into MORAVOX_DATA_DIR.
TEST(VolumeFreshChild, GeneratesTheVolume) {
  const char* which = std::getenv(kChildVariable);
  if (which == nullptr) GTEST_SKIP() << "run by VolumeFreshProcess";
  const auto report = std::string(which) == "sq80" ? generate_sq80_volume(null_event_sink())
                                                   : generate_wave_volume(null_event_sink());
  ASSERT_TRUE(report.has_value()) << report.error();
  ASSERT_TRUE(report->errors.empty()) << report->errors.front();
}

std::string tree_digest(const fs::path& root) {
  return test::shell_output("cd " + test::shell_quoted(root) + " && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

// Seconds the child took to write the volume into `data`.
double run_child(const std::string& which, const fs::path& data) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto start = std::chrono::steady_clock::now();
  (void)test::shell_output(std::string(kChildVariable) + "=" + which + " MORAVOX_DATA_DIR=" + test::shell_quoted(data) + " " +
                          test::shell_quoted(self) + " --gtest_filter=VolumeFreshChild.GeneratesTheVolume >/dev/null 2>&1");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Fresh {
  const char* which;
  std::string_view title;
  std::size_t total;
  const WavetableMap& (*map)();
};

TEST(VolumeFreshProcess, TwoProcessesGiveOneTreeThatPassesTheRenderCheck) {
  if (std::getenv("MORAVOX_VOLUME_FRESH") == nullptr) GTEST_SKIP() << "run by ctest as volumes.FreshProcess";
  const Fresh volumes[] = {{"sq80", kSq80VolumeTitle, 300, sq80_wavetable_map},
                           {"wave", kWaveVolumeTitle, 200, wave_wavetable_map}};
  for (const Fresh& v : volumes) {
    SCOPED_TRACE(v.which);
    test::TempDir a, b;
    const double first = run_child(v.which, a.path());
    const double second = run_child(v.which, b.path());
    // The time is a speed figure (target under 10 s), reported here and by the benchmark, not
    // asserted: a loaded machine would fail a sound build.
    std::printf("%s volume in a fresh process: %.2f s, %.2f s (target under 10 s)\n", v.which, first, second);
    const fs::path volume = a.path() / "patches" / "Users" / v.title;
    const std::string digest = tree_digest(volume);
    EXPECT_EQ(std::count(digest.begin(), digest.end(), '\n'), static_cast<std::ptrdiff_t>(v.total + 2));
    EXPECT_EQ(tree_digest(b.path() / "patches" / "Users" / v.title), digest);

    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(volume))
      if (e.is_regular_file() && e.path().extension() == ".moravox") files.push_back(e.path());
    ASSERT_EQ(files.size(), v.total);
    const WavetableMap& tables = v.map();
    std::vector<std::string> failures(files.size());
    std::atomic<std::size_t> next{0};
    {
      std::vector<std::jthread> pool;
      for (unsigned w = 0; w < std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u); ++w) {
        pool.emplace_back([&] {
          for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            auto patch = parse_patch_text(files[i]);
            if (!patch) {
              failures[i] = patch.error();
              continue;
            }
            auto params = read_synth_params_json(patch->params);
            if (!params) {
              failures[i] = "params: " + params.error();
              continue;
            }
            const auto r = test::render_patch_note(*params, test::render_key_for(patch->category), tables);
            if (auto check = test::passes_render_check(r); !check) failures[i] = check.message();
          }
        });
      }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(failures[i].empty()) << fs::relative(files[i], volume).string() << ": " << failures[i];
  }
}

}  // namespace
}  // namespace moravox
