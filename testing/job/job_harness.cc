/*
 * Collects drive settings in a spec and builds the platform from it when something first needs it.
 * A change to the spec drops the built platform, and the next use makes a new one from the whole
 * spec. The start directory and a replaced BIOS are kept outside the spec and applied again at
 * each build. Host directories under the temporary root outlive such a rebuild, so files written
 * to them stay.
 */
#include "testing/job/job_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "trasko/startup/startup.h"

namespace testkit {
namespace {

std::filesystem::path make_temp_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trasko-job-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real directory
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Image names of a series text made absolute below root, keeping the commas.
std::string below_root(const std::filesystem::path& root, const std::string& series) {
  std::string result;
  size_t start = 0;
  // The last item ends at size(), which moves start to size() + 1 and stops the loop. With root
  // /r, "a.img,/x/b.img" becomes "/r/a.img,/x/b.img".
  while (start <= series.size()) {
    size_t comma = series.find(',', start);
    if (comma == std::string::npos) comma = series.size();
    const std::filesystem::path item(series.substr(start, comma - start));
    if (!result.empty()) result += ',';
    result += (item.is_absolute() ? item : root / item).string();
    start = comma + 1;
  }
  return result;
}

}  // namespace

JobHarness::JobHarness(ScriptedConsole::Input input) : root_(make_temp_root()), console_(input) {
  spec_.default_c = root_ / "drive_C";
  std::filesystem::create_directories(spec_.default_c);
}

JobHarness::~JobHarness() {
  // The platform goes before the directories it works on. The error code keeps remove_all from
  // throwing in a destructor.
  platform_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path JobHarness::mount_host(char letter) {
  std::filesystem::path dir = root_ / (std::string("drive_") + letter);
  std::filesystem::create_directories(dir);
  mount_host(letter, dir);
  return dir;
}

void JobHarness::set_strict_dos() {
  spec_.names = dos::NameMode::kStrictDos;
  changed();
}

void JobHarness::mount_host(char letter, const std::filesystem::path& dir) {
  spec_.mounts.push_back({letter, dir.string()});
  changed();
}

void JobHarness::mount_floppy(char letter, const std::string& series, media::FloppyType type) {
  spec_.mounts.push_back({letter, below_root(root_, series)});
  // Index 1 is for B in either case; any other letter sets index 0.
  spec_.floppy_types[letter == 'B' || letter == 'b' ? 1 : 0] = type;
  changed();
}

void JobHarness::mount_fixed_image(char letter, const std::filesystem::path& image) {
  spec_.mounts.push_back({letter, (image.is_absolute() ? image : root_ / image).string()});
  changed();
}

void JobHarness::mount(char letter, std::unique_ptr<dos::Drive> drive) {
  // Goes into the built platform and not into the spec, so a later call that drops the platform
  // drops this drive with it.
  platform().replace_drive(letter, std::move(drive));
}

void JobHarness::set_current(char letter, const std::string& dos_dir) {
  // Letter A with "\SUB" gives "A:\SUB". A platform already built is moved there at once instead
  // of being rebuilt, which keeps drives put in by mount.
  start_directory_ = std::string(1, letter) + ":" + dos_dir;
  if (platform_) platform_->enter_start_directory(start_directory_);
}

void JobHarness::set_own_path(const std::string& dos_path) {
  spec_.own_path = dos_path;
  changed();
}

void JobHarness::use_bios(bios::DisketteBios& bios) {
  // Kept as a plain pointer for later rebuilds, so the BIOS must outlive its use by the harness.
  bios_override_ = &bios;
  if (platform_) platform_->use_bios(bios);
}

dos::DosServices& JobHarness::dos() { return platform().dos(); }
bios::DisketteBios& JobHarness::image_bios() { return platform().image_bios(); }
media::FloppySlot* JobHarness::floppy(char letter) { return platform().floppy(letter); }

platform::HostPlatform& JobHarness::platform() {
  if (!platform_) {
    platform_ = std::make_unique<platform::HostPlatform>(spec_, console_);
    if (!platform_->enter_start_directory(start_directory_)) {
      throw std::runtime_error("no such start directory: " + start_directory_);
    }
    if (bios_override_ != nullptr) platform_->use_bios(*bios_override_);
  }
  return *platform_;
}

JobRun JobHarness::run(std::string_view command_tail) {
  // The console gathers output across runs; the size taken here lets the run return just its own
  // part.
  const size_t before = console_.output().size();
  JobRun run;
  run.status = trasko::run_trasko(platform().program_platform(), command_tail, &run.outcome);
  run.output = console_.output().substr(before);
  return run;
}

}  // namespace testkit
