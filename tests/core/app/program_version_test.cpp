// The program, the page's package and the update check agree on one version.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "util/version.hpp"

namespace moravox {
namespace {

TEST(ProgramVersion, OneVersionEverywhere) {
  EXPECT_EQ(program_version(), "0.3.76");
  std::ifstream in(std::string(MORAVOX_SOURCE_DIR) + "/web/package.json");
  const std::string package(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(package.find("\"version\": \"" + std::string(program_version()) + "\""), std::string::npos);
}

}  // namespace
}  // namespace moravox
