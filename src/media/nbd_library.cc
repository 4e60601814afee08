/*
 * Binds libnbd at run time, so the program starts without the library. The first call of
 * nbd_library runs load, which opens the shared object and looks up each entry point by name;
 * later calls reuse that one result, be it the table or the reason for its absence. The table is
 * handed out only when every symbol was found, so its callers need no null checks on the pointers.
 */
#include "media/nbd_library.h"

#include <dlfcn.h>

#include <mutex>

namespace media {
namespace {

struct Loaded {
  NbdLibrary calls{};
  bool ok = false;
  std::string missing;
};

template <typename Call>
bool find(void* library, const char* name, Call& call, std::string& missing) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  // Keeps the first missing name only, so the message names one symbol however many are absent.
  if (call == nullptr && missing.empty()) missing = std::string("libnbd has no ") + name;
  return call != nullptr;
}

Loaded load() {
  Loaded loaded;
  // Kept for the life of the process: the servers' handles live as long as their disks.
  void* library = dlopen("libnbd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* said = dlerror();
    loaded.missing = std::string("libnbd is not installed (") + (said ? said : "libnbd.so.0") + ")";
    return loaded;
  }
  NbdLibrary& c = loaded.calls;
  std::string& m = loaded.missing;
  bool ok = true;
  // find stands left of the && so that it still runs after an earlier failure; one missing symbol
  // makes ok false for good.
  const auto need = [&](const char* name, auto& call) { ok = find(library, name, call, m) && ok; };
  need("nbd_create", c.create);
  need("nbd_close", c.close);
  need("nbd_get_error", c.get_error);
  need("nbd_get_errno", c.get_errno);
  need("nbd_aio_connect_uri", c.aio_connect_uri);
  need("nbd_aio_connect_systemd_socket_activation", c.aio_connect_systemd_socket_activation);
  need("nbd_aio_disconnect", c.aio_disconnect);
  need("nbd_aio_flush", c.aio_flush);
  need("nbd_aio_is_closed", c.aio_is_closed);
  need("nbd_aio_is_dead", c.aio_is_dead);
  need("nbd_aio_is_ready", c.aio_is_ready);
  need("nbd_aio_pread", c.aio_pread);
  need("nbd_aio_pwrite", c.aio_pwrite);
  need("nbd_aio_command_completed", c.aio_command_completed);
  need("nbd_can_flush", c.can_flush);
  need("nbd_get_block_size", c.get_block_size);
  need("nbd_get_size", c.get_size);
  need("nbd_is_read_only", c.is_read_only);
  need("nbd_poll", c.poll);
  need("nbd_set_uri_allow_local_file", c.set_uri_allow_local_file);
  need("nbd_set_uri_allow_tls", c.set_uri_allow_tls);
  need("nbd_set_uri_allow_transports", c.set_uri_allow_transports);
  loaded.ok = ok;
  return loaded;
}

}  // namespace

const NbdLibrary* nbd_library(std::string* missing) {
  // Initialised once, even with several threads calling. A failure is kept too, so a library
  // installed later is not noticed until the next run.
  static const Loaded loaded = load();
  if (!loaded.ok) {
    if (missing != nullptr) *missing = loaded.missing;
    return nullptr;
  }
  return &loaded.calls;
}

}  // namespace media
