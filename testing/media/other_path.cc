/*
 * Gives an image file a second path and takes it away again. The constructor makes the link, mount
 * or loop device and sets either path_ or why_not_; the destructor uses path_ and kind_ to undo
 * just what was made. The image must outlast neither step by itself, but links and mounts need its
 * directory to be writable.
 */
#include "testing/media/other_path.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "testing/media/host_tools.h"

namespace testing_media {

namespace fs = std::filesystem;

OtherPath::OtherPath(const fs::path& image, PathKind kind) : kind_(kind) {
  const fs::path beside = image.parent_path() / ("other_" + image.filename().string());
  std::error_code error;
  switch (kind) {
    case PathKind::kHardLink:
      fs::create_hard_link(image, beside, error);
      if (error) why_not_ = "no hard link here: " + error.message();
      break;
    case PathKind::kSymbolicLink:
      // The link stores the image path as given, and a relative one is resolved from the link's
      // own directory, not the working directory.
      fs::create_symlink(image, beside, error);
      if (error) why_not_ = "no symbolic link here: " + error.message();
      break;
    case PathKind::kBindMount: {
      if (::geteuid() != 0 || find_tool("mount").empty()) {
        why_not_ = "no bind mount: this test needs root and mount";
        break;
      }
      // A bind mount needs an existing target, and for a file that target must be a file.
      std::ofstream(beside).close();
      const ToolRun mounted = run_tool("mount", {"--bind", image.string(), beside.string()});
      if (mounted.exit_code != 0) {
        why_not_ = "no bind mount on this machine: " + mounted.output;
        fs::remove(beside, error);
      }
      break;
    }
    case PathKind::kLoopDevice: {
      if (::geteuid() != 0 || find_tool("losetup").empty()) {
        why_not_ = "no loop device: this test needs root and losetup";
        break;
      }
      const ToolRun attached = run_tool("losetup", {"--find", "--show", image.string()});
      if (attached.exit_code != 0) {
        why_not_ = "no loop device: losetup failed: " + attached.output;
        break;
      }
      // losetup prints the device it chose, with a line end that is cut off here; returning keeps
      // path_ from being set to beside.
      path_ = attached.output.substr(0, attached.output.find('\n'));
      return;
    }
  }
  if (why_not_.empty()) path_ = beside;
}

OtherPath::~OtherPath() {
  if (path_.empty()) return;
  std::error_code error;
  switch (kind_) {
    case PathKind::kHardLink:
    case PathKind::kSymbolicLink:
      fs::remove(path_, error);
      break;
    case PathKind::kBindMount:
      (void)run_tool("umount", {path_.string()});
      // Removal must follow the unmount, since a mount point that is in use cannot be removed.
      fs::remove(path_, error);
      break;
    case PathKind::kLoopDevice:
      (void)run_tool("losetup", {"--detach", path_.string()});
      break;
  }
}

const char* path_kind_name(PathKind kind) {
  switch (kind) {
    case PathKind::kHardLink:
      return "hard link";
    case PathKind::kSymbolicLink:
      return "symbolic link";
    case PathKind::kBindMount:
      return "bind mount";
    case PathKind::kLoopDevice:
      return "loop device";
  }
  return "?";
}

}  // namespace testing_media
