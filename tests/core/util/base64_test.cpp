/*
 * Checks the base64 encoder against fixed pairs and against the system's base64 command, then the
 * decoder against fixed texts and the encoder's own output. For the command, bytes go into a file
 * in the scratch folder and the text comes back through a pipe. The random bytes are seeded, so a
 * failure repeats with the same data.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Collects the command's standard output in blocks, NUL bytes included. If the pipe cannot be
// opened the result is empty, which the callers notice through their count or length checks.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  // Takes the low eight bits of each draw; the standard fixes the output of mt19937, so a seed
  // gives the same bytes with any library.
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

class Base64Test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moravox-base64-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a shell command opens it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

// The byte strings carry an explicit length because a view made from the pointer alone would stop
// at the first NUL, turning "\0" into an empty input.
TEST(Base64, KnownVectors) {
  // The RFC's own examples, then every byte value through the padding cases.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\xFF\xFE\xFD", 3), "//79"}, {std::string_view("\0", 1), "AA=="},
      {std::string_view("\xFB\xEF", 2), "++8="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
  std::string appended = "data:";
  append_base64(appended, "fo");
  EXPECT_EQ(appended, "data:Zm8=");
  // The length counts padding: 4 bytes make "Zm9vYg==", which is 8 characters.
  for (std::size_t n = 0; n < 10; ++n) EXPECT_EQ(base64_encode(std::string(n, 'x')).size(), base64_length(n));
}

TEST_F(Base64Test, MatchesCoreutilsOnEveryLengthUpToAThousandBytes) {
  const std::string bytes = random_bytes(1000, 47);
  const fs::path source = write("all", bytes);
  // One shell runs the reference for every prefix; lines never clash since base64 has none.
  const std::string expected = run("f='" + source.string() +
                                   "'; for n in $(seq 0 1000); do head -c $n \"$f\" | base64 -w0; echo; done");
  std::istringstream lines(expected);
  std::string line;
  std::size_t n = 0;
  for (; std::getline(lines, line); ++n) {
    // Surplus output has to stop the test here, since substr throws once n is past the 1000 bytes.
    ASSERT_LE(n, 1000u);
    ASSERT_EQ(base64_encode(std::string_view(bytes).substr(0, n)), line) << "length " << n;
  }
  // With no output the loop body would not run and nothing would fail; lengths 0 to 1000 must give
  // 1001 lines.
  EXPECT_EQ(n, 1001u) << "the reference ran for every length";
}

TEST_F(Base64Test, MatchesCoreutilsOnLargeRandomFiles) {
  // 3 MiB divides by three and becomes exactly 4 MiB of text without padding; the other two sizes
  // leave one byte over and end in "==".
  for (const std::size_t size : {std::size_t{3} << 20, (std::size_t{3} << 20) + 1, (std::size_t{5} << 20) + 2}) {
    const std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size));
    const fs::path file = write("big", bytes);
    const std::string expected = run("base64 -w0 '" + file.string() + "'");
    ASSERT_EQ(expected.size(), base64_length(size));
    // Comparing inside EXPECT_TRUE keeps megabytes of text out of a failure message.
    EXPECT_TRUE(base64_encode(bytes) == expected) << "size " << size;
  }
}

// nullopt stands for a refusal and differs from an empty result, which "" and "==" give. Surplus
// "=" at the end is accepted. Three final characters carry 18 bits for 16 bits of data: E is
// 000100 and F is 000101, so "YmE" and "YmF" differ just in the two dropped bits and both give
// "ba".
TEST(Base64Decode, TakesTheStandardAlphabetWithOrWithoutPadding) {
  const struct {
    std::string_view text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"==", ""},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmE", "fooba"},  // a final group of three characters gives two bytes
      {"Zm9vYmF", "fooba"},  // left-over bits are not checked
      {"//79", "\xFF\xFE\xFD"},
      {"++8", "\xFB\xEF"},
      {"Zm9vYg===", "foob"},
      // Refused: white space and line breaks anywhere, "=" inside, 4n + 1 characters, the
      // URL alphabet, anything not ASCII.
      {"Zm9v\n", std::nullopt},
      {"Zm9v\r\nYg==", std::nullopt},
      {"Zm 9v", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm=9v", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm9vY", std::nullopt},
      {"Zm9vY=", std::nullopt},
      {"Z", std::nullopt},
      {"-_8=", std::nullopt},
      {"Zm9\xC3\xA9", std::nullopt},
      {std::string_view("Zm\0v", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

TEST(Base64Decode, ReadsBackWhatTheEncoderWrites) {
  const std::string bytes = random_bytes(300, 11);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string_view prefix = std::string_view(bytes).substr(0, n);
    const std::string text = base64_encode(prefix);
    ASSERT_EQ(decode_base64(text), std::string(prefix)) << n;
    // The same text without its padding must decode to the same bytes.
    std::string bare = text;
    while (!bare.empty() && bare.back() == '=') bare.pop_back();
    ASSERT_EQ(decode_base64(bare), std::string(prefix)) << n;
  }
}

}  // namespace
}  // namespace moravox
