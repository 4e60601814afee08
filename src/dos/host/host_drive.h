#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dos/drive.h"

namespace dos {

// What a host-directory drive did, for tests that check how much work a look-up costs.
struct HostDriveCounters {
  uint64_t directory_reads = 0;  // directories read from the host (not served from the cache)
};

// How a host-directory drive is made.
struct HostDriveOptions {
  // Keep directory listings (and stored attributes) while the host shows no change; off, every
  // operation reads what it needs afresh. Both answer alike: the plain drive is the measure of
  // the cached one.
  bool cache_listings = true;
  // Make copies from other host directories ahead of the program on worker threads (with the
  // cache only; see copy_ahead.h). Off, every byte moves when the program moves it; both give
  // the same files.
  bool copy_ahead = true;
  // With listings kept, read the listings of the directories a listing holds ahead on a few
  // worker threads (see listing_cache.h); the drive answers alike either way.
  bool read_ahead = true;
  // Resolve paths beneath the root one component at a time even where the kernel can do it.
  bool walk_components = false;
  // Counts the drive's work (must outlive the drive and its files); may be null.
  HostDriveCounters* counters = nullptr;
  // Long names kept (host names shown through stable aliases and carried to new entries), or 8.3
  // names only.
  NameMode names = NameMode::kLongNames;
};

// A fixed DOS drive over the host directory root, which must exist. No DOS path leaves root:
// every host path is resolved beneath it with no symbolic link followed in any component, so a
// link swapped in while the drive runs leads nowhere. Symbolic links to files inside the root
// show that file; other links, and entries that are neither files nor directories, are absent
// from listings, and a single-name look-up shows them as read-only empty files that cannot be
// opened, replaced or deleted (access denied for that file). Host names are shown as upper-case
// 8.3 names or as aliases that depend on the host name alone (see short_names.h); find order is
// sorted by DOS name; look-ups ignore case. With long names kept, every entry carries its host
// name as its long name, find_long_name compares host names byte for byte (and a valid 8.3 name
// finds that name in another case), and a file or directory made with a long name takes it as
// its host name, shown under that name's own DOS name; without one the host name is the DOS name
// with bytes from 80h up turned into UTF-8 by code page 437. A long name the host cannot take
// (holding "/" or NUL, "." or "..", longer than 255 bytes, or a name of the drive's temporaries)
// gives the DOS name instead and counts as lost.
//
// Attributes: read-only is the owner's missing write permission, enforced here even for root;
// hidden, system and archive live in user.DOSATTRIB (read in text and Samba's binary form,
// written as text). A directory's read-only bit shows its mode but is not changed by
// set_attributes, so a directory never becomes one the host cannot create files in. Dates and
// times are the modification time in local time. A file of 4 GiB or more is listed with the
// size 4 GiB - 1 (FFFFFFFFh) and refused by open.
//
// Directory listings are kept while the directory's status shows no change (see
// listing_cache.h); a look-up (stat, open, create, remove) reads its entry afresh, once in each
// DOS operation (see Drive::begin_operation), and the identity of a plain file is the inode its
// still-true listing holds. Listings may be read ahead and copies made ahead on worker threads
// (see listing_reader.h and copy_ahead.h): what DOS sees is the same.
// A created file is written under a temporary name in its directory and renamed over its name
// when it is closed complete, so a run killed half-way leaves the old file whole (and no cut
// new one); until then DOS sees it under its name. A replacement that fails keeps the old file,
// and the deletion of the cut copy that follows keeps it too. The first creation in a directory
// removes the temporaries a killed run left there.
// A path component that is no DOS 8.3 name ("..", ".", blanks) names nothing: path not found;
// bytes from 80h up are code page 437 letters of a DOS name. A root that cannot be opened gives a
// drive on which every operation is a critical error.
std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       const HostDriveOptions& options);

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root);

// The same drive, counting its work into counters (which must outlive the drive and its files).
std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       HostDriveCounters* counters);

}  // namespace dos
