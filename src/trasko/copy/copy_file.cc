#include "trasko/copy/copy_file.h"

#include <vector>

#include "dos/dos_error.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// One copy from an opened source to a destination it has created.
class FileTransfer final {
 public:
  FileTransfer(Program& program, std::string_view to_path, dos::FileHandle source,
               dos::FileHandle dest)
      : dos_(program.dos()),
        buffer_(program.copy_buffer),
        to_path_(to_path),
        source_(source),
        dest_(dest) {}

  // Moves every byte of the source; 0 or the error that stopped it. The length is taken once,
  // before the bytes move, and that many are moved: a source that has grown since is copied as
  // it was then, one that has shrunk is a short read.
  int16_t move_bytes() {
    const uint32_t length = dos_.file_size(source_);
    if (dos_.error_number() != 0) return failure(dos::DosError::kShortRead);
    const uint32_t moved = dos_.transfer(source_, dest_, length, buffer_);
    if (moved != length || dos_.error_number() != 0) return failure(dos::DosError::kShortRead);
    return 0;
  }

  // Closes the source, stamps and closes the copy. A write held back until then that fails
  // (space ran out) makes the copy fail like any other write.
  int16_t finish(const dos::FindData& source_find) {
    dos_.close(source_);
    source_ = dos::kNoHandle;
    if (!dos_.set_file_stamp(dest_, source_find.time, source_find.date)) {
      return failure(dos::DosError::kDiskFull);
    }
    if (!dos_.close(dest_)) {
      dest_ = dos::kNoHandle;
      return failure(dos::DosError::kDiskFull);
    }
    return 0;
  }

 private:
  // Closes both files and deletes the incomplete copy, so that no later run takes it for a newer
  // complete one. The error number is left at the copy's error.
  int16_t failure(dos::DosError fallback) {
    const int16_t left = dos_.error_number();
    const int16_t number = left != 0 ? left : dos::error_number(fallback);
    dos_.close(source_);
    dos_.close(dest_);
    dos_.delete_files(to_path_);
    dos_.set_error_number(number);
    return number;
  }

  dos::DosServices& dos_;
  std::vector<uint8_t>& buffer_;
  std::string_view to_path_;
  dos::FileHandle source_;
  dos::FileHandle dest_;
};

}  // namespace

int16_t copy_file(Program& program, std::string_view from_path, std::string_view to_path,
                  const dos::FindData& source, int16_t& zero_byte_copy) {
  dos::DosServices& dos = program.dos();
  const dos::FileHandle source_handle = dos.open(from_path, dos::OpenMode::kRead);
  bool source_missing = false;
  if (dos.error_number() == dos::error_number(dos::DosError::kFileNotFound) && zero_byte_copy > 0) {
    dos.clear_error();
    zero_byte_copy = -1;
    source_missing = true;
  } else if (dos.error_number() != 0 || source_handle == dos::kNoHandle) {
    const int16_t left = dos.error_number();
    const int16_t number = left != 0 ? left : dos::error_number(dos::DosError::kFileNotFound);
    dos.close(source_handle);
    return number;
  }

  const dos::FileHandle dest_handle = dos.create(to_path, dos::kAttrArchive);
  if (source_missing) zero_byte_copy = 1;
  if (dos.error_number() != 0 || dest_handle == dos::kNoHandle) {
    // Nothing was created: the destination is left as it was. Under /Z this is still an error,
    // since no copy exists to be counted.
    const int16_t left = dos.error_number();
    const int16_t number = left != 0 ? left : dos::error_number(dos::DosError::kAccessDenied);
    dos.close(source_handle);
    dos.close(dest_handle);
    dos.set_error_number(number);
    return number;
  }

  FileTransfer transfer(program, to_path, source_handle, dest_handle);
  if (!source_missing) {
    const int16_t number = transfer.move_bytes();
    if (number != 0) return number;
  }
  return transfer.finish(source);
}

}  // namespace trasko
