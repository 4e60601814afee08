/*
 * Builds the drives, the diskette BIOS and the DOS front end from a PlatformSpec, and writes
 * everything back to the disks. One private constructor does the building for both open and the
 * harness: it carries on past a disk that cannot be used and notes the first refusal, which open
 * turns into its result. Fixed drives on the same disk share one opened Disk, each through its own
 * partition window. Data goes from the front end through the drives to the images and then to the
 * medium, so closing, flushing and syncing have to follow that order.
 */
#include "platform/host_platform.h"

#include <iostream>
#include <system_error>
#include <utility>

#include "dos/ascii.h"
#include "dos/host/host_drive.h"
#include "dos/image/image_drive.h"
#include "media/disk_identity.h"
#include "media/disk_image.h"
#include "media/disk_series.h"
#include "media/open_disk.h"
#include "media/partition_window.h"
#include "platform/volume_choice.h"

namespace platform {
namespace {

dos::HostDriveOptions host_drive_options(const PlatformSpec& spec) {
  dos::HostDriveOptions options;
  options.names = spec.names;
  return options;
}

// The -1 for other letters also sorts the mounts: the constructor takes them as fixed drives.
int floppy_index(char letter) {
  if (letter == 'A' || letter == 'a') return 0;
  if (letter == 'B' || letter == 'b') return 1;
  return -1;
}

// Keeps the first refusal, where refusals are asked for.
void note(std::optional<dos::Refusal>* refused, std::optional<dos::Refusal> refusal) {
  if (refused != nullptr && refusal && !*refused) *refused = std::move(refusal);
}

}  // namespace

dos::Result<std::unique_ptr<HostPlatform>, dos::Refusal> HostPlatform::open(
    const PlatformSpec& spec, console::Console& console) {
  std::optional<dos::Refusal> refused;
  // Plain new, because make_unique cannot reach the private constructor. The platform is complete
  // even when refused is set; returning the refusal then destroys it, which closes the disks it
  // had opened.
  std::unique_ptr<HostPlatform> host(new HostPlatform(spec, console, &refused));
  if (refused) return *std::move(refused);
  return host;
}

HostPlatform::HostPlatform(const PlatformSpec& spec, console::Console& console)
    : HostPlatform(spec, console, nullptr) {}

// Floppies come before fixed drives, and both before the BIOS and the front end, which are built
// over them. Refusals are noted in that order too: with A: and E: both unusable, the one for A: is
// kept.
HostPlatform::HostPlatform(const PlatformSpec& spec, console::Console& console,
                           std::optional<dos::Refusal>* refused)
    : console_(console), names_(spec.names) {
  // DOS as it was takes paths of 78 characters; otherwise as long as a host path of FAT.
  drives_.set_path_limit(spec.names == dos::NameMode::kStrictDos ? dos::kStrictDosPathLength
                                                                 : dos::kMaxPathLength);
  // The floppy drives first: A: always exists, B: when it is mounted or given a type.
  std::array<std::optional<media::DiskSeries>, 2> series;
  for (const MountSpec& mount : spec.mounts) {
    const int index = floppy_index(mount.letter);
    // Only collected here, so the drives are mounted in the order A:, B: whatever the order of the
    // mounts. A second mount of the same letter replaces the first.
    if (index >= 0) series[index] = media::DiskSeries::parse(mount.target);
  }
  for (int index = 0; index < 2; ++index) note(refused, mount_floppy(index, spec, series[index]));

  bool c_mounted = false;
  for (const MountSpec& mount : spec.mounts) {
    const char letter = dos::ascii_upper(mount.letter);
    if (floppy_index(letter) >= 0) continue;
    // Set before the mount is tried: a C: that is refused must not be replaced by the default host
    // directory.
    c_mounted = c_mounted || letter == 'C';
    const std::filesystem::path target(mount.target);
    std::error_code error;
    // A path that does not exist, or cannot be examined, is no directory either. It goes on to
    // mount_fixed_image, where opening it gives the refusal.
    if (std::filesystem::is_directory(target, error)) {
      drives_.mount(letter, dos::make_host_drive(target, host_drive_options(spec)));
    } else {
      note(refused,
           mount_fixed_image(MountSpec{letter, mount.target, mount.partition}, spec.names));
    }
  }
  if (!c_mounted)
    drives_.mount('C', dos::make_host_drive(spec.default_c, host_drive_options(spec)));

  // Takes plain pointers to the slots, so both must have been mounted by now. The one for B: is
  // null when the machine has no such drive.
  image_bios_ = std::make_unique<bios::ImageDisketteBios>(
      std::array<media::FloppySlot*, 2>{floppies_[0].get(), floppies_[1].get()});
  active_bios_ = image_bios_.get();
  front_end_ = std::make_unique<dos::DosFrontEnd>(drives_, console_, spec.own_path);
  front_end_->set_name_mode(spec.names);
  // A real floppy holds its data before the user takes it out at a prompt.
  front_end_->set_disk_sync([this] { sync_disks(); });
}

HostPlatform::~HostPlatform() {
  // The front end closes its files before the drives and disks below it go away; what they wrote
  // is then made durable.
  front_end_.reset();
  sync_disks();
}

// Whenever the drive is present a slot is left in floppies_, even if its disk is refused. The
// refusal is returned beside it, not instead of it.
std::optional<dos::Refusal> HostPlatform::mount_floppy(
    int index, const PlatformSpec& spec, const std::optional<media::DiskSeries>& series) {
  const bool present = index == 0 || series || spec.floppy_types[index];
  if (!present) return std::nullopt;
  const media::FloppyType type = spec.floppy_types[index].value_or(media::FloppyType::k1440K);
  const char letter = static_cast<char>('A' + index);
  // The letter is captured by value, since the slot can report a disk inserted long after this
  // function has returned.
  const media::FloppySlot::Report report = [letter](const std::string& why) {
    std::cerr << "trasko: " << letter << ": " << why << "\n";
  };
  const media::DiskSeries disks = series.value_or(media::DiskSeries());
  std::optional<dos::Refusal> refusal;
  dos::Result<std::unique_ptr<media::FloppySlot>, dos::Refusal> slot =
      media::FloppySlot::open(type, disks, report);
  if (slot) {
    floppies_[index] = std::move(*slot);
  } else {
    refusal = dos::Refusal{std::string(1, letter) + ": " + disks.disk(0)->string() + ": " +
                           slot.error().reason};
    // Not ready, as a drive whose disk cannot be used.
    floppies_[index] = std::make_unique<media::FloppySlot>(type, disks, report);
  }
  // With kNone the slot is still made and handed to the diskette BIOS, but DOS gets no drive on
  // the letter.
  if (type != media::FloppyType::kNone) {
    drives_.mount(letter, dos::make_floppy_drive(*floppies_[index], spec.names));
  }
  return refusal;
}

std::optional<dos::Refusal> HostPlatform::mount_fixed_image(const MountSpec& mount,
                                                            dos::NameMode names) {
  std::error_code error;
  // The cleaned path serves only to recognise the disk again; the disk is opened by the target as
  // it was given.
  std::filesystem::path where = std::filesystem::weakly_canonical(mount.target, error);
  if (error || where.empty()) where = std::filesystem::absolute(mount.target, error);
  std::shared_ptr<media::Disk> disk;
  // One disk by any path (a hard link, a loop device over the image) is opened once.
  for (const auto& [path, opened] : fixed_disks_) {
    if (media::same_disk(path, where)) disk = opened;
  }
  const std::string prefix = std::string(1, mount.letter) + ": " + mount.target + ": ";
  if (!disk) {
    dos::Result<media::OpenedDisk, dos::Refusal> opened = media::open_disk(mount.target);
    // Nothing has been mounted yet, so the letter stays without a drive.
    if (!opened) return dos::Refusal{prefix + opened.error().reason};
    disk = std::move(opened->disk);
    // Recorded before a volume is chosen, so a later letter on the same disk shares it even if
    // this letter finds no volume.
    fixed_disks_.emplace_back(where.string(), disk);
  }
  // A disk without a usable volume is still mounted whole (its drive answers with critical
  // errors), but the run is refused before the program starts.
  const dos::Result<VolumeChoice, dos::Refusal> choice =
      choose_volume(*disk, mount.partition, mount.letter);
  const uint64_t first = choice ? choice->first : 0;
  const uint64_t count = choice ? choice->count : disk->sector_count();
  auto image = std::make_unique<media::DiskImage>(media::make_partition_window(disk, first, count));
  // The pointer is taken before the image moves into its drive, and is used by sync_disks. It must
  // not outlive that drive.
  fixed_images_.emplace_back(mount.letter, image.get());
  drives_.mount(mount.letter, dos::make_fixed_image_drive(std::move(image), names));
  if (!choice) return dos::Refusal{prefix + choice.error().reason};
  return std::nullopt;
}

void HostPlatform::sync_disks() {
  // The drives first: what they hold back has to reach the images before these are synced.
  drives_.for_each([](char, dos::Drive& drive) { drive.flush(); });
  const auto note = [this](char letter, media::DiskImage& image) {
    // A failure does not stop the loop, so the other disks are still synced. Only the first name
    // is kept, also across calls.
    if (image.sync() != media::MediaStatus::kOk && unwritten_disk_.empty()) {
      unwritten_disk_ = std::string(1, letter) + ": " + image.path().string();
    }
  };
  for (const auto& [letter, image] : fixed_images_) note(letter, *image);
  for (int index = 0; index < 2; ++index) {
    const std::unique_ptr<media::FloppySlot>& slot = floppies_[index];
    // There is no slot for a missing B:, and no disk in a slot that is empty or not ready.
    if (slot && slot->disk() != nullptr) note(static_cast<char>('A' + index), *slot->disk());
  }
}

bool HostPlatform::enter_start_directory(std::string_view dos_directory) {
  if (dos_directory.size() < 2 || dos_directory[1] != ':') return false;
  const char letter = dos::ascii_upper(dos_directory[0]);
  if (drives_.drive(letter) == nullptr) return false;
  // The directory is changed before the current drive, so a directory that does not exist leaves
  // the current drive as it was.
  if (!drives_.change_directory(dos_directory).ok()) return false;
  return drives_.set_current_drive(letter);
}

trasko::Platform HostPlatform::program_platform() {
  // Takes the BIOS that is active now; a later use_bios does not change a platform already handed
  // out.
  return trasko::Platform{*front_end_, *active_bios_, console_,
                          names_ == dos::NameMode::kStrictDos};
}

media::FloppySlot* HostPlatform::floppy(char letter) {
  const int index = floppy_index(letter);
  return index < 0 ? nullptr : floppies_[index].get();
}

void HostPlatform::replace_drive(char letter, std::unique_ptr<dos::Drive> drive) {
  // The entry goes first, as mounting may destroy the old drive and the image it owns. After that
  // sync_disks reaches a fixed letter only by flushing its drive.
  std::erase_if(fixed_images_,
                [&](const auto& item) { return item.first == dos::ascii_upper(letter); });
  drives_.mount(dos::ascii_upper(letter), std::move(drive));
}

}  // namespace platform
