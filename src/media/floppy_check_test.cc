/*
 * Writes files of chosen sizes and signatures to a scratch directory and checks which of them
 * floppy_refusal takes. For a refused file the test also checks how the message begins, that it
 * carries the common ending, and that the bytes on disk are unchanged.
 */
#include "media/floppy_check.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

// Zeros after head. The default size is within the floppy limit, so only the signature can cause a
// refusal; head must not be longer than size.
std::vector<uint8_t> starting_with(const std::string& head, size_t size = 1474560) {
  std::vector<uint8_t> bytes(size, 0);
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

TEST(FloppyCheck, WhatNoFloppyDriveMayFormatIsRefusedAndAFloppyIsTaken) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* found;  // empty: taken
  };
  std::vector<uint8_t> vhd_tail(1474560, 0);
  const std::string cookie = "conectix";
  // The cookie starts the last 512 bytes and the first sector stays zero, so only the read of the
  // tail can find it.
  std::copy(cookie.begin(), cookie.end(), vhd_tail.end() - 512);
  // The sizes 2949120 and 2949121 pin the limit from both sides. The xz signature ends in a zero
  // byte, so its string needs the explicit length 6.
  const Case cases[] = {
      {"a 1.44M floppy",
       testing_media::build_volume(testing_media::floppy_layout(FloppyType::k1440K)), ""},
      {"zeros of floppy size (an unformatted floppy)", std::vector<uint8_t>(1474560), ""},
      {"a 2.88M file", std::vector<uint8_t>(2949120), ""},
      {"one byte past 2.88M", std::vector<uint8_t>(2949121),
       "a file of 2,949,121 bytes, larger than any floppy disk (2,949,120 bytes)"},
      {"gzip", starting_with("\x1F\x8B\x08"), "a gzip file"},
      {"zip", starting_with("PK\x03\x04"), "a zip file"},
      {"xz",
       starting_with(std::string("\xFD"
                                 "7zXZ\0",
                                 6)),
       "a xz file"},
      {"7z", starting_with("7z\xBC\xAF\x27\x1C"), "a 7z file"},
      {"bzip2", starting_with("BZh9"), "a bzip2 file"},
      {"zstd", starting_with("\x28\xB5\x2F\xFD"), "a zstd file"},
      {"qcow2", starting_with("QFI\xFB"), "a qcow2 file"},
      {"VMDK", starting_with("KDMV"), "a VMDK file"},
      {"fixed VHD (footer at the end)", vhd_tail, "a VHD file"},
      {"small gzip", starting_with("\x1F\x8B\x08", 300), "a gzip file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto path = dir / "x.img";
    ASSERT_TRUE(testing_media::write_file(path, c.bytes));
    const std::optional<std::string> refusal = floppy_refusal(path);
    if (std::string(c.found).empty()) {
      EXPECT_FALSE(refusal) << *refusal;
      continue;
    }
    ASSERT_TRUE(refusal);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(refusal->rfind(c.found, 0), 0u) << *refusal;
    EXPECT_NE(refusal->find("never formats it"), std::string::npos) << *refusal;
    EXPECT_EQ(testing_media::read_file(path), c.bytes) << "nothing written";
  }
  ScratchDir dir;
  EXPECT_FALSE(floppy_refusal(dir / "not-yet.img")) << "a blank disk";
}

}  // namespace
}  // namespace media
