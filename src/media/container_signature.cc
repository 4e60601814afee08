/*
 * Names a file's format by comparing its first bytes with a table of signatures in order, and if
 * none fits, by testing its last bytes for a VHD footer. The first match decides, so the head
 * takes precedence over the tail. The caller supplies both spans; nothing is read from disk here.
 */
#include "media/container_signature.h"

#include <array>
#include <cstring>
#include <string_view>

#include "media/vhd_disk.h"

namespace media {
namespace {

struct Signature {
  size_t offset;
  std::string_view bytes;
  const char* kind;
};

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes in a signature's length. Some literals are split because a hex
// escape would swallow the next character: the 7 after \xFD and the E after \x7F are hex digits.
constexpr std::array kSignatures = {
    Signature{0, "\x1F\x8B"sv, "gzip"},
    Signature{0, "PK\x03\x04"sv, "zip"},
    Signature{0, "PK\x05\x06"sv, "zip"},
    Signature{0,
              "\xFD"
              "7zXZ\x00"sv,
              "xz"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "7z"},
    Signature{0, "BZh"sv, "bzip2"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, "zstd"},
    Signature{0, "\x04\x22\x4D\x18"sv, "lz4"},
    Signature{0, "Rar!\x1A\x07"sv, "RAR"},
    Signature{0, "conectix"sv, "VHD"},
    Signature{0, "vhdxfile"sv, "VHDX"},
    Signature{0, "QFI\xFB"sv, "qcow2"},
    Signature{0, "KDMV"sv, "VMDK"},
    Signature{0, "# Disk DescriptorFile"sv, "VMDK"},
    Signature{0x40, "\x7F\x10\xDA\xBE"sv, "VDI"},
    Signature{257, "ustar"sv, "tar"},
    Signature{0, "070701"sv, "cpio"},
    Signature{0, "070707"sv, "cpio"},
    Signature{0, "!<arch>\n"sv, "ar"},
    Signature{0,
              "\x7F"
              "ELF"sv,
              "ELF"},
    Signature{0, "MZ"sv, "DOS or Windows executable"},
    Signature{0, "%PDF-"sv, "PDF"},
    Signature{0, "%!PS"sv, "PostScript"},
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "PNG"},
    Signature{0, "\xFF\xD8\xFF"sv, "JPEG"},
    Signature{0, "GIF87a"sv, "GIF"},
    Signature{0, "GIF89a"sv, "GIF"},
    Signature{0, "RIFF"sv, "RIFF (WAV, AVI or WebP)"},
    Signature{0, "OggS"sv, "Ogg"},
    Signature{0, "ID3"sv, "MP3"},
    Signature{0, "SQLite format 3\0"sv, "SQLite"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "OLE (an old Office document)"},
};

}  // namespace

std::optional<std::string> container_signature(std::span<const uint8_t> head,
                                               std::span<const uint8_t> tail) {
  for (const Signature& s : kSignatures) {
    // The size is tested first so that memcmp stays inside head: "ustar" at 257 needs at least 262
    // bytes.
    if (head.size() >= s.offset + s.bytes.size() &&
        std::memcmp(head.data() + s.offset, s.bytes.data(), s.bytes.size()) == 0) {
      return std::string(s.kind);
    }
  }
  // A fixed VHD begins with the disk's own sectors and has its mark only at the end, so the table
  // cannot find it.
  if (is_vhd_footer(tail)) return std::string("VHD");
  return std::nullopt;
}

}  // namespace media
