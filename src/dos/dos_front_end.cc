#include "dos/dos_front_end.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "console/interrupt.h"
#include "dos/ascii.h"
#include "dos/fcb_pattern.h"
#include "dos/long_name_case.h"
#include "dos/typed_text.h"

namespace dos {

namespace {

// The attribute mask of the deletes by pattern: every file, no directory.
constexpr uint8_t kDeleteMask = 0x27;

// DOS's rule for the attribute mask of a find: normal files always match; hidden, system and
// directory entries only when their bit is in the mask. A volume label is found only through the
// label operations.
bool attributes_match(uint8_t attribute, uint8_t mask) {
  if (attribute & kAttrVolumeLabel) return false;
  constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attribute & kSpecial & ~mask) == 0;
}

void fill_area(const DirEntry& entry, FindData& area) {
  area.attribute = entry.attribute;
  area.time = entry.time;
  area.date = entry.date;
  area.size = entry.size;
  area.name.fill('\0');
  const std::size_t length = std::min(entry.name.size(), area.name.size() - 1);
  std::memcpy(area.name.data(), entry.name.data(), length);
}

// Where a find next goes on in a listing read again since its last step: its position in the
// find order. A listing in name order (a host directory: strictly ascending names) places it just
// after the name it returned last, so that entries made or deleted meanwhile neither repeat nor
// skip; one in directory order keeps its index. Names are never looked up: a listing with equal
// names, or names no DOS call could make, still ends.
std::size_t resume_index(const std::vector<DirEntry>& entries, const SearchState& search) {
  const auto not_before = [](const DirEntry& a, const DirEntry& b) { return !(a.name < b.name); };
  if (std::adjacent_find(entries.begin(), entries.end(), not_before) == entries.end()) {
    const auto after = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& entry) {
      return entry.name > search.last_name;
    });
    return static_cast<std::size_t>(after - entries.begin());
  }
  return std::min<std::size_t>(search.next_index, entries.size());
}

// Whether a component that the text gave may name an entry by its long name: when the cut to 8.3
// changed it, or it holds letters from 80h on, as a name typed on a Linux terminal does (its
// characters in code page 437 where it has them, in UTF-8 otherwise). Any other is its own 8.3
// name, and a long name equal to it ignoring case gives that 8.3 name. Only a component whose
// 8.3 name is not found is looked for among long names, so the program's own paths, which hold
// code page 437 bytes too, cost nothing more.
bool may_be_long_name(std::string_view written, std::string_view component) {
  if (written.empty()) return false;
  if (written.size() != component.size()) return true;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (static_cast<unsigned char>(written[i]) >= 0x80) return true;
    if (ascii_upper(written[i]) != component[i]) return true;
  }
  return false;
}

// Calls look_up with path cut to its first length components, then gives path its other
// components back: a directory on the way is lent to a drive's look-up, not copied for it.
template <typename LookUp>
auto with_prefix(DrivePath& path, std::size_t length, LookUp&& look_up) {
  if (length >= path.size()) return look_up(std::as_const(path));
  if (length + 1 == path.size()) {
    std::string last = std::move(path.back());
    path.pop_back();
    auto result = look_up(std::as_const(path));
    path.push_back(std::move(last));
    return result;
  }
  DrivePath rest(std::make_move_iterator(path.begin() + static_cast<std::ptrdiff_t>(length)),
                 std::make_move_iterator(path.end()));
  path.resize(length);
  auto result = look_up(std::as_const(path));
  path.insert(path.end(), std::make_move_iterator(rest.begin()),
              std::make_move_iterator(rest.end()));
  return result;
}

// A label as function 16h writes it: cut or blank-padded to 11 characters.
std::string label11(std::string_view label) {
  std::string text(label.substr(0, 11));
  text.resize(11, ' ');
  return text;
}

}  // namespace

DosFrontEnd::DosFrontEnd(DriveTable& drives, console::Console& console, std::string own_path)
    : drives_(drives), console_(console), own_path_(std::move(own_path)) {}

DosFrontEnd::~DosFrontEnd() {
  for (OpenFile& open_file : files_) {
    if (open_file.file) (void)open_file.file->close();
  }
}

bool DosFrontEnd::fail(DosError error, OnCritical on_critical) {
  if (error == DosError::kCriticalError && handler_installed_ &&
      on_critical == OnCritical::kEmptyResult) {
    return false;
  }
  error_ = dos::error_number(error);
  return false;
}

void DosFrontEnd::end_if_interrupted() {
  const console::Interrupt kind = console::pending_interrupt();
  if (kind == console::Interrupt::kNone) {
    // Output held back for a pipe or file goes out while the job runs, not only at its end.
    console_.flush_if_due();
    return;
  }
  for (OpenFile& open_file : files_) {
    if (!open_file.file) continue;
    open_file.file->abandon();
    open_file = OpenFile{};
  }
  flush_drives();
  console_.flush();
  throw ProgramExit{console::exit_status_for(kind)};
}

DosFrontEnd::OperationScope::OperationScope(DosFrontEnd& dos) : dos_(dos) {
  if (dos_.operation_depth_++ == 0) dos_.drives_.begin_operation();
}

DosFrontEnd::OperationScope::~OperationScope() {
  if (--dos_.operation_depth_ == 0) dos_.drives_.end_operation();
}

void DosFrontEnd::flush_drives() {
  drives_.for_each([](char, Drive& drive) { drive.flush(); });
}

uint32_t DosFrontEnd::count_or_fail(const Result<uint32_t>& result) {
  if (result) return *result;
  fail(result.error());
  return 0;
}

void DosFrontEnd::install_critical_error_handler() {
  interruptible([&] { handler_installed_ = true; });
}

void DosFrontEnd::restore_critical_error_handler() {
  interruptible([&] { handler_installed_ = false; });
}

// --- finds

bool DosFrontEnd::find_first(std::string_view pattern, uint8_t attributes, FindData& area) {
  return interruptible([&] { return find_first_entry(pattern, attributes, area); });
}

bool DosFrontEnd::find_next(FindData& area) {
  return interruptible([&] { return find_next_entry(area, false); });
}

bool DosFrontEnd::find_first_entry(std::string_view pattern, uint8_t attributes, FindData& area) {
  area.search = SearchState{};
  Result<NamedPath> named = name_path(pattern, Wildcards::kInLastComponent);
  if (!named) return fail(named.error());
  ResolvedPath* resolved = &named->resolved;
  if (!resolved->names_entry) return fail(DosError::kFileNotFound);
  Drive& drive = *drives_.drive(resolved->drive);
  const FcbName fcb = fcb_form(resolved->path.back());
  if (!has_wildcards(fcb)) {
    // One name: a look-up, not a read of the whole directory. Nothing is left for a find next.
    // A carried name was looked up already.
    Result<DirEntry> entry = named->entry       ? Result<DirEntry>(std::move(*named->entry))
                             : named->carried() ? Result<DirEntry>(DosError::kFileNotFound)
                                                : drive.stat(resolved->path);
    if (!entry) return fail(entry.error());
    if (!attributes_match(entry->attribute, attributes)) return fail(DosError::kFileNotFound);
    fill_area(*entry, area);
    // The path is done with: what is left of it is the entry's directory.
    resolved->path.pop_back();
    remember_found(resolved->drive, resolved->path, *entry);
    return true;
  }
  SearchState& search = area.search;
  search.active = true;
  search.drive = resolved->drive;
  search.directory.assign(resolved->path.begin(), resolved->path.end() - 1);
  search.pattern = fcb;
  search.attributes = attributes;
  search.next_index = 0;
  return find_next_entry(area, true);
}

bool DosFrontEnd::find_next_entry(FindData& area, bool first) {
  SearchState& search = area.search;
  const auto nothing_more = [&] {
    search.active = false;
    search.listing.reset();
    if (first) return fail(DosError::kFileNotFound);
    error_ = kNoMoreFiles;
    return false;
  };
  if (!search.active) return nothing_more();
  Drive* drive = drives_.drive(search.drive);
  if (drive == nullptr) return nothing_more();
  // The listing of the first step serves the next ones while the drive has changed nothing.
  const std::optional<uint64_t> generation = drive->listing_generation();
  std::size_t next = first ? 0 : search.next_index;
  if (first || !search.listing || !generation || generation != search.generation) {
    Result<Listing> listing = drive->list(search.directory);
    if (!listing) {
      search.active = false;
      search.listing.reset();
      return fail(listing.error());
    }
    search.listing = *listing;
    search.generation = generation;
    if (!first) next = resume_index(**listing, search);
  }
  const std::vector<DirEntry>& entries = *search.listing;
  for (std::size_t i = next; i < entries.size(); ++i) {
    const DirEntry& entry = entries[i];
    if (!fcb_matches(search.pattern, entry.name)) continue;
    if (!attributes_match(entry.attribute, search.attributes)) continue;
    fill_area(entry, area);
    search.next_index = static_cast<uint32_t>(i + 1);
    remember_found(search.drive, search.directory, entry);
    search.last_name = entry.name;
    return true;
  }
  return nothing_more();
}

// --- drives and directories

char DosFrontEnd::current_drive() {
  return interruptible([&] { return drives_.current_drive(); });
}

void DosFrontEnd::select_drive(char letter) {
  interruptible([&] { (void)drives_.set_current_drive(letter); });
}

Drive* DosFrontEnd::drive_by_number(uint8_t number, char& letter) {
  if (number > 26) return nullptr;
  letter = number == 0 ? drives_.current_drive() : static_cast<char>('A' + number - 1);
  return drives_.drive(letter);
}

std::string DosFrontEnd::current_directory(uint8_t drive_number) {
  return interruptible([&]() -> std::string {
    char letter = 0;
    Drive* drive = drive_by_number(drive_number, letter);
    if (drive == nullptr) {
      fail(DosError::kInvalidDrive);
      return {};
    }
    if (Status checked = drive->check_directory(drives_.current_directory(letter));
        !checked && checked.error() == DosError::kCriticalError) {
      fail(checked.error(), OnCritical::kEmptyResult);
      return {};
    }
    return dos_path_text(drives_.current_directory(letter));
  });
}

bool DosFrontEnd::change_directory(std::string_view path) {
  return interruptible([&] {
    Result<NamedPath> named = name_path(path, Wildcards::kRefused);
    if (!named) return fail(named.error());
    if (named->absent()) return fail(DosError::kPathNotFound);
    ResolvedPath& resolved = named->resolved;
    Status checked = drives_.drive(resolved.drive)->check_directory(resolved.path);
    if (!checked) return fail(checked.error());
    drives_.set_current_directory(resolved.drive, std::move(resolved.path));
    return true;
  });
}

bool DosFrontEnd::make_directory(std::string_view path) {
  return interruptible([&] {
    Result<NamedPath> named = name_path(path, Wildcards::kRefused);
    if (!named) return fail(named.error());
    const ResolvedPath& resolved = named->resolved;
    if (resolved.path.empty()) return fail(DosError::kAccessDenied);  // the root exists
    // The entry known by the carried long name is there already, under whatever DOS name.
    if (named->entry) return fail(DosError::kAccessDenied);
    Status status =
        drives_.drive(resolved.drive)->make_directory_named(resolved.path, named->name_to_make());
    if (status.ok() && named->case_twin) note_lost_twin(named->unkept_long_name);
    return status.ok() || fail(status.error(), OnCritical::kEmptyResult);
  });
}

DiskFree DosFrontEnd::free_space(uint8_t drive_number) {
  // Function 36h answers an invalid drive with FFFFh, not with an error: only the zeros tell.
  return interruptible([&]() -> DiskFree {
    char letter = 0;
    Drive* drive = drive_by_number(drive_number, letter);
    if (drive == nullptr) return {};
    Result<DiskSpace> result = drive->free_space();
    if (result) return *result;
    if (result.error() == DosError::kCriticalError) fail(result.error(), OnCritical::kEmptyResult);
    return {};
  });
}

int16_t DosFrontEnd::removable(char letter) {
  return interruptible([&]() -> int16_t {
    Drive* drive = drives_.drive(letter);
    if (drive != nullptr) return drive->is_removable() ? -1 : 0;
    // For a drive that does not exist, DOS's invalid-drive code 15, less one.
    fail(DosError::kInvalidDrive);
    return 14;
  });
}

// --- volume labels

// The FCB functions of the labels answer failure in AL alone, so only a critical error reaches the
// error number, by the rules of the handler.
bool DosFrontEnd::label_failed(DosError error) {
  if (error == DosError::kCriticalError) fail(error, OnCritical::kEmptyResult);
  return false;
}

std::optional<std::string> DosFrontEnd::find_volume_label(uint8_t drive_number) {
  return interruptible([&]() -> std::optional<std::string> {
    char letter = 0;
    Drive* drive = drive_by_number(drive_number, letter);
    if (drive == nullptr) return std::nullopt;
    Result<std::string> found = drive->find_label();
    if (found) return label11(*found);
    label_failed(found.error());
    return std::nullopt;
  });
}

bool DosFrontEnd::create_volume_label(uint8_t drive_number, std::string_view label) {
  return interruptible([&] {
    char letter = 0;
    Drive* drive = drive_by_number(drive_number, letter);
    if (drive == nullptr) return false;
    Status status = drive->create_label(label11(label));
    return status.ok() || label_failed(status.error());
  });
}

bool DosFrontEnd::rename_volume_label(uint8_t drive_number, std::string_view old_label,
                                      std::string_view new_label) {
  return interruptible([&] {
    char letter = 0;
    Drive* drive = drive_by_number(drive_number, letter);
    if (drive == nullptr) return false;
    Status status = drive->rename_label(label11(old_label), label11(new_label));
    return status.ok() || label_failed(status.error());
  });
}

// --- files

Result<DosFrontEnd::NamedPath> DosFrontEnd::resolve_name(std::string_view path) {
  Result<NamedPath> named = name_path(path, Wildcards::kRefused);
  if (named.ok() && !named->resolved.names_entry) return DosError::kPathNotFound;
  return named;
}

Result<DosFrontEnd::NamedPath> DosFrontEnd::name_path(std::string_view path, Wildcards wildcards,
                                                      Carried carried) {
  Result<ResolvedPath> resolved = drives_.resolve(path, wildcards);
  if (!resolved) return resolved.error();
  NamedPath named{std::move(*resolved), {}, std::nullopt, {}, false};
  if (!long_names_) return named;
  ResolvedPath& r = named.resolved;
  Drive& drive = *drives_.drive(r.drive);
  const std::size_t count = r.path.size();
  const std::size_t agreeing = carried == Carried::kApply ? carried_.agreeing(r.drive, r.path) : 0;
  // A last component with wildcards is a pattern: neither carried nor a long name.
  const bool pattern = wildcards == Wildcards::kInLastComponent && count > 0 &&
                       has_wildcards(fcb_form(r.path.back()));
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    if (last && pattern) break;
    const std::string* long_name = i < agreeing ? &carried_.long_name(i) : nullptr;
    if (long_name == nullptr || long_name->empty()) {
      if (i < r.written.size() && may_be_long_name(r.written[i], r.path[i])) {
        find_written_name(drive, r, i);
      }
      continue;
    }
    // A long name this drive cannot keep names nothing there: the entry made for it goes by its
    // DOS name alone, and so it is found.
    if (!drive.keeps_long_name(*long_name)) {
      if (last) named.unkept_long_name = *long_name;
      continue;
    }
    if (!last && !carried_.found(i).empty()) {
      r.path[i] = carried_.found(i);
      continue;
    }
    Result<DirEntry> entry = with_prefix(r.path, i, [&](const DrivePath& directory) {
      return drive.find_long_name(directory, *long_name);
    });
    // The entry a drive found ignoring case is a case twin's (one whose long name differs from
    // this one in case alone, beside it in the source directory): the drive cannot keep both
    // names, so this one goes by its DOS name, never over the twin's copy.
    if (entry && entry->long_name != *long_name && source_holds(i, entry->long_name)) {
      if (last) {
        named.unkept_long_name = *long_name;
        named.case_twin = true;
      } else {
        carried_.set_found(i, r.path[i]);
      }
      continue;
    }
    if (last) {
      named.long_name = *long_name;
      if (entry) {
        r.path[i] = entry->name;
        named.entry = std::move(*entry);
      } else if (entry.error() != DosError::kFileNotFound) {
        return entry.error();
      }
    } else {
      // A directory on the way that is absent: the path is not found.
      if (!entry) {
        return entry.error() == DosError::kFileNotFound ? DosError::kPathNotFound : entry.error();
      }
      r.path[i] = entry->name;
      carried_.set_found(i, entry->name);
    }
  }
  return named;
}

void DosFrontEnd::find_written_name(Drive& drive, ResolvedPath& resolved, std::size_t index) {
  const auto end = resolved.path.begin() + static_cast<std::ptrdiff_t>(index);
  const DrivePath here(resolved.path.begin(), end + 1);
  // A drive may refuse a name it cannot hold as a path that is not found; a directory on the way
  // that is missing shows when it is listed.
  Result<DirEntry> as_8_3 = drive.stat(here);
  if (as_8_3 ||
      (as_8_3.error() != DosError::kFileNotFound && as_8_3.error() != DosError::kPathNotFound)) {
    return;
  }
  const DrivePath directory(resolved.path.begin(), end);
  const std::string& written = resolved.written[index];
  for (const WrittenName& known : written_names_) {
    if (known.drive == resolved.drive && known.written == written && known.directory == directory) {
      resolved.path[index] = known.name;
      return;
    }
  }
  Result<Listing> listing = drive.list(directory);
  if (!listing) return;
  const std::string written_utf8 = typed_name_to_utf8(written);
  for (const DirEntry& entry : **listing) {
    if (entry.long_name.empty() || !long_names_equal_ignoring_case(entry.long_name, written_utf8)) {
      continue;
    }
    resolved.path[index] = entry.name;
    written_names_[next_written_] = WrittenName{resolved.drive, directory, written, entry.name};
    next_written_ = (next_written_ + 1) % kRecent;
    return;
  }
}

void DosFrontEnd::remember_found(char drive, const DrivePath& directory, const DirEntry& entry) {
  // Kept without a long name too: a carry then knows there is none without asking the drive.
  if (!long_names_) return;
  FoundEntry& slot = found_entries_[next_found_];
  slot.drive = drive;
  slot.directory = directory;
  slot.name = entry.name;
  slot.long_name = entry.long_name;
  next_found_ = (next_found_ + 1) % kRecent;
}

bool DosFrontEnd::source_holds(std::size_t index, const std::string& long_name) {
  Drive* source = drives_.drive(carried_.source_drive(index));
  if (source == nullptr) return false;
  Result<DirEntry> entry = source->find_long_name(carried_.source_directory(index), long_name);
  return entry && entry->long_name == long_name;
}

std::string DosFrontEnd::long_name_of(char drive, const DrivePath& path) {
  if (path.empty()) return {};
  for (const FoundEntry& found : found_entries_) {
    if (found.drive == drive && found.name == path.back() &&
        found.directory.size() + 1 == path.size() &&
        std::equal(found.directory.begin(), found.directory.end(), path.begin())) {
      return found.long_name;
    }
  }
  Result<DirEntry> entry = drives_.drive(drive)->stat(path);
  return entry ? entry->long_name : std::string();
}

void DosFrontEnd::carry_names(std::string_view source, std::string_view destination,
                              std::size_t components) {
  interruptible([&] {
    if (!long_names_) return;
    // The destination as the program names it: the operations' paths are compared with it before
    // any of their components is looked up.
    Result<ResolvedPath> to = drives_.resolve(destination, Wildcards::kRefused);
    if (!to) {
      carried_.clear();
      return;
    }
    const DrivePath& to_path = to->path;
    Result<NamedPath> from = name_path(source, Wildcards::kRefused, Carried::kIgnore);
    const std::size_t from_count = from ? from->resolved.path.size() : 0;
    const std::size_t count = std::min({components, to_path.size(), from_count});
    std::vector<std::string> long_names(count);
    for (std::size_t k = 0; k < count; ++k) {
      DrivePath& from_path = from->resolved.path;
      const std::size_t length = from_path.size() - (count - 1 - k);
      long_names[k] = with_prefix(from_path, length, [&](const DrivePath& prefix) {
        return long_name_of(from->resolved.drive, prefix);
      });
    }
    carried_.carry(to->drive, to_path, long_names, from ? from->resolved.drive : 0,
                   from ? from->resolved.path : DrivePath());
  });
}

void DosFrontEnd::set_name_mode(NameMode mode) {
  long_names_ = mode == NameMode::kLongNames;
  carried_.clear();
}

void DosFrontEnd::note_lost_twin(const std::string& long_name) {
  if (lost_twins_.count++ == 0) lost_twins_.first = long_name;
}

namespace {

// What every drive counted, added to total; first, the first of them, as of_drive gives it.
LostNames counted_on_drives(const DriveTable& drives, LostNames total,
                            const std::function<LostNames(char letter, Drive& drive)>& of_drive) {
  drives.for_each([&](char letter, Drive& drive) {
    const LostNames counted = of_drive(letter, drive);
    if (counted.count == 0) return;
    if (total.count == 0) total.first = counted.first;
    total.count += counted.count;
  });
  return total;
}

}  // namespace

LostNames DosFrontEnd::lost_names() const {
  return counted_on_drives(drives_, lost_twins_,
                           [](char, Drive& drive) { return drive.lost_names(); });
}

LostNames DosFrontEnd::unread_directories() const {
  return counted_on_drives(drives_, {}, [](char letter, Drive& drive) {
    LostNames unread = drive.unread_directories();
    unread.first = std::string(1, letter) + ":\\" + unread.first;
    return unread;
  });
}

DriveFile* DosFrontEnd::file(FileHandle handle) {
  if (handle < 0 || handle >= kHandleLimit) return nullptr;
  return files_[handle].file.get();
}

FileHandle DosFrontEnd::free_handle() const {
  for (int handle = 5; handle < kHandleLimit; ++handle) {
    if (!files_[handle].file) return static_cast<FileHandle>(handle);
  }
  return kNoHandle;
}

void DosFrontEnd::observe_reading(std::string_view path, DriveFile& opened) {
  // A file just opened stands at its start, so a look at its end and back moves nothing.
  Result<uint32_t> size = opened.seek(0, SeekOrigin::kEnd);
  Result<uint32_t> start = opened.seek(0, SeekOrigin::kStart);
  observer_->reading(path, size && start ? *size : 0);
}

FileHandle DosFrontEnd::no_handle(DosError error) {
  fail(error);
  return kNoHandle;
}

template <typename Opening>
FileHandle DosFrontEnd::keep_opened(char drive, Opening&& opening) {
  const FileHandle free = free_handle();
  if (free == kNoHandle) return no_handle(DosError::kTooManyOpenFiles);
  Result<std::unique_ptr<DriveFile>> opened = opening();
  if (!opened) return no_handle(opened.error());
  files_[free] = OpenFile{drive, std::move(*opened)};
  return free;
}

FileHandle DosFrontEnd::open(std::string_view path, OpenMode mode) {
  error_ = 0;
  return interruptible([&] {
    Result<NamedPath> named = resolve_name(path);
    if (!named) return no_handle(named.error());
    if (named->absent()) return no_handle(DosError::kFileNotFound);
    const ResolvedPath& resolved = named->resolved;
    const FileHandle handle = keep_opened(
        resolved.drive, [&] { return drives_.drive(resolved.drive)->open(resolved.path, mode); });
    if (handle != kNoHandle && observer_ != nullptr && mode == OpenMode::kRead) {
      observe_reading(path, *files_[handle].file);
    }
    return handle;
  });
}

FileHandle DosFrontEnd::create(std::string_view path, uint8_t attribute) {
  return interruptible([&] {
    Result<NamedPath> named = resolve_name(path);
    if (!named) return no_handle(named.error());
    // A volume label or a directory is not made by a file create.
    if (attribute & (kAttrVolumeLabel | kAttrDirectory)) return no_handle(DosError::kAccessDenied);
    const ResolvedPath& resolved = named->resolved;
    // A carried name: the entry of that long name is cut, or a new one takes it.
    const FileHandle handle = keep_opened(resolved.drive, [&] {
      return drives_.drive(resolved.drive)
          ->create_named(resolved.path, attribute, named->name_to_make());
    });
    if (handle != kNoHandle && named->case_twin) note_lost_twin(named->unkept_long_name);
    return handle;
  });
}

uint32_t DosFrontEnd::read(FileHandle handle, std::span<uint8_t> out) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return count_or_fail(DosError::kInvalidHandle);
    const Result<uint32_t> result = open_file->read(out);
    if (result && *result < out.size()) fail(DosError::kShortRead);
    return count_or_fail(result);
  });
}

uint32_t DosFrontEnd::write(FileHandle handle, std::span<const uint8_t> data) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return count_or_fail(DosError::kInvalidHandle);
    const Result<uint32_t> result = open_file->write(data);
    // With the handler installed DOS goes on past the critical error, and the program sees the
    // write cut short.
    if (!result && result.error() == DosError::kCriticalError && handler_installed_) {
      return count_or_fail(DosError::kDiskFull);
    }
    if (!result) return count_or_fail(result);
    if (*result < data.size()) fail(DosError::kDiskFull);
    if (observer_ != nullptr) observer_->written(*result);
    return *result;
  });
}

uint32_t DosFrontEnd::seek(FileHandle handle, int32_t offset, SeekOrigin origin) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return count_or_fail(DosError::kInvalidHandle);
    return count_or_fail(open_file->seek(offset, origin));
  });
}

uint32_t DosFrontEnd::file_size(FileHandle handle) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return count_or_fail(DosError::kInvalidHandle);
    // A look at the end, and back to where the file stood.
    const Result<uint32_t> position = open_file->seek(0, SeekOrigin::kCurrent);
    if (!position) return count_or_fail(position);
    const Result<uint32_t> end = open_file->seek(0, SeekOrigin::kEnd);
    if (!end) return count_or_fail(end);
    const Result<uint32_t> back =
        open_file->seek(static_cast<int32_t>(*position), SeekOrigin::kStart);
    return back ? *end : count_or_fail(back);
  });
}

bool DosFrontEnd::close(FileHandle handle) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return false;  // quietly: the error number stays as it is
    Status status = open_file->close();
    files_[handle] = OpenFile{};
    if (observer_ != nullptr) observer_->closed();
    return status.ok() || fail(status.error());
  });
}

bool DosFrontEnd::set_file_stamp(FileHandle handle, uint16_t time, uint16_t date) {
  return interruptible([&] {
    DriveFile* open_file = file(handle);
    if (open_file == nullptr) return fail(DosError::kInvalidHandle);
    Status status = open_file->set_stamp(time, date);
    return status.ok() || fail(status.error());
  });
}

uint32_t DosFrontEnd::transfer(FileHandle source, FileHandle dest, uint32_t count,
                               std::vector<uint8_t>& buffer) {
  uint32_t done = 0;
  DriveFile* from = file(source);
  DriveFile* to = file(dest);
  if (to != nullptr) to->plan_write(count);
  if (count == 0) {
    buffer.clear();
    end_if_interrupted();
    return 0;
  }
  if (from != nullptr && to != nullptr) {
    while (done < count) {
      const uint32_t moved = to->receive_from(*from, std::min(count - done, direct_step_));
      if (moved == 0) break;
      done += moved;
      if (observer_ != nullptr) observer_->written(moved);
      // Seen between the direct steps as between the reads and writes below.
      end_if_interrupted();
    }
  }
  // What the direct way did not move goes by reads and writes, each a DOS call of its own: they
  // meet whatever stopped the direct way and report it as they always do.
  while (done < count) {
    const uint32_t chunk = std::min(count - done, kTransferChunk);
    if (buffer.size() != chunk) buffer.assign(chunk, ' ');
    if (read(source, buffer) != chunk) return done;
    const uint32_t put = write(dest, buffer);
    done += put;
    if (put != chunk) return done;
  }
  return done;
}

void DosFrontEnd::close_files(char drive) {
  for (OpenFile& open_file : files_) {
    if (!open_file.file || open_file.drive != drive) continue;
    (void)open_file.file->close();
    open_file = OpenFile{};
  }
}

// --- names

bool DosFrontEnd::delete_files(std::string_view pattern) {
  return interruptible([&] {
    // The matches are gathered first, so that the deletes cannot disturb the search.
    const int16_t before = error_;
    FindData area;
    if (!find_first_entry(pattern, kDeleteMask, area)) return false;
    std::vector<std::string> names{area.name_string()};
    while (find_next_entry(area, false)) names.push_back(area.name_string());
    error_ = before;
    // The find has resolved the same pattern already; only a drive failing since can refuse it.
    Result<NamedPath> named = name_path(pattern, Wildcards::kInLastComponent);
    if (!named) return fail(named.error());
    ResolvedPath& target = named->resolved;
    Drive& drive = *drives_.drive(target.drive);
    bool all = true;
    for (const std::string& name : names) {
      target.path.back() = name;
      if (Status status = drive.remove(target.path); !status) all = fail(status.error());
    }
    return all;
  });
}

bool DosFrontEnd::set_attributes(std::string_view path, uint8_t attributes) {
  return interruptible([&] {
    Result<NamedPath> named = resolve_name(path);
    if (!named) return fail(named.error());
    if (named->absent()) return fail(DosError::kFileNotFound);
    const ResolvedPath* resolved = &named->resolved;
    // Function 4301h refuses the volume-label and directory bits.
    if (attributes & (kAttrVolumeLabel | kAttrDirectory)) return fail(DosError::kAccessDenied);
    Status status = drives_.drive(resolved->drive)->set_attributes(resolved->path, attributes);
    return status.ok() || fail(status.error());
  });
}

bool DosFrontEnd::same_file(std::string_view first, std::string_view second) {
  return interruptible([&] {
    Result<NamedPath> named_a = resolve_name(first);
    if (!named_a || named_a->absent()) return false;
    Result<NamedPath> named_b = resolve_name(second);
    if (!named_b || named_b->absent()) return false;
    const ResolvedPath& a = named_a->resolved;
    const ResolvedPath& b = named_b->resolved;
    const std::string identity_a = drives_.drive(a.drive)->file_identity(a.path);
    if (identity_a.empty()) return false;
    // One path names one file: only whether it is there needs asking.
    if (a.drive == b.drive && a.path == b.path) return true;
    return identity_a == drives_.drive(b.drive)->file_identity(b.path);
  });
}

std::string DosFrontEnd::own_path() {
  return interruptible([&] { return own_path_; });
}

// --- console and the end

void DosFrontEnd::write_output(std::string_view bytes) {
  interruptible([&] { console_.write(bytes); });
}

std::optional<uint8_t> DosFrontEnd::poll_key() {
  return interruptible([&]() -> std::optional<uint8_t> {
    if (!console_.key_waiting()) return std::nullopt;
    return console_.read_key();
  });
}

uint8_t DosFrontEnd::wait_key() {
  return interruptible([&] {
    // What the drives hold back goes to the disks before a wait: the user may take a disk out now.
    if (sync_disks_) {
      sync_disks_();
    } else {
      flush_drives();
    }
    return console_.read_key();
  });
}

void DosFrontEnd::prepare_exit() {
  console_.flush();
  for (OpenFile& open_file : files_) {
    if (!open_file.file) continue;
    (void)open_file.file->close();
    open_file = OpenFile{};
  }
  flush_drives();
}

void DosFrontEnd::change_disk(char letter) {
  interruptible([&] {
    Drive* drive = drives_.drive(letter);
    if (drive == nullptr) return;
    const char upper = ascii_upper(letter);
    close_files(upper);
    drive->change_disk();
    // What was found on the old disk does not hold for the new one.
    carried_.forget_found(upper);
    written_names_.fill(WrittenName{});
    found_entries_.fill(FoundEntry{});
    drives_.set_current_directory(upper, {});
  });
}

}  // namespace dos
