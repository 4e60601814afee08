/*
 * Cuts argv[0] after its last slash, upper-cases by ASCII range whatever the locale, then adds the
 * extension and root.
 */
#include "app/own_path.h"

namespace app {

std::string own_dos_path(std::string_view argv0) {
  const size_t slash = argv0.find_last_of('/');
  std::string name(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // A dot anywhere counts as an extension.
  if (name.find('.') == std::string::npos) name += ".EXE";
  return "C:\\" + name;
}

}  // namespace app
