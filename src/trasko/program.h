#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bios/diskette_bios.h"
#include "console/console.h"
#include "dos/dos_services.h"
#include "trasko/records.h"

namespace trasko {

// The platform as the program sees it: interfaces only.
struct Platform {
  dos::DosServices& dos;
  bios::DisketteBios& bios;
  console::Console& console;
  // DOS as it was: the program's own caps (1,500 files a directory, 1,000 directories) hold, each
  // cut reported after the job. Otherwise the lists grow as the job needs.
  bool strict_dos = false;
};

// Everything that lives from start-up to the end of the run.
struct Program {
  explicit Program(Platform p) : platform(p) {}

  Platform platform;
  dos::DosServices& dos() { return platform.dos; }
  bios::DisketteBios& bios() { return platform.bios; }
  console::Console& console() { return platform.console; }

  std::string program_name;
  int32_t list_capacity = 0;  // the most directories the walk lists
  OptionFlags options;
  JobState job;
  DirectoryList dirs{0};
  std::vector<uint8_t> copy_buffer;  // the transfer buffer, kept for the whole run
  JobOutcome outcome;
  bool strict_dos() const { return platform.strict_dos; }
};

}  // namespace trasko
