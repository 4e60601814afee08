#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "media/disk.h"

struct nbd_handle;

namespace media {

// True when text names a disk that an NBD server serves: "nbd://HOST[:PORT]/EXPORT" (TCP, port
// 10809 when not given) or "nbd+unix:///EXPORT?socket=PATH" (a Unix socket). Such a text is no
// host path.
bool is_nbd_uri(std::string_view text);

// A disk that an NBD server serves at uri (see is_nbd_uri). Only those two schemes are taken:
// no TLS files, no other transport, nothing that would make the library run a program, so a text
// from the command line can reach a server and nothing else. Refused: a server that cannot be
// reached or does not answer within 20 s, an export it does not have, an export smaller than one
// sector or one that takes no 512-byte requests. A read-only export is a write-protected disk.
// While a disk over the export lives, opening the same uri again gives another disk over the same
// connection.
DiskOpening open_nbd_uri_disk(const std::string& uri);

// Waits until the handle, whose connection was started with one of libnbd's nbd_aio_connect
// calls, is ready to take commands, for at most 20 s; empty then, otherwise libnbd's reason. A
// signal that interrupts the wait does not end it.
std::string wait_connected(nbd_handle* handle);

// A disk over a handle that is ready to take commands, which the disk then owns with keep (such
// as the lock on an image file); the handle is closed when the last disk over it goes, which ends
// a server that libnbd started for it. Requests go out batched, several on their way at once: a
// write returns once it is sent, with its own copy of the data; a read waits for its answer and
// for every write on its way that overlaps it, and so does a write that overlaps an earlier one,
// so the server never sees two overlapping requests at once and every write lands in the order
// made. A write that fails makes every later call kIoError (the disk is no longer what trasko
// wrote); sync() waits for every answer and then flushes. A server that does not answer for 60 s,
// or that is gone, makes this and every later request kIoError. When key is not empty,
// another_nbd_disk(key) finds the connection while a disk over it lives. Nothing when the export is
// refused when the export is unusable.
DiskOpening make_nbd_disk(std::string name, std::string key, nbd_handle* handle,
                          std::shared_ptr<const void> keep);

// Another disk over the connection registered under key, while a disk over it lives; null when
// none does.
std::unique_ptr<Disk> another_nbd_disk(const std::string& key);

}  // namespace media
