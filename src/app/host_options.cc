/*
 * Turns the argument list into checked host options or into one refusal, the first one met. The
 * parser reads the leading "--" arguments, classifies each mount as it comes, and joins the rest
 * into the DOS command line; what depends on the full set of drives waits for the finishing step.
 * There the order counts: partitions are attached before any disk is opened, C: is added and the
 * letters are sorted, then the disks are compared and opened, and the start directory comes last.
 * Each step returns an empty optional to go on, or a Refusal that travels up unchanged until the
 * "trasko: " prefix is put on it.
 */
#include "app/host_options.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "dos/ascii.h"
#include "dos/dos_path.h"
#include "dos/refusal.h"
#include "media/disk_identity.h"
#include "media/disk_series.h"
#include "media/floppy_check.h"
#include "media/nbd_disk.h"
#include "media/open_disk.h"
#include "platform/volume_choice.h"

namespace app {

namespace {

namespace fs = std::filesystem;

using dos::ascii_upper;
using dos::Refusal;

// "L:=VALUE" (or "L=VALUE") split into its letter and value.
struct LetterValue {
  char letter = 0;
  std::string value;
};

// Cuts at the first '=', so a value may hold more of them, as an NBD address with ?socket= does.
// "b:=none" gives the letter 'B' and the value "none". An empty value passes here and is left to
// the caller; on a refusal out stays as it was.
std::optional<Refusal> split_letter_value(std::string_view option, std::string_view text,
                                          LetterValue& out) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return Refusal{std::string(option) + " needs the form L:=VALUE, as in " + std::string(option) +
                   " A:=" + (option == "--drive" ? "disk.img" : "1.44M") + " (got \"" +
                   std::string(text) + "\")"};
  }
  const std::string_view name = text.substr(0, equals);
  const bool letter_only = name.size() == 1;
  const bool letter_colon = name.size() == 2 && name[1] == ':';
  // The test for an empty name comes first because name[0] may not be read then; the 0 it gives
  // lies below 'A' and is refused. For ":=x" the name is ":", one character long, and ':' lies
  // below 'A' too.
  const char letter = name.empty() ? 0 : ascii_upper(name[0]);
  if (!(letter_only || letter_colon) || letter < 'A' || letter > 'Z') {
    return Refusal{std::string(option) + ": \"" + std::string(name) +
                   "\" is no drive letter (A: to Z:)"};
  }
  out.letter = letter;
  out.value = std::string(text.substr(equals + 1));
  return std::nullopt;
}

// Compares capitals only; split_letter_value has already upper-cased the letters of the mounts.
bool is_floppy(char letter) { return letter == 'A' || letter == 'B'; }

// The host files one mount uses, for the rule that one image is never on two letters.
std::vector<fs::path> image_files(const DriveMount& mount) {
  // A host directory leaves this list empty, so it cannot clash with an image.
  std::vector<fs::path> files;
  if (mount.kind == MountKind::kImage) files.emplace_back(mount.text);
  if (mount.kind == MountKind::kSeries) {
    if (std::optional<media::DiskSeries> series = media::DiskSeries::parse(mount.text)) {
      files = series->listed();
      if (series->open_ended()) {
        // An open series has no last number to list, so its first disk stands for it: a#.img on
        // both A: and B: meets itself here.
        if (std::optional<fs::path> first = series->disk(0)) files.push_back(*first);
      }
    }
  }
  for (fs::path& file : files) {
    // As a path, an address would be taken as relative to the working directory and its "//"
    // folded into "/".
    if (media::is_nbd_uri(file.native())) continue;  // an address is compared as written
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and merely normalizes
    // the rest, so an image that is still to be made can be compared too. If that fails, the
    // fallback compares the absolute path as text, with links unresolved.
    fs::path canonical = fs::weakly_canonical(fs::absolute(file, error), error);
    file = error ? fs::absolute(file, error).lexically_normal() : canonical;
  }
  return files;
}

// --- disks: what a fixed or floppy drive is given, checked before anything is opened for writing

// A path the shell left unexpanded: "~/x.img" names a directory "~" in the working directory.
std::string tilde_hint(const std::string& path) {
  // rfind with position 0 looks at the first character alone: "~/x.img" matches and "a~b.img" does
  // not.
  return path.rfind('~', 0) == 0 ? " (the shell did not expand ~: write $HOME or the full path)"
                                 : "";
}

// Gives "E: /tmp/x.img: ", to which the caller appends the reason.
std::string disk_prefix(const DriveMount& mount, const std::string& path) {
  return std::string(1, mount.letter) + ": " + path + ": ";
}

// The image files a floppy drive is given now: those that exist are checked, and one that does
// not exist yet needs a directory to be made in.
std::optional<Refusal> check_floppy_files(const DriveMount& mount) {
  // An NBD export is no host file: the floppy drive looks at it when it connects.
  if (media::is_nbd_uri(mount.text)) return std::nullopt;
  std::vector<fs::path> files;
  if (mount.kind == MountKind::kImage) {
    files.emplace_back(mount.text);
  } else if (std::optional<media::DiskSeries> series = media::DiskSeries::parse(mount.text)) {
    files = series->listed();
    if (series->open_ended()) {
      if (std::optional<fs::path> first = series->disk(0)) files.push_back(*first);
    }
  }
  for (const fs::path& file : files) {
    std::error_code error;
    if (!fs::exists(file, error)) {
      // A bare name such as "x.img" has an empty parent, which means the working directory and
      // needs no check.
      const fs::path parent = file.parent_path();
      if (!parent.empty() && !fs::is_directory(parent, error)) {
        return Refusal{disk_prefix(mount, file.string()) + "the directory " + parent.string() +
                       " does not exist" + tilde_hint(file.string())};
      }
      // A missing image is accepted for a floppy drive, and there is no content for floppy_refusal
      // to look at.
      continue;
    }
    if (std::optional<std::string> why = media::floppy_refusal(file)) {
      return Refusal{disk_prefix(mount, file.string()) + *why};
    }
  }
  return std::nullopt;
}

// A fixed drive on an image or device: opened (and locked) for a moment to see what it holds.
std::optional<Refusal> check_fixed_disk(DriveMount& mount) {
  // The result owns the disk for the length of this function unless the disk is moved into the
  // mount below.
  dos::Result<media::OpenedDisk, Refusal> opened = media::open_disk(mount.text);
  if (!opened) return Refusal{disk_prefix(mount, mount.text) + opened.error().reason};
  const dos::Result<platform::VolumeChoice, Refusal> choice =
      platform::choose_volume(*opened->disk, mount.partition, mount.letter);
  if (!choice) return Refusal{disk_prefix(mount, mount.text) + choice.error().reason};
  // The second pass of shared_image compares this value, so it has to be set for every fixed image
  // drive before that pass runs.
  mount.volume_first = choice->first;
  // The move leaves opened->disk empty, so it must come after choose_volume has read from the
  // disk.
  if (opened->container == media::Container::kNbd) mount.held_disk = std::move(opened->disk);
  return std::nullopt;
}

// Two mounts of one disk (one file by any path, a loop device and its file): refused, except one
// partitioned disk on several fixed letters with a volume each. fixed_pairs: look at pairs of fixed
// letters (whose volumes are known by then) instead of pairs with a floppy letter.
std::optional<Refusal> shared_image(const std::vector<DriveMount>& drives, bool fixed_pairs) {
  // With j below i each pair is looked at once. The drives are sorted by letter before this runs,
  // so the message names the lower letter first, as in "both A: and D:".
  for (std::size_t i = 0; i < drives.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const DriveMount& mount = drives[i];
      const DriveMount& other = drives[j];
      const bool both_fixed = !is_floppy(mount.letter) && !is_floppy(other.letter);
      if (both_fixed != fixed_pairs) continue;
      for (const fs::path& file : image_files(mount)) {
        for (const fs::path& taken : image_files(other)) {
          if (!media::same_disk(file, taken)) continue;
          // Two fixed letters may share a disk if their volumes start at different sectors: 63 and
          // 2048 pass, 63 and 63 are refused. Two letters on an image without a partition table
          // both have 0 and are refused. With a floppy letter in the pair the sector is not
          // consulted.
          if (both_fixed && mount.volume_first != other.volume_first) continue;
          return Refusal{(both_fixed ? "the same volume of " : "the image ") + file.string() +
                         " is mounted on both " + std::string(1, other.letter) + ": and " +
                         std::string(1, mount.letter) + ":" +
                         (both_fixed ? " (--partition gives each letter a partition)" : "")};
        }
      }
    }
  }
  return std::nullopt;
}

// The disks of every mount: --partition only on fixed image drives; one image never on two
// letters, except one partitioned disk on several fixed letters with a partition each; then what
// each disk holds.
std::optional<Refusal> check_disks(std::vector<DriveMount>& drives) {
  for (DriveMount& mount : drives) {
    // Stands ahead of the loop that opens disks, so a misplaced --partition is reported without
    // touching one.
    if (mount.partition && (is_floppy(mount.letter) || mount.kind != MountKind::kImage)) {
      return Refusal{"--partition " + std::string(1, mount.letter) +
                     ": is for a fixed drive on a disk image or device"};
    }
  }
  // One image on a floppy letter and on any other letter first: that needs no look inside.
  if (std::optional<Refusal> refusal = shared_image(drives, false)) return refusal;
  for (DriveMount& mount : drives) {
    if (mount.kind == MountKind::kHostDirectory) continue;
    std::optional<Refusal> refusal =
        is_floppy(mount.letter) ? check_floppy_files(mount) : check_fixed_disk(mount);
    if (refusal) return refusal;
  }
  // Must follow the loop, which fills in volume_first; before it every mount would still hold 0
  // and different partitions of one disk would look the same.
  return shared_image(drives, true);
}

// Settles the kind from the text and the file's status without opening anything. The NBD test
// comes before the status call, since an address is no path of the host.
std::optional<Refusal> classify_mount(DriveMount& mount) {
  const std::string drive = std::string(1, mount.letter) + ":";
  if (mount.text.empty()) return Refusal{"--drive " + drive + "= names no directory or image"};
  if (media::is_nbd_uri(mount.text)) {
    mount.kind = MountKind::kImage;
    return std::nullopt;
  }
  std::error_code error;
  // The overload with an error code does not throw, and a path that is not there comes back as a
  // status to be tested.
  const fs::file_status status = fs::status(mount.text, error);
  const bool exists = fs::exists(status);
  if (is_floppy(mount.letter)) {
    if (fs::is_directory(status)) {
      return Refusal{"--drive " + drive + "=" + mount.text +
                     ": A: and B: are floppy drives and take disk images only, not a directory"};
    }
    // An existing file is that one image, even when its name holds ',' or '#'.
    const bool series = mount.text.find_first_of(",#") != std::string::npos && !exists;
    // "a.img,,b.img" ends here, because the middle entry is empty.
    if (series && !media::DiskSeries::parse(mount.text)) {
      return Refusal{"--drive " + drive + "=" + mount.text +
                     ": the disk series names an empty image"};
    }
    // A missing path without ',' or '#' becomes one image, so a floppy drive can name a disk that
    // is still to be made.
    mount.kind = series ? MountKind::kSeries : MountKind::kImage;
    return std::nullopt;
  }
  // Looks for ',' alone: a missing path with '#' gets the plainer message about a missing
  // directory or image below.
  if (mount.text.find(',') != std::string::npos && !exists) {
    return Refusal{"--drive " + drive + "=" + mount.text +
                   ": a series of disks is for the floppy drives A: and B: only"};
  }
  if (!exists) {
    return Refusal{"--drive " + drive + "=" + mount.text +
                   ": no such directory or image file (a fixed drive must exist)" +
                   tilde_hint(mount.text)};
  }
  if (fs::is_directory(status)) {
    mount.kind = MountKind::kHostDirectory;
  } else if (fs::is_regular_file(status) || fs::is_block_file(status)) {
    // Other kinds of file, such as pipes, sockets and character devices, fall through to the
    // refusal.
    mount.kind = MountKind::kImage;
  } else {
    return Refusal{"--drive " + drive + "=" + mount.text +
                   ": neither a directory nor an image file"};
  }
  return std::nullopt;
}

// The switches that take no value and change only how the run reports: true when name is one.
bool reporting_switch(std::string_view name, HostOptions& options) {
  if (name == "--status") {
    options.status = true;
  } else if (name == "--text") {
    options.text = true;
  } else if (name == "--strict-dos") {
    options.strict_dos = true;
  } else if (name == "--progress" || name == "--no-progress") {
    // Each of the two switches overwrites the other, so the last one given holds; with neither,
    // progress stays unset, which is a third state and not false.
    options.progress = name == "--progress";
  } else {
    return false;
  }
  return true;
}

// Serves one run: cd_ and partitions_ collect what cannot be checked until all drives are known,
// and finish() uses them. A second run on the same object would still hold the values of the
// first.
class Parser final {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  std::optional<Refusal> run(HostOptions& options) {
    std::size_t i = 0;
    for (; i < args_.size(); ++i) {
      const std::string_view arg = args_[i];
      // The first "--" is swallowed; a second one belongs to the DOS command line.
      if (arg == "--") {
        ++i;
        break;
      }
      if (arg.substr(0, 2) != "--") break;
      // i goes by reference because an option may take the next argument as its value; the loop's
      // own step then moves past that value.
      if (std::optional<Refusal> refusal = option(arg, i, options)) return refusal;
    }
    for (std::size_t first = i; i < args_.size(); ++i) {
      // The blank is added even around an empty argument, so "a" and "" give "a " with a blank at
      // the end.
      if (i > first) options.command_tail += ' ';
      options.command_tail += args_[i];
      // Noted here because the joined text no longer shows which blanks came from inside an
      // argument.
      if (args_[i].find(' ') != std::string::npos) options.blank_in_argument = true;
    }
    // The joining blanks count: 64 and 63 characters make 128 and are refused. This stands before
    // finish(), so no disk is opened for a line that is too long.
    if (options.command_tail.size() > kMaxCommandTail) {
      return Refusal{"the DOS command line has " + std::to_string(options.command_tail.size()) +
                     " characters; DOS takes at most " + std::to_string(kMaxCommandTail)};
    }
    return finish(options);
  }

 private:
  // The value of an option: after "=" in the same argument, or the next argument.
  std::optional<std::string> value(std::string_view arg, std::string_view name, std::size_t& i) {
    // name was cut at the first '=', so a longer arg has that '=' right after it: "--drive=E:=x"
    // gives "E:=x". "--cd=" gives an empty value, which differs from no value.
    if (arg.size() > name.size()) return std::string(arg.substr(name.size() + 1));
    if (i + 1 >= args_.size()) return std::nullopt;
    // The next argument is taken whatever it looks like, even if it starts with "--".
    return args_[++i];
  }

  std::optional<Refusal> option(std::string_view arg, std::size_t& i, HostOptions& options) {
    const std::string_view name = arg.substr(0, arg.find('='));
    if (name == "--help" || name == "--version") {
      if (name.size() != arg.size()) return Refusal{std::string(name) + " takes no value"};
      (name == "--help" ? options.help : options.version) = true;
      return std::nullopt;
    }
    // The switch is set before "=..." is refused; parse_host_options drops the options with the
    // refusal, so the setting does not get out.
    if (reporting_switch(name, options)) {
      if (name.size() != arg.size()) return Refusal{std::string(name) + " takes no value"};
      return std::nullopt;
    }
    if (name != "--drive" && name != "--drive-type" && name != "--cd" && name != "--partition") {
      return Refusal{"unknown option " + std::string(arg) + " (see --help)"};
    }
    std::optional<std::string> text = value(arg, name, i);
    if (!text) return Refusal{std::string(name) + " needs a value (see --help)"};
    if (name == "--cd") {
      // A repeated --cd replaces the earlier one, unlike --drive, --drive-type and --partition,
      // which are refused the second time.
      cd_ = *text;
      return std::nullopt;
    }
    LetterValue item;
    if (std::optional<Refusal> refusal = split_letter_value(name, *text, item)) return refusal;
    if (name == "--partition") return partition_option(item);
    const std::string drive = std::string(1, item.letter) + ":";
    if (name == "--drive-type") {
      if (!is_floppy(item.letter)) {
        return Refusal{"--drive-type " + drive + ": only the floppy drives A: and B: have a type"};
      }
      std::optional<media::FloppyType> type = media::parse_floppy_type(item.value);
      if (!type) {
        return Refusal{"--drive-type " + drive + "=" + item.value +
                       ": unknown drive type (360K, 1.2M, 720K, 1.44M or none)"};
      }
      std::optional<media::FloppyType>& slot = item.letter == 'A' ? options.type_a : options.type_b;
      // The slot counts as filled by any parsed type, including none.
      if (slot) return Refusal{"--drive-type " + drive + " is given twice"};
      slot = type;
      return std::nullopt;
    }
    for (const DriveMount& mount : options.drives) {
      if (mount.letter == item.letter) return Refusal{"drive " + drive + " is mounted twice"};
    }
    // The values follow the field order of DriveMount. kImage is a placeholder that classify_mount
    // replaces or confirms.
    DriveMount mount{item.letter, item.value, MountKind::kImage, std::nullopt, 0, nullptr};
    if (std::optional<Refusal> refusal = classify_mount(mount)) return refusal;
    options.drives.push_back(std::move(mount));
    return std::nullopt;
  }

  // --partition L:=N: kept until every --drive is read, since it may come first.
  std::optional<Refusal> partition_option(const LetterValue& item) {
    const std::string drive = std::string(1, item.letter) + ":";
    const std::string& digits = item.value;
    // The tests depend on their order: stoul throws on text without digits and would read "12x" as
    // 12, so the digits are checked first. Six digits at most keep the number within uint32_t.
    // "007" is 7; "000" is 0 and is refused.
    const bool number =
        !digits.empty() && digits.size() <= 6 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::stoul(digits) > 0;
    if (!number) {
      return Refusal{"--partition " + drive + "=" + digits +
                     ": give a partition number (1 to 4 primary, 5 and up logical, or a GPT "
                     "entry number)"};
    }
    for (const auto& [letter, n] : partitions_) {
      if (letter == item.letter) return Refusal{"--partition " + drive + " is given twice"};
    }
    partitions_.emplace_back(item.letter, static_cast<uint32_t>(std::stoul(digits)));
    return std::nullopt;
  }

  std::optional<Refusal> finish(HostOptions& options) {
    for (const auto& [letter, n] : partitions_) {
      // The capture copies letter under its own name because C++17 lambdas cannot capture a
      // structured binding directly.
      auto mount =
          std::find_if(options.drives.begin(), options.drives.end(),
                       [letter = letter](const DriveMount& m) { return m.letter == letter; });
      if (mount == options.drives.end()) {
        return Refusal{"--partition " + std::string(1, letter) + ": drive " +
                       std::string(1, letter) + ": is not mounted (give --drive " +
                       std::string(1, letter) + ":=PATH)"};
      }
      mount->partition = n;
    }
    const bool has_c = std::any_of(options.drives.begin(), options.drives.end(),
                                   [](const DriveMount& m) { return m.letter == 'C'; });
    if (!has_c) {
      std::error_code error;
      // The error code is tested before the path is used, as current_path gives an empty path on
      // failure.
      const fs::path cwd = fs::current_path(error);
      if (error) return Refusal{"the current directory cannot be read for drive C:"};
      options.drives.push_back(
          {'C', cwd.string(), MountKind::kHostDirectory, std::nullopt, 0, nullptr});
    }
    // Comes after C: has been added, so that C: takes its place too. Letters are unique by now,
    // which makes the order definite.
    std::sort(options.drives.begin(), options.drives.end(),
              [](const DriveMount& a, const DriveMount& b) { return a.letter < b.letter; });
    // A disk cannot go into a floppy drive that the machine does not have.
    for (const DriveMount& mount : options.drives) {
      if (is_floppy(mount.letter) &&
          options.floppy_type(mount.letter) == media::FloppyType::kNone) {
        return Refusal{"drive " + std::string(1, mount.letter) +
                       ": is mounted, but --drive-type says the machine has no such drive"};
      }
    }
    if (std::optional<Refusal> refusal = check_disks(options.drives)) return refusal;
    if (cd_) {
      // Checked after the drives are final, since the default C: must count as a drive here.
      if (std::optional<Refusal> refusal = check_cd(*cd_, options)) return refusal;
      options.start_directory = dos::ascii_upper_text(*cd_);
    }
    return std::nullopt;
  }

  // Checks the form of the path and that its drive exists; it does not look whether the directory
  // is there. "\DATA" parses without a drive and gets the general message.
  static std::optional<Refusal> check_cd(const std::string& text, const HostOptions& options) {
    Refusal bad = Refusal{"--cd " + text + ": give a drive and a directory, as in --cd C:\\DATA"};
    dos::Result<dos::DosPath> path = dos::parse_dos_path(text, dos::Wildcards::kRefused);
    if (!path.ok() || !path->drive) return bad;
    if (!options.has_drive(*path->drive)) {
      return Refusal{"--cd " + text + ": there is no drive " + std::string(1, *path->drive) + ":"};
    }
    return std::nullopt;
  }

  // A reference, so the argument vector must outlive the parser.
  const std::vector<std::string>& args_;
  std::optional<std::string> cd_;
  std::vector<std::pair<char, uint32_t>> partitions_;
};

}  // namespace

// A letter other than B gets the type of A:, so callers should pass a floppy letter. Without a
// --drive-type both drives read as 1.44M, even a B: that has_drive does not count.
media::FloppyType HostOptions::floppy_type(char letter) const {
  const std::optional<media::FloppyType>& type = ascii_upper(letter) == 'B' ? type_b : type_a;
  return type.value_or(media::FloppyType::k1440K);
}

// A: counts without a look at its mount or type. B: counts once it has a type, even none, or when
// it is mounted.
bool HostOptions::has_drive(char letter) const {
  letter = ascii_upper(letter);
  if (letter == 'A') return true;
  if (letter == 'B' && type_b) return true;
  return std::any_of(drives.begin(), drives.end(),
                     [letter](const DriveMount& m) { return m.letter == letter; });
}

// On a refusal the options filled so far are dropped with the local variable, together with their
// hold on any NBD disk, and result.options stays unset.
HostOptionsResult parse_host_options(const std::vector<std::string>& args) {
  HostOptionsResult result;
  HostOptions options;
  if (std::optional<Refusal> refusal = Parser(args).run(options)) {
    result.exit_status = 2;
    result.message = "trasko: " + refusal->reason;
    return result;
  }
  result.options = std::move(options);
  return result;
}

}  // namespace app
