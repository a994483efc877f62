// Shared helpers of the generative DSP tests: raw float files, a float WAV writer and the
// numpy/scipy checks in check_bands.py (run with the system python).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace moravox::genmusic::test {

inline const char* kPython = "/usr/bin/python3";

inline std::string script_path() {
  return std::string(MORAVOX_SOURCE_DIR) + "/tests/engine/genmusic/check_bands.py";
}

// True when the system python can import every module named (space separated).
inline bool python_has(const std::string& modules) {
  std::string cmd = std::string(kPython) + " -c 'import ";
  for (char c : modules) cmd += c == ' ' ? ',' : c;
  cmd += "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct PythonResult {
  int status = -1;
  std::string output;
};

// Runs check_bands.py with the arguments; stdout and stderr are collected.
inline PythonResult run_check(const std::string& args) {
  PythonResult r;
  const std::string cmd = std::string(kPython) + " " + script_path() + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  r.status = pclose(p);
  return r;
}

// A private scratch folder, removed with its contents at the end of the test.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string tmpl = "/tmp/moravox_genmusic_XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

inline void write_floats(const std::string& path, std::span<const float> data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()),
          static_cast<std::streamsize>(data.size() * sizeof(float)));
}

// Mono 32-bit float WAV with a plain 44-byte header.
inline void write_float_wav(const std::string& path, std::span<const float> data,
                            std::uint32_t rate) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(data.size() * 4);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(32);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), bytes);
}

}  // namespace moravox::genmusic::test
