/*
 * Checks reading a whole regular file under a size limit, reading an exact byte range, and the
 * class that owns a file descriptor. The fixture provides a ten-byte file whose digits equal their
 * offsets. Failures are compared as message text in some places and by kind in others.
 */
#include "util/read_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "util/file_descriptor.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moravox-read-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ten.bin", std::ios::binary) << "0123456789";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReadFileTest, WholeFileFailuresCarryThePathAndOneReason) {
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
  // blocking open would hang the test.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(dir_ / "ten.bin", kMiB).value(), "0123456789");
  EXPECT_EQ(read_regular_file(fifo, kMiB).error(), fifo.string() + ": not a regular file");  // and did not block
  EXPECT_EQ(read_regular_file(dir_, kMiB).error(), dir_.string() + ": not a regular file");
  EXPECT_EQ(read_regular_file(dir_ / "absent", kMiB).error(),
            (dir_ / "absent").string() + ": No such file or directory (os error 2)");

  const fs::path big = dir_ / "big.bin";
  std::ofstream(big).close();
  // Growing the file by resizing puts it one byte over the limit without writing the data.
  fs::resize_file(big, kMiB + 1);
  const auto refused = read_regular_file_bytes(big, kMiB);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ReadFailure::Kind::TooLarge);
  EXPECT_EQ(read_regular_file(big, kMiB).error(), big.string() + ": the file is larger than 1 MiB");
  // The limit is inclusive: a file of exactly kMiB bytes is read in full.
  fs::resize_file(big, kMiB);
  EXPECT_EQ(read_regular_file(big, kMiB).value().size(), kMiB);
}

TEST_F(ReadFileTest, RangesReadExactlyOrFailAsShort) {
  const fs::path ten = dir_ / "ten.bin";
  struct Case {
    std::uint64_t offset, size;
    const char* bytes;  // nullptr: a short read
  };
  // A range must end within the ten bytes. Offset 10 with size 0 is allowed, but offset 11 fails
  // even though it asks for nothing. In the last two cases offset plus size wraps to 0 in 64 bits,
  // so a check on the plain sum would let them through.
  for (const Case& c : {Case{0, 10, "0123456789"}, Case{3, 4, "3456"}, Case{10, 0, ""}, Case{9, 2, nullptr},
                        Case{11, 0, nullptr}, Case{UINT64_MAX, 1, nullptr}, Case{1, UINT64_MAX, nullptr}}) {
    const auto got = read_regular_file_range(ten, c.offset, c.size);
    if (c.bytes) {
      ASSERT_TRUE(got.has_value()) << c.offset << "+" << c.size;
      EXPECT_EQ(std::string(got->begin(), got->end()), c.bytes);
    } else {
      ASSERT_FALSE(got.has_value()) << c.offset << "+" << c.size;
      EXPECT_EQ(got.error().reason(), "failed to fill whole buffer");
    }
  }
  EXPECT_EQ(read_regular_file_range(dir_, 0, 1).error().kind, ReadFailure::Kind::NotRegular);
  EXPECT_EQ(read_regular_file_range(dir_ / "absent", 0, 1).error().kind, ReadFailure::Kind::Open);
}

TEST(FileDescriptor, ClosesOnceWhicheverOwnerHoldsIt) {
  FileDescriptor a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(a.valid());
  // Kept as a plain number because the owner forgets it on closing, and the last check needs it.
  const int raw = a.get();
  FileDescriptor b(std::move(a));
  // The source must let go of the descriptor; otherwise both destructors would close the same
  // number, which might belong to another file by then.
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b.close(), 0);
  EXPECT_FALSE(b.valid());
  EXPECT_EQ(b.close(), 0);  // a second close does nothing
  // fcntl fails on a closed descriptor. This holds as long as nothing else in the process opens a
  // file in between and gets the same number.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace moravox
