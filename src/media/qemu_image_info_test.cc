/*
 * Checks how an image's format and backing file are told, from single JSON texts up to whole
 * qemu-img runs. The tables of cases feed json_member_string and qemu_format bytes held in memory.
 * The other tests call read_qemu_image_info on files in a scratch directory: one with the
 * installed qemu-img, the other with a shell script put in its place through PATH, which is
 * process-wide and so is put back at once.
 */
#include "media/qemu_image_info.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "media/qemu_image_disk.h"
#include "testing/media/host_tools.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

TEST(JsonMemberStringTest, FindsAStringMemberOfTheOutermostObjectOnly) {
  struct Case {
    const char* json;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"({"backing-filename": "base.qcow2"})", "backing-filename", "base.qcow2"},
      // Escapes, and a name past members of every kind.
      {R"({"a": [1, {"b": "x"}], "n": -1.5e3, "t": true, "z": null,
           "backing-filename": "d\u00e9j\u00e0 \"vu\"\\\/x\ud83d\ude00"})",
       "backing-filename", "d\xC3\xA9j\xC3\xA0 \"vu\"\\/x\xF0\x9F\x98\x80"},
      // Only the outermost object counts: a nested member of the same name is not the image's.
      {R"({"children": [{"info": {"backing-filename": "inner"}}], "format": "qcow2"})",
       "backing-filename", std::nullopt},
      {R"({"format": "qcow2"})", "backing-filename", std::nullopt},
      {R"({"backing-filename": 7})", "backing-filename", std::nullopt},
      {R"(["backing-filename", "x"])", "backing-filename", std::nullopt},
      {R"({"backing-filename": "unterminated)", "backing-filename", std::nullopt},
      {"", "backing-filename", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_member_string(c.json, c.key), c.value);
  }
}

TEST(QemuFormatTest, NamesTheFormatsQemuNbdServesAndNoOther) {
  struct Case {
    const char* kind;
    std::string head;
    std::optional<std::string> format;
  };
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes: "QFI\xFB\0\0\0\x03"s has 8 bytes, while a plain C string
  // would end after 4 and look like the row whose head is too short to hold a version.
  const Case cases[] = {
      {"qcow2", "QFI\xFB\0\0\0\x03"s, "qcow2"},
      {"qcow2", "QFI\xFB\0\0\0\x02"s, "qcow2"},
      {"qcow2", "QFI\xFB\0\0\0\x01"s, std::nullopt},  // qcow version 1
      {"qcow2", "QFI\xFB"s, std::nullopt},
      {"VMDK", "KDMV"s, "vmdk"},
      {"VDI", ""s, "vdi"},
      {"VHDX", "vhdxfile"s, "vhdx"},
      {"VHD", "conectix"s, std::nullopt},
      {"gzip", "\x1F\x8B"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(c.head.data()),
                                        c.head.size());
    EXPECT_EQ(qemu_format(c.kind, head), c.format);
  }
}

TEST(QemuImageInfoTest, TellsTheBackingFileAndWhatQemuImgCannotRead) {
  if (testing_media::find_tool("qemu-img").empty()) {
    GTEST_SKIP() << "qemu-img is not installed (Debian package qemu-utils)";
  }
  testing_media::ScratchDir dir;
  const std::string base = (dir / "base.qcow2").string();
  // The space, comma and quotes in this name must come through the argument list and qemu-img's
  // JSON output unharmed.
  const std::string over = (dir / "over, \"1\".qcow2").string();
  ASSERT_EQ(
      testing_media::run_tool("qemu-img", {"create", "-q", "-f", "qcow2", base, "4M"}).exit_code,
      0);
  // The backing file is given by a relative name, so the answer expected below is "base.qcow2" and
  // not the full path in base.
  ASSERT_EQ(testing_media::run_tool("qemu-img", {"create", "-q", "-f", "qcow2", "-b", "base.qcow2",
                                                 "-F", "qcow2", over})
                .exit_code,
            0);

  const auto whole = read_qemu_image_info(base, "qcow2");
  ASSERT_TRUE(whole) << whole.error().reason;
  EXPECT_EQ(whole->backing, std::nullopt);

  // Named as the image names it, even when the backing file is gone.
  std::filesystem::remove(base);
  const auto layered = read_qemu_image_info(over, "qcow2");
  ASSERT_TRUE(layered) << layered.error().reason;
  EXPECT_EQ(layered->backing, "base.qcow2");

  // The wrong format given: qemu-img's own reason, and no probing of another format.
  const auto wrong = read_qemu_image_info(over, "vdi");
  ASSERT_FALSE(wrong) << "refused, with no backing file told";
  EXPECT_NE(wrong.error().reason, "");
}

// A qemu-img that fails and says nothing on standard error: still a refusal, never an image
// taken as one without a backing file.
TEST(QemuImageInfoTest, AQemuImgThatFailsWithoutAWordRefusesTheImage) {
  testing_media::ScratchDir dir;
  const std::string tool = (dir / "qemu-img").string();
  // The temporary stream closes the file at the end of this statement; a script still open for
  // writing could not be executed.
  std::ofstream(tool) << "#!/bin/sh\nexit 3\n";
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const char* path = ::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  // x.vdi is never made: the script exits with 3 whatever its arguments are.
  const auto info = read_qemu_image_info((dir / "x.vdi").string(), "vdi");
  ::setenv("PATH", saved.c_str(), 1);
  // Checked only after PATH is back, since a failing ASSERT returns from the test and would leave
  // later tests with the changed PATH.
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().reason, "no reason given");
}

}  // namespace
}  // namespace media
