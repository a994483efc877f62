/*
 * Checks where the data folder and the bundled patches are looked for, and how the bank store's
 * lock behaves. The folder tests change environment variables inside a scope that restores them,
 * or build a small tree under the temporary folder and search it from given starts. The lock tests
 * use a second thread for contention and a child process for the lasting failure mark, so that
 * mark cannot reach other tests.
 */
#include "store/data_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvScope {
 public:
  // Saves the values in the order of kNames, which the destructor relies on when it pairs them by
  // index. A variable that is not set is kept apart from an empty one.
  EnvScope() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvScope() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  // Null clears the variable. The change is undone only if an EnvScope was made before it and the
  // name is listed in kNames.
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[] = {"MORAVOX_DATA_DIR", "XDG_CONFIG_HOME", "HOME", "TMPDIR"};
  std::vector<std::optional<std::string>> saved_;
};

// The order is MORAVOX_DATA_DIR, XDG_CONFIG_HOME, HOME, then the temporary folder. An empty or
// relative value is passed over as if it were not set, so "rel/dir" with a home of "/home/u" gives
// "/home/u/.config/moravox". The first variable is used as it stands, trailing slash included; the
// others get a "moravox" folder added.
TEST(DataDir, EnvironmentTable) {
  struct Case {
    const char* data;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/synth", "/cfg", "/home/u", "/srv/synth"},
      {"/srv/synth/", nullptr, nullptr, "/srv/synth/"},
      {"", "/cfg", "/home/u", "/cfg/moravox"},  // an empty value must not mean the working folder
      {"rel/dir", nullptr, "/home/u", "/home/u/.config/moravox"},
      {nullptr, "/cfg", "/home/u", "/cfg/moravox"},
      {nullptr, "", "/home/u", "/home/u/.config/moravox"},
      {nullptr, "cfg", "/home/u", "/home/u/.config/moravox"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/moravox"},
      {nullptr, nullptr, "", "/usr/moravox"},
      {nullptr, nullptr, "home", "/usr/moravox"},
      {nullptr, nullptr, nullptr, "/usr/moravox"},
  };
  for (const auto& c : cases) {
    // One scope per row, so nothing set for a row is left over for the next.
    EnvScope env;
    EnvScope::set("MORAVOX_DATA_DIR", c.data);
    EnvScope::set("XDG_CONFIG_HOME", c.xdg);
    EnvScope::set("HOME", c.home);
    EnvScope::set("TMPDIR", "/usr");  // any existing folder
    EXPECT_EQ(data_dir().string(), c.expected)
        << (c.data ? c.data : "-") << " " << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
  EnvScope env;
  EnvScope::set("MORAVOX_DATA_DIR", "/d");
  EXPECT_EQ(user_bank_dir().string(), "/d/patches/Users");
  EXPECT_EQ(extra_volume_marker_path().string(), "/d/patches/.extra-volume-built");
  EXPECT_EQ(converted_patch_dir().string(), "/d/patches/converted");
}

class ResourceDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("moravox-resdir-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
  }
  fs::path root_;
};

TEST_F(ResourceDirTest, SearchesFiveLevelsUp) {
  // From g, five steps up pass f, e, d and c and reach b, so a/b is the last folder searched.
  const fs::path deep = root_ / "a/b/c/d/e/f/g";
  fs::create_directories(deep);
  touch(root_ / "a/b/Info/patches/x.hydra");
  std::vector<fs::path> starts{deep};
  EXPECT_EQ(find_resource_dir_from(starts), root_ / "a/b/Info/patches");

  // The nearer folder has to go first, or it would be found again and hide the limit.
  fs::remove_all(root_ / "a/b/Info");
  touch(root_ / "a/Info/patches/x.hydra");  // six levels up: out of reach
  EXPECT_EQ(find_resource_dir_from(starts), std::nullopt);
}

// The extension must be exactly ".hydra", in lower case, at the end and after a non-empty stem.
// The name with byte 0xFF, which is not valid UTF-8, does not qualify either.
TEST_F(ResourceDirTest, OnlyARealHydraExtensionQualifies) {
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{".hydra", false}, {"bank.HYDRA", false}, {"bank.hydra.txt", false},
               {"x.y.hydra", true}, {"bank.hydra", true}, {"bank\xff.hydra", false}};
  for (const auto& c : cases) {
    // Removes the previous row's file, which could otherwise make this row succeed.
    fs::remove_all(root_ / "Info");
    touch(root_ / "Info/patches" / c.name);
    std::vector<fs::path> starts{root_};
    EXPECT_EQ(find_resource_dir_from(starts).has_value(), c.found) << c.name;
  }
  fs::remove_all(root_ / "Info");
  fs::create_directories(root_ / "Info/patches/dir.hydra");  // the kind of entry does not matter
  std::vector<fs::path> starts{root_};
  EXPECT_TRUE(find_resource_dir_from(starts).has_value());
}

// Both folders would qualify, so the order of the starts decides. A start that does not exist is
// no error; the search goes on to the next one.
TEST_F(ResourceDirTest, EarlierStartFolderWins) {
  touch(root_ / "work/Info/patches/a.hydra");
  touch(root_ / "exe/Info/patches/b.hydra");
  std::vector<fs::path> starts{root_ / "work", root_ / "exe"};
  EXPECT_EQ(find_resource_dir_from(starts), root_ / "work/Info/patches");
  std::vector<fs::path> missing{root_ / "nowhere", root_ / "exe"};
  EXPECT_EQ(find_resource_dir_from(missing), root_ / "exe/Info/patches");
}

TEST(BankStoreLock, TryGivesUpWhileHeldAndWaitWaits) {
  {
    auto held = try_bank_store_lock();
    ASSERT_TRUE(held.has_value());
    bool other_got_it = true;
    // Tried from another thread, because contention between threads is what is being tested. The
    // join comes before the plain bool is read, so no atomic is needed.
    std::thread([&] { other_got_it = try_bank_store_lock().has_value(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  auto again = try_bank_store_lock();
  EXPECT_TRUE(again.has_value());

  // A waiter started while the lock is held gets it only after the holder lets go.
  std::atomic<bool> released{false};
  std::atomic<bool> acquired{false};
  // Written by the waiter and read after join, which makes a plain bool enough.
  bool released_when_acquired = false;
  std::thread waiter([&] {
    auto g = wait_bank_store_lock();
    released_when_acquired = released.load();
    acquired = true;
  });
  // Gives the waiter time to reach the lock. If it starts late, the next check still passes, so a
  // slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load()) << "the waiter took a held lock";
  // Set before the lock is let go. A waiter that gets the lock properly must then see true; one
  // that got in earlier would have seen false.
  released = true;
  again.reset();
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(released_when_acquired);
  // And the lock is free again afterwards.
  EXPECT_TRUE(try_bank_store_lock().has_value());
}

TEST(BankStoreLock, AnEscapingErrorMarksTheLockForGood) {
  // The mark lasts for the rest of the run, so it is shown in a child process.
  EXPECT_EXIT(
      {
        try {
          // The guard is destroyed while the exception unwinds the block, and that is what sets
          // the mark. From then on trying fails even though nobody holds the lock, while waiting
          // still gets it. The child exits with 0 only if the mark is set and the try was refused.
          auto g = wait_bank_store_lock();
          throw std::runtime_error("rebuild failed");
        } catch (const std::exception&) {
        }
        const bool tried = try_bank_store_lock().has_value();
        auto waited = wait_bank_store_lock();  // still usable by the waiting holders
        std::exit(bank_store_lock_failed() && !tried ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace moravox
