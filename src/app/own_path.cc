/*
 * Makes a C: path from the last component of argv[0]; any dot in it keeps .EXE off, so "./my.copy"
 * gives C:\MY.COPY.
 */
#include "app/own_path.h"

#include "dos/ascii.h"

namespace app {

std::string own_dos_path(std::string_view argv0) {
  const size_t slash = argv0.find_last_of('/');
  std::string name =
      dos::ascii_upper_text(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  if (name.find('.') == std::string::npos) name += ".EXE";
  return "C:\\" + name;
}

}  // namespace app
