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

// A fixed DOS drive over the host directory root, which must exist. No DOS path leaves root:
// symbolic links to files outside it, links to directories and entries that are neither files
// nor directories are absent. Host names are shown as upper-case 8.3 names or as aliases that
// depend on the host name alone; find order is sorted by DOS name; look-ups ignore case.
//
// Attributes: read-only is the owner's missing write permission, enforced here even for root;
// hidden, system and archive live in user.DOSATTRIB (read in text and Samba's binary form,
// written as text). A directory's read-only bit shows its mode but is not changed by
// set_attributes, so a directory never becomes one the host cannot create files in. Dates and
// times are the modification time in local time. A file of 4 GiB or more is listed with the
// size 4 GiB - 1 (FFFFFFFFh) and refused by open. Directory listings are read once and kept
// until the directory changes (through the drive, or outside as its modification time shows).
// A look-up (stat, open, create, remove) reads its entry afresh, but for the entry the drive has
// just read or written and closed: until the drive's next other operation, file_identity takes
// it as it was then, and after a close stat and set_attributes do as well (the identity of a
// destination just looked up and the read-back of a copy cost nothing). Likewise, right after a
// listing, file_identity of a plain file in that directory takes the inode the listing holds (the
// directory was just checked, so its names still lead to those files). A listing is read again
// when the directory's modification time moved (or it moved less than a clock tick before the
// reading); the directories on the way to it are taken from their kept listings, and checked
// when the way leads nowhere.
// A path component that is no DOS 8.3 name ("..", ".", blanks, bytes from 80h up) names
// nothing: path not found. A root that cannot be opened gives a drive on which every operation
// is a critical error.
std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root);

// The same drive, counting its work into counters (which must outlive the drive and its files).
std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       HostDriveCounters* counters);

}  // namespace dos
