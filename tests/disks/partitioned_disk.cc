/*
 * Builds partitioned disk images for tests by running sfdisk and mkfs.fat, and turns sfdisk's
 * report into the records the other functions take. Partitioning comes first: its results carry
 * each start and size in 512-byte sectors, and the later steps work out from them where to format,
 * copy or point mtools. The image file is the only state shared between the calls.
 */
#include "tests/disks/partitioned_disk.h"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "testing/media/host_tools.h"

namespace disks {

std::vector<LaidOut> partition_disk(const std::filesystem::path& image, uint32_t size_mib,
                                    const std::string& script, std::string& failure) {
  { std::ofstream(image, std::ios::binary | std::ios::trunc); }
  // Widened before the shift: 4096 MiB shifted in 32 bits would give 0. The truncating open above
  // creates the file resize_file needs and drops any old partition table.
  std::filesystem::resize_file(image, uint64_t{size_mib} << 20);
  const std::filesystem::path script_file = image.string() + ".sfdisk";
  // The temporary stream closes at the end of this statement, so the script is on disk before sh
  // opens it.
  std::ofstream(script_file) << script;
  // sfdisk reads its script from standard input: a shell redirect is the plain way to give it.
  const auto run = testing_media::run_tool(
      "sh", {"-c", "sfdisk --quiet --no-reread --no-tell-kernel \"$1\" < \"$2\"", "sh",
             image.string(), script_file.string()});
  if (run.exit_code != 0) {
    failure = "sfdisk: " + run.output;
    return {};
  }
  const auto dump = testing_media::run_tool("sfdisk", {"--dump", image.string()});
  if (dump.exit_code != 0) {
    failure = "sfdisk --dump: " + dump.output;
    return {};
  }
  std::vector<LaidOut> out;
  // A dump line "disk.img1 : start= 2048, size= 40960, type=6" gives 1, 2048 and 40960; header
  // lines do not match.
  const std::regex line(R"(\S*?(\d+) : start=\s*(\d+), size=\s*(\d+))");
  std::istringstream lines(dump.output);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (std::regex_search(text, m, line)) {
      out.push_back(
          {static_cast<uint32_t>(std::stoul(m[1])), std::stoull(m[2]), std::stoull(m[3])});
    }
  }
  if (out.empty()) failure = "no partitions in: " + dump.output;
  return out;
}

bool format_partition(const std::filesystem::path& image, const LaidOut& partition, int fat_bits,
                      std::string& failure) {
  // FAT16 on 131072 sectors takes 4 per cluster, giving under 32768 clusters; 1 per cluster would
  // pass the FAT16 limit. The last argument counts 1024-byte blocks, hence size / 2.
  const auto run =
      testing_media::run_tool("mkfs.fat", {"-F", std::to_string(fat_bits), "-s",
                                           fat_bits == 32 || partition.size < 65536 ? "1" : "4",
                                           "--offset=" + std::to_string(partition.start), "-n",
                                           "PART" + std::to_string(partition.number),
                                           image.string(), std::to_string(partition.size / 2)});
  if (run.exit_code != 0) failure = "mkfs.fat: " + run.output;
  return run.exit_code == 0;
}

bool extract_partition(const std::filesystem::path& image, const LaidOut& partition,
                       const std::filesystem::path& out) {
  std::ifstream in(image, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(partition.start * 512));
  std::vector<char> bytes(partition.size * 512);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A partition reaching past the end of the image makes a short read, which sets the fail bit,
  // and no output file is made.
  if (!in) return false;
  std::ofstream(out, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

std::string mtools_image(const std::filesystem::path& image, const LaidOut& partition) {
  // mtools wants bytes where mkfs.fat wants sectors: start 2048 gives "@@1048576".
  return image.string() + "@@" + std::to_string(partition.start * 512);
}

}  // namespace disks
