#include "trasko/floppy/format_command.h"

#include <string>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos_error.h"
#include "trasko/console_text.h"
#include "trasko/floppy/drive_type.h"
#include "trasko/floppy/format_engine.h"
#include "trasko/floppy/format_messages.h"
#include "trasko/floppy/format_size.h"
#include "trasko/program.h"

namespace trasko {

namespace {

// True when the disk in the drive can be read: the probe file's open fails only with a critical
// error on a disk that is missing, unformatted or unreadable. Any other answer, the file found or
// not, access denied, a path not found, comes from a disk DOS could read.
bool disk_readable(Program& program, const std::string& drive_name) {
  dos::DosServices& dos = program.dos();
  const dos::FileHandle handle = dos.open(drive_name + "\\0101010", dos::OpenMode::kRead);
  const int16_t error = dos.error_number();
  if (handle != dos::kNoHandle) dos.close(handle);
  dos.clear_error();
  return error != dos::error_number(dos::DosError::kCriticalError);
}

// The bytes in clusters that are not free on the freshly formatted disk: the ones marked bad.
int64_t unusable_bytes(Program& program, char letter) {
  const dos::DiskFree space = program.dos().free_space(static_cast<uint8_t>(letter - 'A' + 1));
  return (int64_t{space.total_clusters} - space.free_clusters) * space.sectors_per_cluster *
         space.bytes_per_sector;
}

}  // namespace

void format_command(Program& program, float format_size, int16_t& format_result,
                    std::string_view drive_text) {
  std::vector<uint8_t> buffer(kFormatBufferSize);
  const char letter =
      dos::ascii_upper(drive_text.empty() ? program.dos().current_drive() : drive_text.front());
  // Any letter past B: is a BIOS drive that does not exist, which the engine never touches.
  const uint8_t bios_drive = static_cast<uint8_t>(letter - 'A');
  const std::string drive_name = std::string(1, letter) + ":";

  if (disk_readable(program, drive_name) && format_size > 0) {
    print(program, "");
    print(program, "Drive " + drive_name + " Already Formatted...");
    return;
  }

  const int index = resolve_size_index(
      format_size, [&] { return detect_drive_type(program.bios(), bios_drive); });
  const float size = size_table(index);
  if (size == 0) return;

  print(program, "");
  print(program, "Formatting " + drive_name + " ... " + std::string(medium_drive_name(index)));
  const uint16_t status =
      format_disk(program.bios(), bios_drive, static_cast<uint16_t>(size),
                  std::span<uint8_t, kFormatBufferSize>(buffer.data(), kFormatBufferSize));
  print(program, "");
  if (status > 0) format_result = static_cast<int16_t>(-status);

  const std::optional<std::string_view> message = format_message(status);
  if (!message) return;
  if (status == kFormatBadTracks) print_open(program, str(unusable_bytes(program, letter)));
  print(program, *message);
}

}  // namespace trasko
