/*
 * Builds in-memory floppy volumes, fills them with directories and files, and arms faults on them
 * for a program under test. Path helpers first call resolved, which turns a full path into a drive
 * letter and a list of names, or records a test failure and yields nothing, so the helper stops.
 * Entries are made on the drive behind the fault drive, while faults are armed on the fault drive
 * itself. A drive must be added before a path can name it.
 */
#include "testing/trasko/image_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "dos/dos_path.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "testing/media/image_builder.h"
#include "testing/media/memory_disk.h"

namespace trasko {
namespace {

// An empty 1.44M disk in memory, behind a fault drive that answers as a floppy drive when asked.
std::unique_ptr<testkit::FaultDrive> empty_drive(char letter, bool removable) {
  const std::string name = std::string(1, letter) + ":memory";
  auto disk = testing_media::make_memory_disk(
      testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k1440K)), name);
  auto drive = std::make_unique<testkit::FaultDrive>(
      dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(std::move(disk))));
  drive->set_removable(removable);
  return drive;
}

}  // namespace

ImagePlatform::ImagePlatform(int16_t capacity) {
  program.list_capacity = capacity;
  program.dirs = DirectoryList(capacity);
}

ImagePlatform::~ImagePlatform() = default;

void ImagePlatform::add_drive(char letter, bool removable) {
  bool first = true;
  // Looked up before the mount below, since afterwards the table would hold at least the new
  // drive.
  drives.for_each([&first](char, dos::Drive&) { first = false; });
  drives.mount(letter, empty_drive(letter, removable));
  if (first) drives.set_current_drive(letter);
}

void ImagePlatform::clear_drive(char letter) {
  // The old drive must already be mounted, as its removable flag is read before the mount replaces
  // it. The replacement is a new fault drive, so faults armed on the old one do not carry over.
  drives.mount(letter, empty_drive(letter, drive(letter).is_removable()));
}

void ImagePlatform::add_dir(std::string_view path, uint8_t attribute) {
  const std::optional<dos::ResolvedPath> found = resolved(path);
  if (!found) return;
  const dos::ResolvedPath& where = *found;
  add_parents(where);
  dos::Drive& target = drive(where.drive).target();
  const dos::Status made = target.make_directory(where.path);
  // DOS answers access denied when the directory already exists, so adding one twice passes and
  // can still change its attribute below.
  EXPECT_TRUE(made.ok() || made.error() == dos::DosError::kAccessDenied) << path;
  if (attribute != dos::kAttrDirectory) {
    EXPECT_TRUE(target.set_attributes(where.path, attribute).ok()) << path;
  }
}

void ImagePlatform::add_file(std::string_view path, uint8_t attribute) {
  const std::optional<dos::ResolvedPath> found = resolved(path);
  if (!found) return;
  const dos::ResolvedPath& where = *found;
  add_parents(where);
  auto created = drive(where.drive).target().create(where.path, attribute);
  // A failed ASSERT returns from this function, so close is not reached without a file.
  ASSERT_TRUE(created.ok()) << path;
  EXPECT_TRUE((*created)->close().ok()) << path;
}

bool ImagePlatform::is_dir(std::string_view path) const {
  const std::optional<dos::ResolvedPath> where = resolved(path);
  return where && drive(where->drive).target().check_directory(where->path).ok();
}

void ImagePlatform::refuse_entry(std::string_view path) {
  const std::optional<dos::ResolvedPath> found = resolved(path);
  if (!found) return;
  const dos::ResolvedPath& where = *found;
  drive(where.drive)
      .fail_on_path(testkit::DriveOp::kCheckDirectory, where.path, dos::DosError::kAccessDenied);
}

void ImagePlatform::fail_searches_in(std::string_view path) {
  const std::optional<dos::ResolvedPath> found = resolved(path);
  if (!found) return;
  const dos::ResolvedPath& where = *found;
  drive(where.drive).fail_on_path(testkit::DriveOp::kList, where.path);
}

testkit::FaultDrive& ImagePlatform::drive(char letter) const {
  // Every drive is mounted by add_drive or clear_drive, so each is a fault drive.
  return static_cast<testkit::FaultDrive&>(*drives.drive(letter));
}

std::optional<dos::ResolvedPath> ImagePlatform::resolved(std::string_view path) const {
  // Component by component, so that a tree may reach past the path limit that DOS keeps.
  dos::ResolvedPath where;
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    ADD_FAILURE() << "not a full DOS path: " << path;
    return std::nullopt;
  }
  // Only the two characters of the drive are parsed here. The mounted check matters because
  // drive() dereferences the table's answer unchecked.
  const dos::Result<dos::DosPath> letter =
      dos::parse_dos_path(path.substr(0, 2), dos::Wildcards::kRefused);
  if (!letter || !letter->drive || drives.drive(*letter->drive) == nullptr) {
    ADD_FAILURE() << "no such drive: " << path;
    return std::nullopt;
  }
  where.drive = *letter->drive;
  for (std::string_view rest = path.substr(3); !rest.empty();) {
    const std::string_view component = rest.substr(0, rest.find('\\'));
    rest.remove_prefix(std::min(rest.size(), component.size() + 1));
    const dos::Result<dos::DosPath> name = dos::parse_dos_path(component, dos::Wildcards::kRefused);
    if (!name || name->components.size() != 1) {
      ADD_FAILURE() << "no DOS name: " << component << " in " << path;
      return std::nullopt;
    }
    where.path.push_back(name->components.front());
  }
  return where;
}

void ImagePlatform::add_parents(const dos::ResolvedPath& where) {
  dos::Drive& target = drive(where.drive).target();
  dos::DrivePath parent;
  // Written as i + 1 because size() - 1 would wrap around for the root's empty path. Three names
  // give two parents, made from the top down since each needs the one above it.
  for (size_t i = 0; i + 1 < where.path.size(); ++i) {
    parent.push_back(where.path[i]);
    if (!target.check_directory(parent).ok()) {
      EXPECT_TRUE(target.make_directory(parent).ok());
    }
  }
}

}  // namespace trasko
