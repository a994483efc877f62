// Small file helpers for tests on temporary folders: a file's bytes, a file written whole
// (its folders made), and a path resolved through links as the store resolves it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace moravox::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string real(const std::filesystem::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return "(unresolved " + p.string() + ")";
  std::string s(r);
  ::free(r);
  return s;
}

}  // namespace moravox::test
