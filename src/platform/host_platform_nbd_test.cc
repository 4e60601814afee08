// The platform over a disk that an NBD server serves: what the end of a run learns of it.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/host_platform.h"
#include "testing/console/scripted_console.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/nbd_server.h"
#include "testing/media/scratch_dir.h"

namespace platform {
namespace {

// Two files are written with the same steps, the first with the server alive and the second with
// it killed before the close. The sync after the first must leave no name, which shows that the
// name found at the end comes from the second.
TEST(HostPlatformOverNbd, AWriteOutThatFailsAtTheEndNamesItsDisk) {
  if (testing_media::find_tool("qemu-nbd").empty()) {
    GTEST_SKIP() << "qemu-nbd is not installed (Debian package qemu-utils)";
  }
  testing_media::ScratchDir dir;
  const auto image = dir / "a.img";
  ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
  testing_media::NbdServer server(
      "qemu-nbd", {"--socket={socket}", "-x", "a", "-f", "raw", "--", image.string()},
      dir / "a.sock");
  ASSERT_EQ(server.failure(), "");
  testkit::ScriptedConsole console;
  PlatformSpec spec;
  spec.mounts.push_back({'A', server.uri("a")});
  spec.default_c = dir.path();
  auto opened = HostPlatform::open(spec, console);
  ASSERT_TRUE(opened) << opened.error().reason;
  HostPlatform& host = **opened;
  trasko::Platform program = host.program_platform();
  const std::vector<uint8_t> data(3000, 0x3C);
  dos::FileHandle file = program.dos.create("A:\\FIRST.BIN", 0x20);
  ASSERT_EQ(program.dos.write(file, data), data.size());
  program.dos.close(file);
  host.sync_disks();
  EXPECT_EQ(host.unwritten_disk(), "") << "every write-out so far succeeded";

  file = program.dos.create("A:\\SECOND.BIN", 0x20);
  // The write itself must succeed while the server still runs, so the failure can only show when
  // the data is written out.
  ASSERT_EQ(program.dos.write(file, data), data.size());
  server.kill_now();
  program.dos.close(file);
  host.sync_disks();
  // The name is the drive letter and the path of the image, which for this disk is the whole URI.
  EXPECT_EQ(host.unwritten_disk(), "A: " + server.uri("a"));
}

}  // namespace
}  // namespace platform
