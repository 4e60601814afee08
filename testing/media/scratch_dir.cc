/*
 * Creates a uniquely named directory on construction and deletes its tree on destruction.
 */
#include "testing/media/scratch_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace testing_media {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trasko-image-XXXXXX").string();
  // mkdtemp fills in the X's in place; on failure path_ stays empty.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_media
