#include "dos/host/host_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "dos/find_data.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_errors.h"

namespace dos {

Result<std::unique_ptr<DriveFile>> HostWriter::create(
    const std::string& dir_rel, HostListing& listing, std::shared_ptr<UniqueFd> dir_fd, int dir,
    const std::string& dos_name, const std::string& final_name, const HostEntry* replaced,
    mode_t mode, uint8_t attribute, std::shared_ptr<const void> owner, bool& no_new_names,
    std::string_view long_name) {
  if (cleaned_.insert(dir_rel).second) {
    Replacements::remove_leftovers(dir, cache_.take_leftovers(listing));
  }
  struct stat st {};
  int fd = -1;
  std::string temp_name;
  // A copy made ahead for this name takes the place of the new temporary.
  std::optional<PreparedContent> prepared;
  if (std::optional<PreparedCopy> ahead = ahead_.take(*ahead_directory(dir_fd), final_name)) {
    temp_name = replacements_.link_temporary(dir, ahead->fd);
    if (temp_name.empty()) {
      ::close(ahead->fd);
    } else {
      fd = ahead->fd;
      st = ahead->own;
      st.st_nlink = 1;
      prepared = PreparedContent{static_cast<uint64_t>(st.st_size), ahead->source, ahead->stamp};
    }
  }
  if (fd < 0) std::tie(fd, temp_name) = replacements_.make_temporary(dir, mode | S_IWUSR, st);
  no_new_names = fd < 0 && (errno == EACCES || errno == EPERM);
  if (fd < 0) return dos_error_from_errno(errno, HostAccess::kWrite);
  // A replacement keeps the old file's mode (the umask does not take it away); write
  // permission goes when the attribute asks for read-only, the handle staying writable.
  mode_t wanted = replaced != nullptr ? mode : (st.st_mode & 07777);
  if ((attribute & kAttrReadOnly) != 0) wanted &= 07555;
  if ((st.st_mode & 07777) != wanted && fchmod(fd, wanted) == 0) {
    st.st_mode = (st.st_mode & ~07777u) | wanted;
  }
  OpenedAs as{dir_rel, dos_name, temp_name, true, final_name, {}, std::move(dir_fd), dir, {}, {}};
  as.made = file_id(st);
  if (replaced != nullptr) {
    as.replaced_identity = identity_of(*replaced);
    replacements_.forget_original(as.replaced_identity);
  }
  replacements_.add_pending(dir_rel, {dos_name, final_name, temp_name});
  HostEntry fresh;
  fresh.host_name = temp_name;
  fresh.ino = st.st_ino;
  take_status(fresh, st);
  fresh.entry.name = dos_name;
  fresh.entry.attribute = shown_attribute(fresh, std::nullopt);
  // Best effort: a file system that refuses the attribute still gets the file.
  (void)store_attribute(root_, dir, fresh, attribute, fd);
  // The directory's time moved with the temporary; it is noted once, when the file takes its
  // name (a look at the directory before that reads it again, the temporary shown as the file).
  cache_.entered(dir_rel, listing, std::move(fresh), false);
  made_this_run_.insert(file_id(st));
  if (replaced == nullptr) made_new_.insert(file_id(st));
  if (!long_name.empty() && long_name != final_name) made_for_[file_id(st)] = long_name;
  return hand_out(fd, OpenMode::kReadWrite, std::move(as), 0, std::move(owner), prepared);
}

std::unique_ptr<DriveFile> HostWriter::hand_out(int fd, OpenMode mode, OpenedAs as,
                                                uint64_t size_hint,
                                                std::shared_ptr<const void> owner,
                                                std::optional<PreparedContent> prepared) {
  HostFileOptions options;
  options.mode = mode;
  options.size_hint = size_hint;
  options.prepared = std::move(prepared);
  options.following = std::move(as.following);
  if (as.final_name) {
    options.offer_ahead = [this, as](const std::function<AheadSource()>& following) {
      offer_ahead(as, following);
    };
  }
  // A created file's status is read under its name once it has taken it.
  options.status_at_close = !as.final_name.has_value();
  options.on_end = [this, owner = std::move(owner), as = std::move(as)](HostFile& file, FileEnd end,
                                                                        const FileEndState& state) {
    return file_ended(file, as, end, state);
  };
  std::unique_ptr<HostFile> file = make_host_file(fd, std::move(options));
  open_files_.insert(file.get());
  return file;
}

void HostWriter::offer_ahead(const OpenedAs& as, const std::function<AheadSource()>& following) {
  if (!as.final_name || !ahead_.wants_offer()) return;
  const AheadSource source = following();
  if (source.own_host_name != *as.final_name) return;
  HostListing* listing = cache_.kept(as.dir_rel);
  if (listing == nullptr) return;
  AheadSource fresh{source.dir_fd, source.own_host_name, {}};
  for (const AheadFile& file : source.files) {
    if (!listing->find(file.dos_name)) fresh.files.push_back(file);
  }
  ahead_.offer(fresh, ahead_directory(as.dir_fd));
}

std::shared_ptr<UniqueFd> HostWriter::ahead_directory(const std::shared_ptr<UniqueFd>& dir_fd) {
  static const auto kNone = std::make_shared<UniqueFd>();
  if (!dir_fd) return kNone;
  return dir_fd->valid() ? dir_fd : root_.shared_fd();
}

void HostWriter::flush() {
  for (HostFile* file : open_files_) file->flush_held_back();
}

DosError HostWriter::file_ended(HostFile& file, const OpenedAs& as, FileEnd end,
                                const FileEndState& state) {
  open_files_.erase(&file);
  // A file read and closed changed nothing a listing shows.
  if (as.final_name || as.created || state.wrote || state.stamped) ++changes_;
  HostListing* listing = cache_.kept(as.dir_rel);
  if (as.final_name) {
    replacements_.drop_pending(as.dir_rel, as.host_name);
    const bool complete = end == FileEnd::kClosed && !state.failed;
    if (complete && renameat(as.dir, as.host_name.c_str(), as.dir, as.final_name->c_str()) == 0) {
      // The rename moved the file's change time: its status as it is now under its name.
      FileEndState renamed = state;
      struct stat st {};
      if (fstatat(as.dir, as.final_name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        renamed.last = st;
      }
      if (listing != nullptr) {
        cache_.renamed(as.dir_rel, *listing, as.dos_name, *as.final_name,
                       renamed.last ? &*renamed.last : nullptr);
      }
      finish_written(as, renamed);
      return DosError::kNone;
    }
    // Not complete, or the host refused the name: the old file (if any) keeps its content, and
    // its name.
    const DosError refused =
        complete ? dos_error_from_errno(errno, HostAccess::kWrite) : DosError::kNone;
    unlinkat(as.dir, as.host_name.c_str(), 0);
    made_this_run_.erase(as.made);
    made_for_.erase(as.made);
    if (!as.replaced_identity.empty()) replacements_.keep_original(as.replaced_identity);
    if (listing != nullptr) cache_.invalidated(as.dir_rel);
    return refused;
  }
  if (end == FileEnd::kAbandoned && as.created) {
    struct stat st {};
    if (fstatat(as.dir, as.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      made_this_run_.erase(file_id(st));
      unlinkat(as.dir, as.host_name.c_str(), 0);
    }
    if (listing != nullptr) cache_.removed(as.dir_rel, *listing, as.dos_name);
    return DosError::kNone;
  }
  finish_written(as, state);
  return DosError::kNone;
}

// A file written or stamped shows in its kept entry as its descriptor last showed it; writing a
// file sets its archive bit, as DOS does.
void HostWriter::finish_written(const OpenedAs& as, const FileEndState& state) {
  if (!state.wrote && !state.stamped && !as.final_name) return;
  HostListing* listing = cache_.kept(as.dir_rel);
  const std::optional<HostEntry> kept =
      listing == nullptr ? std::nullopt : listing->find(as.dos_name);
  if (kept && state.last && state.last->st_nlink > 0 &&
      identity_of(*kept) == identity_of(*state.last)) {
    HostEntry item = *kept;
    take_status(item, *state.last);
    // A file this run made carries the attribute it was given here, as of this change time.
    if (as.final_name) item.settled_ctime = state.last->st_ctim;
    const bool archived = (item.entry.attribute & kAttrArchive) != 0;
    cache_.updated(*listing, std::move(item));
    if (as.final_name && archived) return;
  }
  if (!state.wrote) return;
  // The directory the file was opened in, checked against the host.
  Result<HostListing*> current = cache_.current(as.dir_rel);
  if (!current) return;
  const std::optional<HostEntry> named = (*current)->find(as.dos_name);
  const std::optional<HostEntry> found =
      named ? cache_.reread(as.dir_rel, **current, *named) : std::nullopt;
  if (!found || (found->entry.attribute & kAttrArchive) != 0) return;
  const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(as.dir_rel, **current);
  if (!dir_fd) return;
  HostEntry item = *found;
  (void)store_attribute(root_, cache_.at_fd(*dir_fd), item, item.entry.attribute | kAttrArchive);
  cache_.updated(**current, std::move(item));
}

}  // namespace dos
