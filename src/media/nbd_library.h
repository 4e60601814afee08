#pragma once

#include <libnbd.h>

#include <string>

namespace media {

// The calls of libnbd that trasko makes. The library is loaded when the first disk that needs it
// is opened: every other run (host directories, raw and VHD images) starts without it and the
// score of libraries it brings.
struct NbdLibrary {
  decltype(&::nbd_create) create;
  decltype(&::nbd_close) close;
  decltype(&::nbd_get_error) get_error;
  decltype(&::nbd_get_errno) get_errno;
  decltype(&::nbd_aio_connect_uri) aio_connect_uri;
  decltype(&::nbd_aio_connect_systemd_socket_activation) aio_connect_systemd_socket_activation;
  decltype(&::nbd_aio_disconnect) aio_disconnect;
  decltype(&::nbd_aio_flush) aio_flush;
  decltype(&::nbd_aio_is_closed) aio_is_closed;
  decltype(&::nbd_aio_is_dead) aio_is_dead;
  decltype(&::nbd_aio_is_ready) aio_is_ready;
  decltype(&::nbd_aio_pread) aio_pread;
  decltype(&::nbd_aio_pwrite) aio_pwrite;
  decltype(&::nbd_aio_command_completed) aio_command_completed;
  decltype(&::nbd_can_flush) can_flush;
  decltype(&::nbd_get_block_size) get_block_size;
  decltype(&::nbd_get_size) get_size;
  decltype(&::nbd_is_read_only) is_read_only;
  decltype(&::nbd_poll) poll;
  decltype(&::nbd_set_uri_allow_local_file) set_uri_allow_local_file;
  decltype(&::nbd_set_uri_allow_tls) set_uri_allow_tls;
  decltype(&::nbd_set_uri_allow_transports) set_uri_allow_transports;
};

// The library, loaded at the first call; nullptr when it cannot be, and why in missing.
const NbdLibrary* nbd_library(std::string* missing = nullptr);

// The loaded library; only where a handle it made exists.
inline const NbdLibrary& nbd() { return *nbd_library(); }

}  // namespace media
