#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/refusal.h"
#include "base/result.h"

namespace media {

// What qemu-img tells of an image file.
struct QemuImageInfo {
  std::optional<std::string> backing;  // the backing file that the image names, as it names it
};

// Runs `qemu-img info -U -f FORMAT --output=json -- PATH` (no shell; -U reads an image that a
// running emulator holds, whose locks are judged elsewhere), with its own process group so that
// Ctrl-C at the terminal does not reach it. path must be absolute, so that qemu-img never takes
// it for a protocol or JSON options. Refused with qemu-img's own reason when it cannot read the
// image.
base::Result<QemuImageInfo, base::Refusal> read_qemu_image_info(const std::string& path,
                                                                const std::string& format);

// The string value of a member of the outermost object of a JSON text (escapes decoded, \u as
// UTF-8); nothing when there is no such member, its value is no string, or the text is no JSON
// object.
std::optional<std::string> json_member_string(std::string_view json, std::string_view key);

}  // namespace media
