// Helpers of the pack tests: packs made from their parts (so that headers and bodies a
// writer would never make can be tried), hexadecimal texts, and the python3 model of the
// format beside these tests.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "json/json_write.hpp"
#include "packs/pack_crypto.hpp"
#include "packs/pack_deflate.hpp"
#include "packs/pack_format.hpp"

namespace moravox::test {

// The error of a result, or "" when it succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

inline std::string hex(std::string_view bytes) { return encode_hex(bytes); }
inline std::string hex(std::span<const unsigned char> bytes) {
  return encode_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct ModelRun {
  int status = -1;
  std::string out;
};

// Runs a shell command and gives its standard output without trailing line feeds.
inline ModelRun run_command(const std::string& command) {
  ModelRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// Runs the python3 model with the given arguments (which must need no quoting).
inline ModelRun run_pack_model(const std::string& arguments) {
  return run_command("python3 " + std::string(MORAVOX_SOURCE_DIR) + "/tests/core/packs/pack_model.py " +
                     arguments);
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A header as the writer makes it, for the tests to change.
inline json::Json pack_header(std::uint64_t version = 2, std::string_view kind = "user") {
  return json::Json{{"cipher", "sha256-ctr"},
                    {"compression", "deflate-best"},
                    {"count", 1},
                    {"format", "moravox-bank"},
                    {"kind", std::string(kind)},
                    {"name", "Bank"},
                    {"nonce", "000102030405060708090a0b0c0d0e0f"},
                    {"owner", "Users"},
                    {"packVersion", version},
                    {"salt", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"}};
}

inline std::string pack_body(
    std::string_view patches =
        R"([{"category":"Pads","designer":"Ann","mood":"Warm","name":"One","params":"{}"}])",
    std::string_view kind = "user") {
  return std::string(R"({"format":"moravox-bank","formatVersion":1,"kind":")") + std::string(kind) +
         R"(","name":"Bank","owner":"Users","patches":)" + std::string(patches) + "}";
}

// A pack of the given header line and already compressed body, keyed by `password` with the
// header's own salt, nonce and version.
inline std::string seal_pack(const std::string& header_line, std::string body, std::string_view password,
                             std::uint64_t version, std::string_view salt, std::string_view nonce) {
  const PackKeys keys = derive_pack_keys(password, salt, pack_rounds(version));
  apply_pack_keystream(keys.enc, nonce, std::span<char>(body.data(), body.size()));
  const PackTag tag = pack_tag(keys.mac, version, header_line, body);
  return std::string(kPackMagic) + header_line + "\n" + body +
         std::string(reinterpret_cast<const char*>(tag.data()), tag.size());
}

inline std::string deflated(std::string_view text) {
  std::string out;
  (void)append_deflate_raw(out, text);
  return out;
}

// A pack whose body is `body_text` compressed; salt, nonce and version come from the header.
inline std::string make_pack(const json::Json& header, std::string_view body_text,
                             std::string_view password) {
  const auto text = [&](std::string_view key) {
    const auto it = header.find(key);
    return it != header.end() && it->is_string() ? decode_hex(it->get<std::string>()).value_or("")
                                                 : std::string();
  };
  const auto v = header.find("packVersion");
  const std::uint64_t version = v != header.end() && v->is_number_unsigned() ? v->get<std::uint64_t>() : 3;
  return seal_pack(json::write_json(header), deflated(body_text), password, version, text("salt"),
                   text("nonce"));
}

}  // namespace moravox::test
