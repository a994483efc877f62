// Helpers of the zip patch bank tests: ".patch" entries from their fields, banks built by
// python3's zipfile through hydra_fixture.py, and the peak memory a call adds.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "json/json_write.hpp"

namespace moravox::test {

struct BankEntryFixture {
  std::string name;
  std::string bytes;
  bool store = false;  // stored rather than deflated
};

// A ".patch" entry: header float, category byte, name, zero byte, payload.
inline std::string patch_bytes(std::string_view name, std::uint8_t category = 0, std::string_view payload = {},
                               float header = 1.0f) {
  const auto bits = std::bit_cast<std::uint32_t>(header);
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  out.push_back(static_cast<char>(category));
  out.append(name);
  out.push_back('\0');
  out.append(payload);
  return out;
}

inline std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Writes the bank at `out` (replacing it) from the entries, in order; `extra` adds the
// fixture script's other keys ("zeros", "many", "declare", "damage").
inline void make_bank(const std::filesystem::path& out, const std::vector<BankEntryFixture>& entries,
                      json::Json extra = json::Json::object()) {
  json::Json layout = std::move(extra);
  layout["out"] = out.string();
  json::Json list = json::Json::array();
  for (const BankEntryFixture& e : entries) list.push_back({{"name", e.name}, {"hex", hex_of(e.bytes)}, {"store", e.store}});
  layout["entries"] = std::move(list);
  std::filesystem::create_directories(out.parent_path());
  const std::filesystem::path layout_path = out.string() + ".layout.json";
  std::ofstream(layout_path, std::ios::binary | std::ios::trunc) << json::write_json(layout);
  const std::string command = "/usr/bin/python3 '" MORAVOX_SOURCE_DIR "/tests/core/packs/hydra_fixture.py' '" +
                              layout_path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::remove(layout_path);
}

// One field of /proc/self/status in bytes.
inline std::size_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

// How far the process's peak resident memory rose above its size at the start while `fn`
// ran (the peak is reset first).
template <class F>
std::size_t peak_memory_growth(F&& fn) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before = status_bytes("VmRSS");
  fn();
  const std::size_t peak = status_bytes("VmHWM");
  return peak > before ? peak - before : 0;
}

}  // namespace moravox::test
