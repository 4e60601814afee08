#pragma once

#include <filesystem>
#include <string>

namespace testing_media {

// The ways one disk is reached by a second path.
enum class PathKind { kHardLink, kSymbolicLink, kBindMount, kLoopDevice };

// Another path to an existing image file: a hard link or symbolic link beside it, a bind mount of
// the file onto an empty file beside it, or a loop device over it. Undone (unmounted, detached)
// when the object goes. When the machine cannot make it (a bind mount or a loop device without
// root, mount or losetup), path() is empty and why_not() says why, for the test to skip visibly.
class OtherPath {
 public:
  OtherPath(const std::filesystem::path& image, PathKind kind);
  ~OtherPath();
  OtherPath(const OtherPath&) = delete;
  OtherPath& operator=(const OtherPath&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }

 private:
  PathKind kind_;
  std::filesystem::path path_;
  std::string why_not_;
};

// The name of a path kind, for test traces.
const char* path_kind_name(PathKind kind);

}  // namespace testing_media
