#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/drive.h"
#include "dos/host/copy_ahead.h"
#include "dos/host/file_id_set.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_file.h"
#include "dos/host/host_root.h"
#include "dos/host/listing_cache.h"
#include "dos/host/replacement_name.h"
#include "dos/host/replacements.h"

namespace dos {

// What the writer must do when a file it handed out ends.
struct OpenedAs {
  std::string dir_rel;
  std::string dos_name;
  std::string host_name;  // the name it is written under (a temporary, for a created file)
  bool created = false;   // created or cut by this run: abandoning it deletes it
  // For a created file: the name it gets at close, and the identity of the file it replaces.
  std::optional<std::string> final_name;
  std::string replaced_identity;
  // The directory it was created in, held open so that the rename at its close (or the removal
  // of the temporary) happens there, whatever has become of the directory's path meanwhile.
  std::shared_ptr<UniqueFd> dir_fd;
  int dir = -1;  // dir_fd's descriptor, or the root's
  FileId made;   // the temporary a created file is written as
  // A file opened for reading: what follows it in its directory (see HostFileOptions).
  std::function<AheadSource()> following;
};

// The writing side of a host-directory drive: the files it hands out and what becomes of them
// when they end, the temporaries new files are written under (see replacements.h), and the files
// this run made. Changes to listings go through the cache.
class HostWriter {
 public:
  // copy_ahead_workers threads make copies ahead of the program into this drive (0: none).
  HostWriter(const HostRoot& root, ListingCache& cache, unsigned copy_ahead_workers)
      : root_(root), cache_(cache), ahead_(copy_ahead_workers) {}
  HostWriter(const HostWriter&) = delete;
  HostWriter& operator=(const HostWriter&) = delete;

  // The files being written under temporary names in a root-relative directory.
  std::vector<PendingName> pending_in(const std::string& dir_rel) const {
    return replacements_.pending_in(dir_rel);
  }

  // A new file of the directory dir_rel (open as dir, its listing in the cache), to be shown as
  // dos_name and to take final_name when it is closed complete, in place of replaced (null for
  // none). The file is made under a temporary name with the mode given and this attribute.
  // no_new_names tells a failure of a directory that takes no new names (permission denied).
  Result<std::unique_ptr<DriveFile>> create(const std::string& dir_rel, HostListing& listing,
                                            std::shared_ptr<UniqueFd> dir_fd, int dir,
                                            const std::string& dos_name,
                                            const std::string& final_name,
                                            const HostEntry* replaced, mode_t mode,
                                            uint8_t attribute, std::shared_ptr<const void> owner,
                                            bool& no_new_names, std::string_view long_name = {});

  // Hands out the open descriptor fd as a DOS file; owner is kept alive as long as the file.
  std::unique_ptr<DriveFile> hand_out(int fd, OpenMode mode, OpenedAs as, uint64_t size_hint,
                                      std::shared_ptr<const void> owner,
                                      std::optional<PreparedContent> prepared = std::nullopt);

  // Files this run created or cut to 0 bytes, by identity (see identity_of).
  void made(const FileId& id) { made_this_run_.insert(id); }
  bool made_this_run(const FileId& id) const { return made_this_run_.contains(id); }
  void unmade(const FileId& id) {
    made_this_run_.erase(id);
    made_new_.erase(id);
    made_for_.erase(id);
  }
  // The long name the file this run made (see made_this_run) was made for: the one it was
  // created under where that is not its host name, else host_name.
  std::string_view made_for(const FileId& id, std::string_view host_name) const {
    const auto found = made_for_.find(id);
    return found == made_for_.end() ? host_name : std::string_view(found->second);
  }
  // Files and directories this run made where no entry was: each is the copy of the long name it
  // was made for.
  void made_new(const FileId& id) { made_new_.insert(id); }
  bool new_this_run(const FileId& id) const { return made_new_.contains(id); }
  // True, once, when the file of this identity is one whose replacement failed: a deletion of it
  // is the deletion of a cut copy that was never put in its place, and the file is kept.
  bool take_kept_original(const std::string& identity) {
    return replacements_.take_kept_original(identity);
  }

  void flush();
  // Moves with every ending of a file that changed what a listing shows.
  uint64_t changes() const { return changes_; }

 private:
  DosError file_ended(HostFile& file, const OpenedAs& as, FileEnd end, const FileEndState& state);
  void finish_written(const OpenedAs& as, const FileEndState& state);
  // Copies ahead, into the directory of a file created as as, what follows the source of a copy
  // into it that keeps the source's host name; the names the directory holds already are left
  // to the program.
  void offer_ahead(const OpenedAs& as, const std::function<AheadSource()>& following);
  // The descriptor copies ahead know a directory by: its own, one of the root's own for the
  // root (whose cache descriptor stands for every root), one that names nothing for none.
  std::shared_ptr<UniqueFd> ahead_directory(const std::shared_ptr<UniqueFd>& dir_fd);

  const HostRoot& root_;
  ListingCache& cache_;
  Replacements replacements_;
  std::unordered_set<HostFile*> open_files_;
  std::set<std::string> cleaned_;  // directories whose leftover temporaries were removed
  // Device and inode of every file this drive created or cut to 0 bytes in this run.
  FileIdSet made_this_run_;
  FileIdSet made_new_;
  // Files made this run under a long name other than their host name (a name in another case
  // that took the file of a DOS name): the long name.
  std::unordered_map<FileId, std::string, FileIdHash> made_for_;
  uint64_t changes_ = 0;
  // Last, so that its workers end before anything they were given goes.
  CopyAhead ahead_;
};

}  // namespace dos
