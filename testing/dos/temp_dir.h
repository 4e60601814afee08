#pragma once

#include <filesystem>

namespace testkit {

// A fresh directory under the system's temporary directory, removed with all it holds when the
// object goes (read-only files and directories included).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, made as a directory (with its parents) when it does not exist yet.
  std::filesystem::path subdir(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
