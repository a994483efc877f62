#include "util/fnv1a.hpp"

#include <gtest/gtest.h>

namespace moravox {
namespace {

// The published test vectors of both widths; a running hash equals the one-shot hash of
// the joined bytes.
TEST(Fnv1a, KnownVectorsAndRunningHash) {
  static_assert(fnv1a32("") == 0x811C9DC5u);
  static_assert(fnv1a64("") == 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xBF9CF968u);
  EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ull);
  Fnv1a64 h;
  h.add("foo");
  h.add("");
  h.add("bar");
  EXPECT_EQ(h.value(), fnv1a64("foobar"));
  Fnv1a32 b;
  b.add_byte(0xFF);
  EXPECT_EQ(b.value(), fnv1a32("\xFF"));
}

}  // namespace
}  // namespace moravox
