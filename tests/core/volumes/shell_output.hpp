// The standard output of a shell command whose arguments are test-owned paths, for the
// volume tests' tree digests and child processes. Local to each test file: another suite
// has an inline run_command of its own with another return type.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace moravox::test {
namespace {

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
  }
  return out;
}

std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace
}  // namespace moravox::test
