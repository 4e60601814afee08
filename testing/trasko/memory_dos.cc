/*
 * Keeps one tree of named nodes per drive and answers the DOS directory calls from it. resolve
 * turns a path into a drive and upper-case components, and find_node walks the tree along them.
 * Failures mostly go through fail, which sets the error number; a successful find or directory
 * call leaves the previous number standing. A search keeps its position in the caller's FindData,
 * so several can run nested. Calls on file contents and volume labels have nothing behind them and
 * give fixed results.
 */
#include "testing/trasko/memory_dos.h"

#include <algorithm>
#include <array>

namespace trasko {
namespace {

constexpr uint8_t kHiddenSystemDirectory =
    dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;

// Drops empty parts and raises a-z to upper case, so the exact comparisons elsewhere ignore case:
// "\src\\a.txt" gives SRC and A.TXT.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The 11-character FCB form of a name or pattern: '*' fills its field with '?'.
std::array<char, 11> fcb_form(std::string_view name) {
  std::array<char, 11> fcb;
  fcb.fill(' ');
  // The names . and .. have no extension, so their dots stay in the base field.
  const size_t dot = name == "." || name == ".." ? std::string_view::npos : name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  // Copies a part into its field and cuts what is too long; the rest stays blank. "AB*.C" becomes
  // AB, six '?', C and two blanks.
  auto fill = [&fcb](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        std::fill(fcb.begin() + static_cast<long>(start + i),
                  fcb.begin() + static_cast<long>(start + width), '?');
        return;
      }
      fcb[start + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return fcb;
}

// A '?' matches a padding blank too, so "A?" finds A as well as AB, and "*.*" finds names without
// an extension.
bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

// A file or a directory, told apart only by the attribute. The parent owns its children and keeps
// them in the order they were added, which is the order searches report them.
struct MemoryDos::Node {
  std::string name;
  uint8_t attribute = dos::kAttrDirectory;
  std::vector<std::unique_ptr<Node>> children;

  Node* child(std::string_view wanted) const {
    for (const auto& c : children) {
      if (c->name == wanted) return c.get();
    }
    return nullptr;
  }
};

// An empty current means the root.
struct MemoryDos::Drive {
  bool removable = false;
  Node root;
  std::vector<std::string> current;
};

MemoryDos::MemoryDos() = default;
MemoryDos::~MemoryDos() = default;

void MemoryDos::add_drive(char letter, bool removable) {
  auto d = std::make_unique<Drive>();
  d->removable = removable;
  drives_[letter] = std::move(d);
  // Zero means that no drive has been added yet.
  if (current_ == 0) current_ = letter;
}

void MemoryDos::clear_drive(char letter) {
  if (Drive* d = drive(letter)) {
    d->root.children.clear();
    d->current.clear();
  }
}

void MemoryDos::add_dir(std::string_view path, uint8_t attribute) { add_path(path, attribute); }

void MemoryDos::add_file(std::string_view path, uint8_t attribute) { add_path(path, attribute); }

bool MemoryDos::is_dir(std::string_view path) const {
  const auto where = resolve(path);
  const Node* node = where ? find_node(*where) : nullptr;
  return node != nullptr && (node->attribute & dos::kAttrDirectory) != 0;
}

// The text is kept as given and compared with what full_path builds, so it must be upper case,
// with a drive letter and no backslash at the end; the root is "C:". The same holds for
// fail_searches_in.
void MemoryDos::refuse_entry(std::string_view path) { refused_.emplace_back(path); }

void MemoryDos::fail_searches_in(std::string_view path) { failing_.emplace_back(path); }

void MemoryDos::type(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
}

void MemoryDos::install_critical_error_handler() {
  handler_ = true;
  handler_log_.emplace_back("install");
}

void MemoryDos::restore_critical_error_handler() {
  handler_ = false;
  handler_log_.emplace_back("restore");
}

bool MemoryDos::find_first(std::string_view pattern, uint8_t attributes, dos::FindData& area) {
  auto where = resolve(pattern);
  if (!where || where->components.empty()) return fail(76);
  const std::string last = where->components.back();
  where->components.pop_back();
  const Node* dir = find_node(*where);
  if (dir == nullptr || (dir->attribute & dos::kAttrDirectory) == 0) return fail(76);
  if (std::find(failing_.begin(), failing_.end(), full_path(*where)) != failing_.end()) {
    return false;
  }
  area.search = dos::SearchState{};
  area.search.active = true;
  area.search.drive = where->drive;
  area.search.directory = where->components;
  area.search.pattern = fcb_form(last);
  area.search.attributes = attributes;
  area.search.next_index = 0;
  // find_next sets 18 when nothing is left; 53 replaces it here, so a search without a single
  // match differs from one that has run out.
  if (find_next(area)) return true;
  return fail(53);
}

bool MemoryDos::find_next(dos::FindData& area) {
  if (!area.search.active) return fail(18);
  // The directory is looked up by path on each call instead of keeping a pointer, so the tree may
  // change between calls; if the directory is gone, the search fails.
  const Node* dir = find_node(Location{area.search.drive, area.search.directory});
  if (dir == nullptr) return fail(18);
  while (area.search.next_index < dir->children.size()) {
    const Node& entry = *dir->children[area.search.next_index++];
    // Hidden, system and directory entries show up only if the search asked for each of those
    // bits; other bits never hide an entry. A hidden file in a search for directories alone leaves
    // the hidden bit here and is skipped.
    const uint8_t extra = entry.attribute & kHiddenSystemDirectory & ~area.search.attributes;
    if (extra != 0 || !fcb_match(area.search.pattern, fcb_form(entry.name))) continue;
    area.attribute = entry.attribute;
    area.size = 0;
    area.time = 0;
    area.date = 0;
    area.name.fill('\0');
    // Twelve characters hold an 8.3 name with its dot; the fill above clears what a longer earlier
    // name left.
    std::copy_n(entry.name.begin(), std::min<size_t>(entry.name.size(), 12), area.name.begin());
    return true;
  }
  // Ends the search, so further calls with this area fail at the first check.
  area.search.active = false;
  return fail(18);
}

void MemoryDos::select_drive(char letter) {
  // An unknown letter changes nothing and sets no error.
  if (drive(letter) != nullptr) current_ = letter;
}

std::string MemoryDos::current_directory(uint8_t number) {
  // Number 0 is the current drive, 1 is A and 3 is C.
  const char letter = number == 0 ? current_ : static_cast<char>('A' + number - 1);
  const Drive* d = drive(letter);
  if (d == nullptr) return "";
  std::string text;
  for (const auto& c : d->current) text += "\\" + c;
  return text.empty() ? "\\" : text;
}

bool MemoryDos::change_directory(std::string_view path) {
  const auto where = resolve(path);
  const Node* node = where ? find_node(*where) : nullptr;
  if (node == nullptr || (node->attribute & dos::kAttrDirectory) == 0) return fail(76);
  if (std::find(refused_.begin(), refused_.end(), full_path(*where)) != refused_.end()) {
    return fail(76);
  }
  // Moves only the drive the path names; current_ stays, so D:\X given while on C: changes D's
  // directory alone.
  drive(where->drive)->current = where->components;
  return true;
}

bool MemoryDos::make_directory(std::string_view path) {
  // Logged before the checks, so failed calls are recorded too.
  make_calls_.emplace_back(path);
  auto where = resolve(path);
  // 75 means the name cannot be made, being the root or already there as a file or directory; 76
  // means the parent is missing.
  if (!where || where->components.empty()) return fail(75);
  const std::string name = where->components.back();
  where->components.pop_back();
  Node* parent = find_node(*where);
  if (parent == nullptr) return fail(76);
  if (parent->child(name) != nullptr) return fail(75);
  auto node = std::make_unique<Node>();
  node->name = name;
  parent->children.push_back(std::move(node));
  return true;
}

dos::DiskFree MemoryDos::free_space(uint8_t) { return {}; }

int16_t MemoryDos::removable(char letter) {
  const Drive* d = drive(letter);
  // A letter without a drive gives 14, which callers must tell apart from -1 for removable and 0
  // for fixed.
  if (d == nullptr) return 14;
  return d->removable ? -1 : 0;
}

std::optional<std::string> MemoryDos::find_volume_label(uint8_t) { return std::nullopt; }
bool MemoryDos::create_volume_label(uint8_t, std::string_view) { return fail(5); }
bool MemoryDos::rename_volume_label(uint8_t, std::string_view, std::string_view) { return fail(5); }
dos::FileHandle MemoryDos::open(std::string_view, dos::OpenMode) {
  error_ = 0;
  fail(53);
  return dos::kNoHandle;
}
dos::FileHandle MemoryDos::create(std::string_view, uint8_t) {
  fail(75);
  return dos::kNoHandle;
}
// open and create never give out a handle, so each call that takes one fails with 52.
uint32_t MemoryDos::read(dos::FileHandle, std::span<uint8_t>) {
  fail(52);
  return 0;
}
uint32_t MemoryDos::write(dos::FileHandle, std::span<const uint8_t>) {
  fail(52);
  return 0;
}
uint32_t MemoryDos::seek(dos::FileHandle, int32_t, dos::SeekOrigin) {
  fail(52);
  return 0;
}
uint32_t MemoryDos::file_size(dos::FileHandle) {
  fail(52);
  return 0;
}
bool MemoryDos::close(dos::FileHandle) { return fail(52); }
bool MemoryDos::set_file_stamp(dos::FileHandle, uint16_t, uint16_t) { return fail(52); }
uint32_t MemoryDos::transfer(dos::FileHandle, dos::FileHandle, uint32_t, std::vector<uint8_t>&) {
  fail(52);
  return 0;
}
bool MemoryDos::delete_files(std::string_view) { return fail(53); }
bool MemoryDos::set_attributes(std::string_view, uint8_t) { return fail(53); }
bool MemoryDos::same_file(std::string_view, std::string_view) { return false; }

uint8_t MemoryDos::wait_key() {
  if (!keys_.empty()) {
    const uint8_t key = keys_.front();
    keys_.pop_front();
    // A newline in the script stands for Enter, which arrives as 13.
    return key == '\n' ? 13 : key;
  }
  // The count is never set back, so typing more keys later does not bring a second Escape.
  return end_of_input_reads_++ == 0 ? 27 : 'N';
}

void MemoryDos::change_disk(char letter) {
  disk_changes_.push_back(letter);
  // The letter is logged first, so the hook already finds it in disk_changes.
  if (change_hook_) change_hook_(letter);
}

// Gives the components from the root without checking that they exist; only an unknown drive
// yields nothing. With C:\WORK current, "c:..\x" starts from WORK, drops it and ends as X on C. A
// ".." at the root stays there.
std::optional<MemoryDos::Location> MemoryDos::resolve(std::string_view path) const {
  Location where;
  where.drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    where.drive =
        path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    path.remove_prefix(2);
  }
  const Drive* d = drive(where.drive);
  if (d == nullptr) return std::nullopt;
  if (path.empty() || path.front() != '\\') where.components = d->current;
  for (const std::string& part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!where.components.empty()) where.components.pop_back();
      continue;
    }
    where.components.push_back(part);
  }
  return where;
}

// No components give the root. A file in the middle of the path ends the walk, but the last node
// may be a file, so callers that need a directory test the attribute.
MemoryDos::Node* MemoryDos::find_node(const Location& where) const {
  Drive* d = drive(where.drive);
  if (d == nullptr) return nullptr;
  Node* node = &d->root;
  for (const std::string& part : where.components) {
    if ((node->attribute & dos::kAttrDirectory) == 0) return nullptr;
    node = node->child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Missing nodes are made as directories, and the last one then gets the attribute. An entry
// already there keeps its place and children.
MemoryDos::Node* MemoryDos::add_path(std::string_view path, uint8_t attribute) {
  const auto where = resolve(path);
  if (!where) return nullptr;
  Node* node = &drive(where->drive)->root;
  for (size_t i = 0; i < where->components.size(); ++i) {
    Node* next = node->child(where->components[i]);
    if (next == nullptr) {
      auto made = std::make_unique<Node>();
      made->name = where->components[i];
      // Taken before the move empties made; it stays good when the vector grows, since the vector
      // holds pointers to the nodes.
      next = made.get();
      node->children.push_back(std::move(made));
    }
    node = next;
  }
  node->attribute = attribute;
  return node;
}

MemoryDos::Drive* MemoryDos::drive(char letter) const {
  // A lookup with find adds no empty entry for an unknown letter, as [] would.
  const auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : it->second.get();
}

std::string MemoryDos::full_path(const Location& where) {
  std::string full(1, where.drive);
  full += ":";
  for (const auto& c : where.components) full += "\\" + c;
  return full;
}

// Returns false so that a caller can set the number and fail in one statement.
bool MemoryDos::fail(int16_t number) {
  error_ = number;
  return false;
}

}  // namespace trasko
