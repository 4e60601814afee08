#include "media/qemu_image_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "media/file_io.h"
#include "media/nbd_library.h"
#include "media/qemu_image_info.h"
#include "media/server_child.h"

namespace media {
namespace {

uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// True when an executable of this name is found in PATH.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

// qemu-nbd's complaint in one line: its lines joined, its program name dropped.
std::string one_line(const std::string& text) {
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + at, end - at);
    if (part.starts_with("qemu-nbd: ")) part.remove_prefix(10);
    if (!part.empty()) line += (line.empty() ? "" : "; ") + std::string(part);
    at = end + 1;
  }
  return line;
}

// A descriptor closed when it goes.
struct OwnedDescriptor {
  explicit OwnedDescriptor(int descriptor) : fd(descriptor) {}
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { ::close(fd); }
  int fd;
};

// What the header of a qcow2 image names as its backing file: read here, since it is one field
// of a header that qemu-img would take a process to read.
base::Result<QemuImageInfo, Refusal> qcow2_backing(int fd) {
  uint8_t header[20];
  if (!full_pread(fd, header, sizeof header, 0)) return Refusal{"its header cannot be read"};
  const uint64_t offset = uint64_t{load_be32(header + 8)} << 32 | load_be32(header + 12);
  const uint32_t size = load_be32(header + 16);
  if (offset == 0 || size == 0) return QemuImageInfo{};
  // qemu takes names of at most 1023 bytes.
  std::string name(std::min<uint32_t>(size, 1023), '\0');
  if (!full_pread(fd, reinterpret_cast<uint8_t*>(name.data()), name.size(),
                  static_cast<off_t>(offset))) {
    return Refusal{"its backing file name cannot be read"};
  }
  return QemuImageInfo{name};
}

}  // namespace

std::optional<std::string> qemu_format(const std::string& kind, std::span<const uint8_t> head) {
  if (kind == "qcow2") {
    // The same magic opens a qcow image of version 1, which qemu-nbd reads as another format.
    if (head.size() < 8) return std::nullopt;
    const uint32_t version = load_be32(head.data() + 4);
    return version == 2 || version == 3 ? std::optional<std::string>("qcow2") : std::nullopt;
  }
  if (kind == "VMDK") return "vmdk";
  if (kind == "VDI") return "vdi";
  if (kind == "VHDX") return "vhdx";
  return std::nullopt;
}

DiskOpening open_qemu_image_disk(const std::filesystem::path& path, int fd, bool writable,
                                 const std::string& format, std::shared_ptr<const void> lock) {
  // The lock keeps a descriptor of its own; this one serves for a look at the header.
  const OwnedDescriptor header(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Refusal{"cannot be examined"};
  const std::string key = "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  if (std::unique_ptr<Disk> again = another_nbd_disk(key)) return again;
  const std::string what = "a " + format + " image";
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).string();
  if (error || absolute.empty() || absolute[0] != '/') {
    return Refusal{"cannot be examined (no absolute path)"};
  }
  std::string missing;
  if (nbd_library(&missing) == nullptr) return Refusal{what + " that cannot be served: " + missing};
  if (!on_path("qemu-nbd")) {
    return Refusal{what +
                   ", served through qemu-nbd, which is not installed (Debian package "
                   "qemu-utils)"};
  }
  const base::Result<QemuImageInfo, Refusal> info =
      format == "qcow2" ? qcow2_backing(fd) : read_qemu_image_info(absolute, format);
  if (!info) return Refusal{what + " that cannot be read (" + info.error().reason + ")"};
  if (info->backing) {
    return Refusal{what + " over the backing file " + *info->backing +
                   ": trasko takes an image that holds its whole disk (qemu-img convert -O " +
                   format + " makes one)"};
  }

  std::vector<std::string> words = {"qemu-nbd", "-f", format};
  if (!writable) words.emplace_back("--read-only");
  words.emplace_back("--");
  words.push_back(absolute);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  nbd_handle* handle = nbd().create();
  if (handle == nullptr)
    return Refusal{what + " that cannot be served (" + std::string(nbd().get_error()) + ")"};
  std::string why;
  std::string complaint;
  {
    const ServerChildSetup child;
    if (nbd().aio_connect_systemd_socket_activation(handle, argv.data()) == -1) {
      why = nbd().get_error();
    } else {
      why = wait_connected(handle);
    }
    if (!why.empty()) complaint = one_line(child.errors());
  }
  if (!why.empty()) {
    nbd().close(handle);  // ends the server, if it started
    if (complaint.find("lock") != std::string::npos) {
      return Refusal{"in use by another program (qemu-nbd: " + complaint + ")"};
    }
    return Refusal{what + " that qemu-nbd cannot serve (" + (complaint.empty() ? why : complaint) +
                   ")"};
  }
  return make_nbd_disk(path.string(), key, handle, std::move(lock));
}

}  // namespace media
