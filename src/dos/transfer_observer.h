#pragma once

#include <cstdint>
#include <string_view>

namespace dos {

// Told of the file data that moves through the DOS services, so that a long copy can show how far
// it has come. Calls come from inside DOS operations and must neither fail nor call back into them.
class TransferObserver {
 public:
  TransferObserver() = default;
  TransferObserver(const TransferObserver&) = delete;
  TransferObserver& operator=(const TransferObserver&) = delete;
  virtual ~TransferObserver() = default;

  // A file was opened for reading: its DOS path as the program gave it, and its size in bytes.
  virtual void reading(std::string_view path, uint32_t size) = 0;
  // count bytes were written to a file.
  virtual void written(uint32_t count) = 0;
  // A file was closed.
  virtual void closed() = 0;
};

}  // namespace dos
