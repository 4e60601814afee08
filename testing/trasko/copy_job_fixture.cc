/*
 * Gives a test two host-backed drives and moves files in and out of them through the harness's DOS
 * services rather than the host's file calls. The lookup and read helpers, and put_file once it
 * succeeds, clear the DOS error on the way out, so preparing or checking a test leaves none behind
 * for the next run.
 */
#include "testing/trasko/copy_job_fixture.h"

#include <memory>
#include <span>

#include "dos/host/host_drive.h"
#include "testing/dos/dos_date_time.h"

namespace trasko::copy_test {

uint16_t dos_date(const Stamp& stamp) {
  return testkit::dos_date(stamp.year, stamp.month, stamp.day);
}

uint16_t dos_time(const Stamp& stamp) {
  return testkit::dos_time(stamp.hour, stamp.minute, stamp.second);
}

std::string job_output(const std::vector<std::string>& lines, int reviewed, int copied) {
  // kBanner ends its own line, so this extra CR LF makes the empty line.
  return std::string(kBanner) + "\r\n" + text_lines(lines) + totals(reviewed, copied);
}

CopyJobTest::CopyJobTest(testkit::ScriptedConsole::Input input) : harness_(input) {
  drive_c_ = harness_.mount_host('C');
  drive_d_ = harness_.mount_host('D');
  std::filesystem::create_directories(drive_c_ / "DATA");
  std::filesystem::create_directories(drive_d_ / "BACKUP");
}

void CopyJobTest::put_file(const std::string& path, std::string_view content, Stamp stamp,
                           uint8_t attribute) {
  dos::DosServices& dos = harness_.dos();
  const dos::FileHandle handle = dos.create(path, dos::kAttrArchive);
  // A failed ASSERT ends this helper, not the test that called it.
  ASSERT_NE(handle, dos::kNoHandle) << path;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content.data()),
                                       content.size());
  ASSERT_EQ(dos.write(handle, bytes), content.size()) << path;
  ASSERT_TRUE(dos.set_file_stamp(handle, dos_time(stamp), dos_date(stamp))) << path;
  ASSERT_TRUE(dos.close(handle)) << path;
  // The file is created with the archive attribute alone; another value is set only once content
  // and stamp are in place.
  if (attribute != dos::kAttrArchive) {
    ASSERT_TRUE(dos.set_attributes(path, attribute)) << path;
  }
  dos.clear_error();
}

std::optional<dos::FindData> CopyJobTest::find(const std::string& path) {
  dos::FindData area;
  const bool found = harness_.dos().find_first(path, 0x37, area);
  harness_.dos().clear_error();
  if (!found) return std::nullopt;
  return area;
}

std::optional<std::string> CopyJobTest::read_file(const std::string& path) {
  dos::DosServices& dos = harness_.dos();
  const dos::FileHandle handle = dos.open(path, dos::OpenMode::kRead);
  if (handle == dos::kNoHandle) {
    dos.clear_error();
    return std::nullopt;
  }
  std::string content(dos.file_size(handle), '\0');
  const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(content.data()), content.size());
  const uint32_t got = dos.read(handle, bytes);
  dos.close(handle);
  dos.clear_error();
  // Cuts the string to the bytes really read, should they be fewer than the file size promised.
  content.resize(got);
  return content;
}

testkit::FaultDrive& CopyJobTest::fault_on(char letter, const std::filesystem::path& dir) {
  auto drive = std::make_unique<testkit::FaultDrive>(dos::make_host_drive(dir));
  // Taken before the move empties the pointer; the reference is good only while the harness keeps
  // the drive.
  testkit::FaultDrive& fault = *drive;
  harness_.mount(letter, std::move(drive));
  return fault;
}

std::string CopyJobTest::pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  // As 251 is no power of two, blocks of such sizes start on different bytes: with seed 0, byte
  // 250 is 250, byte 251 is 0 and byte 512 is 10.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i + seed) % 251);
  return bytes;
}

}  // namespace trasko::copy_test
