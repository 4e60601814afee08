/*
 * Declares a gMock method for the drive calls a test wants to script, so a unit that routes calls
 * can be checked by which drive it asked and with what arguments. Nothing is stored or forwarded:
 * results come from the actions a test sets with EXPECT_CALL or ON_CALL.
 */
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "dos/drive.h"

namespace testkit {

// A drive whose every call a test scripts, for the units that only route calls to drives.
class MockDrive : public dos::Drive {
 public:
  // The const here must match the base method, and override makes the compiler refuse a mock that
  // does not.
  MOCK_METHOD(bool, is_removable, (), (const, override));
  MOCK_METHOD(dos::Result<dos::Listing>, list, (const dos::DrivePath&), (override));
  MOCK_METHOD(dos::Result<dos::DirEntry>, stat, (const dos::DrivePath&), (override));
  MOCK_METHOD(dos::Status, check_directory, (const dos::DrivePath&), (override));
  MOCK_METHOD(dos::Result<dos::DirEntry>, find_long_name, (const dos::DrivePath&, std::string_view),
              (override));
  MOCK_METHOD(bool, keeps_long_name, (std::string_view), (const, override));
  MOCK_METHOD(dos::Status, make_directory_named, (const dos::DrivePath&, std::string_view),
              (override));
  MOCK_METHOD(dos::Result<dos::DiskSpace>, free_space, (), (override));
  // The result carries a std::unique_ptr, which cannot be copied, so a plain Return of a stored
  // value does not fit; use a lambda that makes a new file for each call.
  MOCK_METHOD(dos::Result<std::unique_ptr<dos::DriveFile>>, open,
              (const dos::DrivePath&, dos::OpenMode), (override));
  MOCK_METHOD(dos::Result<std::unique_ptr<dos::DriveFile>>, create_named,
              (const dos::DrivePath&, uint8_t, std::string_view), (override));
  MOCK_METHOD(dos::Status, remove, (const dos::DrivePath&), (override));
  MOCK_METHOD(dos::Status, set_attributes, (const dos::DrivePath&, uint8_t), (override));
  MOCK_METHOD(dos::Result<std::string>, find_label, (), (override));
  MOCK_METHOD(dos::Status, create_label, (const std::string&), (override));
  MOCK_METHOD(dos::Status, rename_label, (const std::string&, const std::string&), (override));
  MOCK_METHOD(std::string, file_identity, (const dos::DrivePath&), (override));
  MOCK_METHOD(void, change_disk, (), (override));
  MOCK_METHOD(void, flush, (), (override));
};

}  // namespace testkit
