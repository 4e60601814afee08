#include "trasko/copy/copy_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/job/job_harness.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// COPYFILE on host directories C:\ and D:\.
class CopyFileTest : public testing::Test {
 protected:
  CopyFileTest() : drive_c_(harness_.mount_host('C')), drive_d_(harness_.mount_host('D')) {}

  void host_file(const std::string& name, size_t size) {
    std::ofstream out(drive_c_ / name, std::ios::binary);
    out << std::string(size, 'x');
  }

  dos::FindData find(const std::string& path) {
    dos::FindData area;
    EXPECT_TRUE(program_.dos().find_first(path, 0x27, area)) << path;
    return area;
  }

  int16_t copy(const std::string& name, int16_t& zero_byte_copy) {
    return copy_file(program_, "C:\\" + name, "D:\\" + name, find("C:\\" + name), zero_byte_copy);
  }

  testkit::JobHarness harness_;
  std::filesystem::path drive_c_;
  std::filesystem::path drive_d_;
  Program program_{Platform{harness_.dos(), harness_.image_bios(), harness_.console()}};
};

TEST_F(CopyFileTest, KeepsOneBufferForEveryFullChunk) {
  host_file("A.BIN", 8192);
  host_file("B.BIN", 12288);
  host_file("C.BIN", 4097);
  int16_t zero_byte_copy = 0;
  ASSERT_EQ(copy("A.BIN", zero_byte_copy), 0);
  ASSERT_EQ(program_.copy_buffer.size(), kCopyChunk);
  const uint8_t* buffer = program_.copy_buffer.data();
  ASSERT_EQ(copy("B.BIN", zero_byte_copy), 0);
  EXPECT_EQ(program_.copy_buffer.data(), buffer) << "the same buffer, not a new one";
  // The last chunk of another length makes it anew at that length.
  ASSERT_EQ(copy("C.BIN", zero_byte_copy), 0);
  EXPECT_EQ(program_.copy_buffer.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(drive_d_ / "C.BIN"), 4097u);
  EXPECT_EQ(program_.dos().error_number(), 0);
}

TEST_F(CopyFileTest, MissingSource) {
  host_file("GONE.TXT", 5);
  const dos::FindData source = find("C:\\GONE.TXT");
  std::filesystem::remove(drive_c_ / "GONE.TXT");

  int16_t zero_byte_copy = 0;
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\GONE.TXT", source, zero_byte_copy), 53);
  EXPECT_FALSE(std::filesystem::exists(drive_d_ / "GONE.TXT")) << "never touched";

  zero_byte_copy = 1;
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\GONE.TXT", source, zero_byte_copy), 0);
  EXPECT_EQ(zero_byte_copy, 1);
  EXPECT_EQ(std::filesystem::file_size(drive_d_ / "GONE.TXT"), 0u);
  const dos::FindData copy = find("D:\\GONE.TXT");
  EXPECT_EQ(copy.date, source.date);
  EXPECT_EQ(copy.time, source.time);

  // With nowhere to put the empty copy, it is an error like any other.
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\NOPE\\GONE.TXT", source, zero_byte_copy), 76);
  EXPECT_EQ(zero_byte_copy, 1);
}

}  // namespace
}  // namespace trasko
