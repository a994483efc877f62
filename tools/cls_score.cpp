// Writes one classical movement's notes as JSON, exactly as the score command answers it,
// for checking a movement by ear and eye (a piano roll, or a MIDI file made from it):
//   cls_score SEED STYLE ENSEMBLE MOVEMENT [OUT.json]
// Without OUT the JSON goes to standard output.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "players/classical_score.hpp"

namespace {

bool read_u32(std::string_view text, std::uint32_t& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t v[4] = {};
  if (argc < 5 || argc > 6 || !read_u32(argv[1], v[0]) || !read_u32(argv[2], v[1]) ||
      !read_u32(argv[3], v[2]) || !read_u32(argv[4], v[3])) {
    std::fputs("usage: cls_score SEED STYLE ENSEMBLE MOVEMENT [OUT.json]\n", stderr);
    return 2;
  }
  const std::string json = moravox::classical_score_json(v[0], v[1], v[2], v[3]);
  std::FILE* out = argc == 6 ? std::fopen(argv[5], "wb") : stdout;
  if (!out) {
    std::perror(argv[5]);
    return 1;
  }
  const bool ok =
      std::fwrite(json.data(), 1, json.size(), out) == json.size() && std::fputc('\n', out) != EOF;
  if (out != stdout && std::fclose(out) != 0) return 1;
  return ok ? 0 : 1;
}
