// A source file that is deleted between the search that found it and the open that copies it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/host/host_drive.h"
#include "media/floppy_type.h"
#include "testing/dos/drive_wrapper.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A drive on which one file disappears at the moment it is opened for reading, as when another
// program deletes it after the search has listed it.
class VanishingDrive final : public testkit::DriveWrapper {
 public:
  // Takes ownership of the target drive. The doomed path must match, component for component, the
  // one the job later passes to open, because the two are compared with ==.
  VanishingDrive(std::unique_ptr<dos::Drive> target, dos::DrivePath doomed)
      : DriveWrapper(std::move(target)), doomed_(std::move(doomed)) {}

  dos::Result<std::unique_ptr<dos::DriveFile>> open(const dos::DrivePath& path,
                                                    dos::OpenMode mode) override {
    // The deletion goes to the wrapped drive just before the open is forwarded, so the search has
    // already listed the file when the read finds it gone. The result of remove is dropped, as the
    // open below reports the outcome. Opens in other modes delete nothing.
    if (path == doomed_ && mode == dos::OpenMode::kRead) (void)target().remove(path);
    return DriveWrapper::open(path, mode);
  }

 private:
  dos::DrivePath doomed_;
};

// Runs each case on fresh drives holding A.TXT, B.TXT and C.TXT, with B.TXT vanishing in the
// middle. What arrives of A.TXT and C.TXT shows whether the job stopped there or went on.
TEST(VanishingSourceTest, NothingIsLostAndOnlyZeroCopiesEmpty) {
  struct Case {
    const char* what;
    bool image;
    std::string switches;
    Files copied;                // the destination afterwards
    const char* line;            // the line the vanished file gives
    std::string b_stamp_source;  // with /Z: the empty copy carries this source's date
  };
  const std::string a = pattern(5000, 1);
  const std::string c = pattern(70, 3);
  // Without /Z the job stops at B.TXT, so the older copy stays and C.TXT never arrives. With /Z it
  // goes on, leaving B.TXT empty and C.TXT copied.
  const std::vector<Case> cases = {
      {"host, the job stops",
       false,
       "",
       {{"A.TXT", a}, {"B.TXT", "older copy"}},
       "< 153 > error has Occurred...\r\n",
       ""},
      {"image, the job stops",
       true,
       "",
       {{"A.TXT", a}, {"B.TXT", "older copy"}},
       "< 153 > error has Occurred...\r\n",
       ""},
      {"host, /Z",
       false,
       " /Z",
       {{"A.TXT", a}, {"B.TXT", ""}, {"C.TXT", c}},
       "File size Does Not match Destination's\r\n",
       "B.TXT"},
      {"image, /Z",
       true,
       " /Z",
       {{"A.TXT", a}, {"B.TXT", ""}, {"C.TXT", c}},
       "File size Does Not match Destination's\r\n",
       "B.TXT"},
  };
  // The image cases need the external tools, and the host cases in the same table are skipped
  // along with them.
  if (!testing_media::missing_tools_message().empty()) {
    GTEST_SKIP() << testing_media::missing_tools_message();
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    testkit::JobHarness harness;
    testkit::TempDir images;
    const fs::path data = harness.root() / "drive_C" / "DATA";
    write_host_file(data / "A.TXT", a);
    write_host_file(data / "B.TXT", pattern(9000, 2));
    write_host_file(data / "C.TXT", c);
    const fs::path image = images.path() / "dest.img";
    fs::path dest_dir;
    // Any switch text at all counts as /Z here, so a case with a different switch would need its
    // own flag.
    const bool with_z = !k.switches.empty();
    if (k.image) {
      ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
      if (!with_z) {
        // An older B.TXT is planted only for the cases that must leave it untouched; mcopy -m
        // keeps its old date on the image.
        const fs::path older = images.path() / "B.TXT";
        write_host_file(older, "older copy", 700000000);
        ASSERT_EQ(testing_media::run_tool("mcopy",
                                          {"-i", image.string(), "-m", older.string(), "::/B.TXT"})
                      .exit_code,
                  0);
      }
      harness.mount_fixed_image('D', image);
    } else {
      dest_dir = harness.mount_host('D');
      if (!with_z) write_host_file(dest_dir / "B.TXT", "older copy", 700000000);
    }
    // The wrapper covers the directory filled above, so its remove deletes the real host file,
    // which the snapshots then notice.
    harness.mount('C',
                  std::make_unique<VanishingDrive>(dos::make_host_drive(harness.root() / "drive_C"),
                                                   dos::DrivePath{"DATA", "B.TXT"}));
    HostTree sources = snapshot(data);
    const HostTree old_dest = k.image ? HostTree{} : snapshot(dest_dir);

    const testkit::JobRun run = harness.run("C:\\DATA\\*.* D:\\" + k.switches);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(k.line), std::string::npos) << run.output;

    // With B.TXT taken out of the expected tree, the comparison demands both that it is gone and
    // that A.TXT and C.TXT are unchanged.
    sources.erase("B.TXT");  // the one that vanished
    EXPECT_TRUE(same_tree(sources, snapshot(data)));
    if (k.image) {
      EXPECT_EQ(image_files(image), k.copied);
      EXPECT_TRUE(fsck_clean(image));
    } else {
      Files found;
      const HostTree dest = snapshot(dest_dir);
      // Comparing whole maps of names and contents also catches an entry that should not be there,
      // such as C.TXT after a stopped job.
      for (const auto& [name, entry] : dest) found[name] = entry.content;
      EXPECT_EQ(found, k.copied);
      if (!with_z) {
        // The older copy was never touched: the same bytes and the same date.
        EXPECT_EQ(dest.at("B.TXT").mtime_ns, old_dest.at("B.TXT").mtime_ns);
      } else {
        // B.TXT's own entry was erased from sources above, so A.TXT's date stands in for it. This
        // relies on the source files, written without an explicit time, sharing one date.
        EXPECT_EQ(dest.at("B.TXT").mtime_ns, sources.at("A.TXT").mtime_ns)
            << "the empty copy is dated like its source";
      }
    }
  }
}

}  // namespace
}  // namespace faults
