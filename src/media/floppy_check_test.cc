/*
 * Writes generated contents to scratch files and checks whether floppy_refusal takes or refuses
 * each one. The helpers build contents that satisfy one check and would pass or fail a later one,
 * so the tables also pin the order: total size, all zeros, signature, libblkid's answer, text, and
 * last the exact medium size. A refusal is matched by its opening words, which name what was
 * found, and the refused file is read back to show that it was left as it was.
 */
#include "media/floppy_check.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

// Puts head in front of zeros. The size must be at least head's length, or the copy runs past the
// end, and head needs a nonzero byte, or the file counts as blank. The default size is a floppy
// medium's, so a head that goes unrecognised would be taken, not refused for its size.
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
  // The first sector stays zero, so only the tail that content_refusal hands to
  // container_signature can give this file away.
  std::copy(cookie.begin(), cookie.end(), vhd_tail.end() - 512);
  // The file of 2,949,121 zeros is refused on size before its content is read; by content it would
  // be a blank disk. The xz literal is split so that the hex escape does not swallow the 7, and
  // its length is given because it ends in a NUL.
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
      // The streamed message is evaluated only when the expectation fails, which is when refusal
      // has a value to read.
      EXPECT_FALSE(refusal) << *refusal;
      continue;
    }
    ASSERT_TRUE(refusal);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(refusal->rfind(c.found, 0), 0u) << *refusal;
    EXPECT_NE(refusal->find("never formats it"), std::string::npos) << *refusal;
    EXPECT_EQ(testing_media::read_file(path), c.bytes) << "nothing written";
  }
  ScratchDir dir;
  EXPECT_FALSE(floppy_refusal(dir / "not-yet.img")) << "a blank disk";
}

// Bytes that look like nothing: the same on every run.
std::vector<uint8_t> noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A xorshift generator with a fixed seed. The state must not start at 0: the shifts and XORs
  // would keep it there, and the resulting zeros would be taken as a blank disk.
  uint32_t state = 2463534242u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

std::vector<uint8_t> text(size_t size) {
  const std::string line = "Meeting notes, 3 January: bring the backup floppies.\r\n";
  std::vector<uint8_t> bytes(size);
  // The 54-byte line repeats and may be cut anywhere: 700 bytes are 12 whole lines and 52 bytes
  // more. Since it is pure ASCII, no cut can split a character and make is_text fail.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

// A tar archive's first block: a member's name, then the ustar mark at 257.
std::vector<uint8_t> tar(size_t size) {
  // The size must be at least 512, since the first block is cleared whatever the length. The text
  // after it stays, but the zeros left in the header keep the file from passing as text.
  std::vector<uint8_t> bytes = text(size);
  std::fill(bytes.begin(), bytes.begin() + 512, 0);
  const std::string name = "notes.txt";
  std::copy(name.begin(), name.end(), bytes.begin());
  // The explicit length 6 keeps the NUL after ustar; with the two digits the mark fills bytes 257
  // to 264.
  const std::string mark = std::string("ustar\0", 6) + "00";
  std::copy(mark.begin(), mark.end(), bytes.begin() + 257);
  return bytes;
}

// bytes, beginning with head.
std::vector<uint8_t> with_head(const std::string& head, std::vector<uint8_t> bytes) {
  // Overwrites the start without changing the length, so bytes must be at least as long as head.
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

// What a floppy drive may format, by what the file holds: a blank, zeroed or FAT disk, or unknown
// bytes of exactly a floppy medium's size; anything else is refused, naming what it holds.
TEST(FloppyCheck, EachKindOfFileIsTakenOrRefusedByWhatItHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* found;  // empty: taken
  };
  std::vector<uint8_t> small_fat =
      testing_media::build_volume(testing_media::floppy_layout(FloppyType::k720K));
  // 65,536 bytes is no floppy medium's size, so this file can be taken only because libblkid still
  // sees FAT in it.
  small_fat.resize(64 * 1024);  // a FAT volume cut short is still a FAT volume, if a damaged one
  // Several kinds appear at a medium's size and at another, to show which check decides. The F6h
  // medium is not text, because UTF-8 lead bytes end at F4h, so its 737,280 bytes get it taken;
  // the PNG of 1,474,560 bytes is refused because its signature is looked at before the size.
  const Case cases[] = {
      {"an empty file", {}, ""},
      {"zeros of a size no floppy has", std::vector<uint8_t>(100000), ""},
      {"a 720K floppy",
       testing_media::build_volume(testing_media::floppy_layout(FloppyType::k720K)), ""},
      {"the start of a FAT volume", small_fat, ""},
      {"unknown bytes of a 1.44M medium's size", noise(1474560), ""},
      {"unknown bytes of a 360K medium's size", noise(368640), ""},
      {"a medium filled with F6h, as formatting leaves it", std::vector<uint8_t>(737280, 0xF6), ""},
      {"UTF-8 text",
       with_head("Gr\xC3\xBC\xC3\x9F"
                 "e\n",
                 text(4000)),
       "a text file"},
      {"unknown bytes of another size", noise(1000000),
       "a file of 1,000,000 bytes that holds no FAT volume and has no floppy medium's size"},
      {"unknown bytes one byte short of 1.44M", noise(1474559), "a file of 1,474,559 bytes"},
      {"a tar archive", tar(20480), "a tar file"},
      {"a tar archive of a 1.44M size", tar(1474560), "a tar file"},
      {"a text file", text(700), "a text file"},
      {"a text file of a 1.44M size", text(1474560), "a text file"},
      {"an ELF executable",
       with_head("\x7F"
                 "ELF\x02\x01\x01",
                 noise(30000)),
       "an ELF file"},
      {"a PNG picture", with_head("\x89PNG\r\n\x1A\n", noise(1474560)), "a PNG file"},
      {"a PDF document", with_head("%PDF-1.4\n", text(9000)), "a PDF file"},
      {"a JPEG picture", with_head("\xFF\xD8\xFF\xE0", noise(50000)), "a JPEG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t>& bytes = c.bytes;
    const std::string found = c.found;
    ScratchDir dir;
    const auto path = dir / "x.img";
    ASSERT_TRUE(testing_media::write_file(path, bytes));
    const std::optional<std::string> refusal = floppy_refusal(path);
    if (found.empty()) {
      EXPECT_FALSE(refusal) << *refusal;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind(found, 0), 0u) << *refusal;
    EXPECT_NE(refusal->find("; a floppy drive never formats it"), std::string::npos) << *refusal;
    EXPECT_EQ(testing_media::read_file(path), bytes) << "nothing written";
  }
}

// Another file system of a floppy's size, as mkfs.ext2 makes it: libblkid names it.
TEST(FloppyCheck, AnotherFileSystemOfAFloppysSizeIsRefusedByItsName) {
  const std::string mkfs = testing_media::find_tool("mkfs.ext2");
  // GTEST_SKIP returns from the test, so nothing below runs without the tool.
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.ext2 is not installed (Debian package e2fsprogs)";
  ScratchDir dir;
  const auto path = dir / "ext2.img";
  // The file gets its full size first because mkfs.ext2 is given no size and fits the file system
  // to the file; -F makes it accept a regular file. At 1,474,560 bytes the file would pass the
  // size check, so the refusal must come from libblkid's answer.
  ASSERT_TRUE(testing_media::write_file(path, std::vector<uint8_t>(1474560)));
  ASSERT_EQ(testing_media::run_tool("mkfs.ext2", {"-q", "-F", path.string()}).exit_code, 0);
  const std::optional<std::string> refusal = floppy_refusal(path);
  ASSERT_TRUE(refusal);
  // Compared whole, which also covers the article: with_article picks "an" for the leading e.
  EXPECT_EQ(*refusal, "an ext2 file system, not a floppy image; a floppy drive never formats it");
}

}  // namespace
}  // namespace media
