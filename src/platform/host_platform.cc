#include "platform/host_platform.h"

#include <utility>

#include "dos/host/host_drive.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "media/disk_series.h"

namespace platform {
namespace {

int floppy_index(char letter) {
  if (letter == 'A' || letter == 'a') return 0;
  if (letter == 'B' || letter == 'b') return 1;
  return -1;
}

char upper(char letter) { return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter; }

}  // namespace

HostPlatform::HostPlatform(const PlatformSpec& spec, console::Console& console)
    : console_(console) {
  // The floppy drives first: A: always exists, B: when it is mounted or given a type.
  std::array<std::optional<media::DiskSeries>, 2> series;
  for (const MountSpec& mount : spec.mounts) {
    const int index = floppy_index(mount.letter);
    if (index >= 0) series[index] = media::DiskSeries::parse(mount.target);
  }
  for (int index = 0; index < 2; ++index) {
    const bool present = index == 0 || series[index] || spec.floppy_types[index];
    if (!present) continue;
    const media::FloppyType type = spec.floppy_types[index].value_or(media::FloppyType::k1440K);
    floppies_[index] =
        std::make_unique<media::FloppySlot>(type, series[index].value_or(media::DiskSeries()));
    if (type != media::FloppyType::kNone) {
      drives_.mount(static_cast<char>('A' + index), dos::make_floppy_drive(*floppies_[index]));
    }
  }

  bool c_mounted = false;
  for (const MountSpec& mount : spec.mounts) {
    const char letter = upper(mount.letter);
    if (floppy_index(letter) >= 0) continue;
    c_mounted = c_mounted || letter == 'C';
    const std::filesystem::path target(mount.target);
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
      drives_.mount(letter, dos::make_host_drive(target));
    } else {
      drives_.mount(letter,
                    dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(target)));
    }
  }
  if (!c_mounted) drives_.mount('C', dos::make_host_drive(spec.default_c));

  image_bios_ = std::make_unique<bios::ImageDisketteBios>(
      std::array<media::FloppySlot*, 2>{floppies_[0].get(), floppies_[1].get()});
  active_bios_ = image_bios_.get();
  front_end_ = std::make_unique<dos::DosFrontEnd>(drives_, console_, spec.own_path);
}

HostPlatform::~HostPlatform() {
  // The front end closes its files before the drives and disks below it go away.
  front_end_.reset();
}

bool HostPlatform::enter_start_directory(std::string_view dos_directory) {
  if (dos_directory.size() < 2 || dos_directory[1] != ':') return false;
  const char letter = upper(dos_directory[0]);
  if (drives_.drive(letter) == nullptr) return false;
  if (!drives_.change_directory(dos_directory).ok()) return false;
  return drives_.set_current_drive(letter);
}

trasko::Platform HostPlatform::program_platform() {
  return trasko::Platform{*front_end_, *active_bios_, console_};
}

media::FloppySlot* HostPlatform::floppy(char letter) {
  const int index = floppy_index(letter);
  return index < 0 ? nullptr : floppies_[index].get();
}

void HostPlatform::replace_drive(char letter, std::unique_ptr<dos::Drive> drive) {
  drives_.mount(upper(letter), std::move(drive));
}

}  // namespace platform
