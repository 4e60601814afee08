/*
 * Records a directory tree as a map from relative path to metadata and content, compares two such
 * records, and writes the files a run starts from. snapshot reads all it needs from the disk and
 * keeps the DOS attribute value raw. dos_attribute works out the DOS byte only when same_tree
 * compares or describes an entry, so the comparison no longer touches the disk and a snapshot
 * stays valid after its files change.
 */
#include "tests/faults/host_tree.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "dos/find_data.h"
#include "dos/host/dos_attrib.h"

namespace faults {
namespace fs = std::filesystem;
namespace {

// lgetxattr looks at a link itself, not at its target. A missing attribute and a value longer than
// 256 bytes both give nothing, while an empty value gives an empty string.
std::optional<std::string> read_dos_attrib(const fs::path& path) {
  std::vector<char> value(256);
  const ssize_t size = lgetxattr(path.c_str(), dos::kDosAttribXattr, value.data(), value.size());
  if (size < 0) return std::nullopt;
  return std::string(value.data(), static_cast<size_t>(size));
}

std::string describe(const std::string& name, const HostEntry& entry) {
  std::ostringstream text;
  text << name << (entry.is_directory ? " (dir)" : "") << " size " << entry.content.size()
       << " mtime " << entry.mtime_ns << " mode " << std::oct << entry.mode << std::dec
       << " attribute 0x" << std::hex << static_cast<int>(dos_attribute(entry));
  return text.str();
}

}  // namespace

HostTree snapshot(const fs::path& dir) {
  HostTree tree;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (lstat(item.path().c_str(), &st) != 0) continue;
    HostEntry entry;
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    entry.mode = st.st_mode & 07777;
    entry.dos_attrib = read_dos_attrib(item.path());
    // lstat makes a link to a directory a non-directory; read_host_file gives nothing for it, so
    // its content stays empty.
    if (!entry.is_directory) entry.content = read_host_file(item.path()).value_or("");
    tree[fs::relative(item.path(), dir).string()] = std::move(entry);
  }
  return tree;
}

// A stored value replaces the default byte as a whole, but the read-only bit follows the owner's
// write permission alone. A file of mode 0444 with nothing stored gives 0x20 | 0x01 = 0x21.
uint8_t dos_attribute(const HostEntry& entry) {
  uint8_t attribute = entry.is_directory ? dos::kAttrDirectory : dos::kAttrArchive;
  if (entry.dos_attrib) {
    const std::string& raw = *entry.dos_attrib;
    const std::optional<uint8_t> stored = dos::parse_dos_attrib(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
    if (stored) attribute = *stored;
  }
  attribute = static_cast<uint8_t>(attribute & ~dos::kAttrReadOnly);
  if ((entry.mode & S_IWUSR) == 0) attribute |= dos::kAttrReadOnly;
  return attribute;
}

testing::AssertionResult same_tree(const HostTree& before, const HostTree& after,
                                   ArchiveBits archive) {
  std::string differences;
  for (const auto& [name, old_entry] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      differences += "lost: " + describe(name, old_entry) + "\n";
      continue;
    }
    const HostEntry& now = found->second;
    const uint8_t old_attribute = dos_attribute(old_entry);
    const uint8_t new_attribute = dos_attribute(now);
    // Only the loss of the archive bit is excused: 0x21 may become 0x01, but 0x01 to 0x21, or 0x21
    // to 0x00, still counts as a change.
    const bool attribute_kept = new_attribute == old_attribute ||
                                (archive == ArchiveBits::kMayBeCleared && !old_entry.is_directory &&
                                 new_attribute == (old_attribute & ~dos::kAttrArchive));
    if (now.is_directory != old_entry.is_directory || now.content != old_entry.content ||
        now.mtime_ns != old_entry.mtime_ns || now.mode != old_entry.mode || !attribute_kept) {
      differences +=
          "changed: " + describe(name, old_entry) + "\n      -> " + describe(name, now) + "\n";
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) differences += "added: " + describe(name, entry) + "\n";
  }
  if (differences.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differences;
}

void write_host_file(const fs::path& path, const std::string& content, int64_t mtime) {
  fs::create_directories(path.parent_path());
  {
    // The block closes the file before utimes; a later flush would set the modification time to
    // now again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  const timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  utimes(path.c_str(), times);
}

std::optional<std::string> read_host_file(const fs::path& path) {
  // Only regular files have content to compare; a directory or a link to one has none.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string content(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that got shorter since tellg fails here instead of coming back with a tail of zero
  // bytes.
  if (!in) return std::nullopt;
  return content;
}

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  // The same seed gives the same bytes, and a shorter pattern is the start of a longer one. The
  // state must not be zero, since the shifts and xors would then give nothing but zero bytes.
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

}  // namespace faults
