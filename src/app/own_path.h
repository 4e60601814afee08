#pragma once

#include <string>
#include <string_view>

namespace app {

// The program's own path as DOS reports it: the name the program was started by (the last
// component of argv[0], not the target of a link), upper-cased, with ".EXE" when it has no
// extension, in the root of C:. "trasko" gives C:\TRASKO.EXE, a link "mycopy" C:\MYCOPY.EXE.
std::string own_dos_path(std::string_view argv0);

}  // namespace app
