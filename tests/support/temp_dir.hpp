// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace moravox::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/moravox-test-XXXXXX";
    if (char* made = mkdtemp(tmpl)) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace moravox::test
