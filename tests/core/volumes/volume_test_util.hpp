// Helpers of the generated-volume tests: running the python model and other programs.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace moravox::test {

// The standard output of a command whose arguments are test-owned paths or numbers. (Not
// `run_command`: the pack tests have an inline one of that name with another return type.)
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
  }
  return out;
}

inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::filesystem::path sq80_model_script() {
  return std::filesystem::path(MORAVOX_SOURCE_DIR) / "tests" / "core" / "volumes" / "sq80_model.py";
}

}  // namespace moravox::test
