#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trasko {

// The switches of the command line. Every flag is 0 or 1 after parsing (some Parts of the program
// later move label_pending and zero_byte_copy to other values).
struct OptionFlags {
  int16_t archive_method = 0;       // /B
  int16_t whole_disk = 0;           // /I (sets subdirs)
  int16_t copy_if_larger = 0;       // /S
  int16_t no_add = 0;               // /N
  int16_t copy_older = 0;           // /O
  int16_t copy_same = 0;            // /A
  int16_t overwrite_read_only = 0;  // /R
  int16_t trace = 0;                // /T
  int16_t test_scan = 0;            // /E
  int16_t read_only_override = 0;   // /L (sets overwrite_read_only and drop_read_only)
  int16_t drop_hidden_system = 0;   // /H
  int16_t drop_read_only = 0;       // /C
  int16_t skip_hidden_system = 0;   // /X
  int16_t confirm_each = 0;         // /P
  int16_t label_pending = 0;        // /V: above 0 pending; -1 or -2 once written
  int16_t label_given = 0;          // /V
  int16_t zero_byte_copy = 0;       // /Z; -1 while COPYFILE handles a missing source
  int16_t subdirs = 0;              // /U
  int16_t strip_subdirs = 0;        // /G (sets subdirs)
  int16_t empty_dirs = 0;           // /Y (sets subdirs)
  int16_t no_verify = 0;            // /W
  int16_t about = 0;                // /AUTHOR
  std::string label_name;           // the /V name, upper case, possibly empty
  float format_size = 0.0F;         // /F{size}; negative for /FF; 1 (or -1) for the drive's size
};

// The program-wide state of the copy job.
struct JobState {
  std::string source_spec;
  std::string dest_spec;
  int32_t files_reviewed = 0;  // counts are not wrapped at 16 bits
  int32_t files_copied = 0;
  int16_t stop_job = 0;
  int16_t source_removable = 0;
  int16_t disk_prepared = 0;
  int16_t format_result = 0;
  int16_t disk_number = 0;
  char home_drive = 0;
  std::string home_dir;
  std::string source_drive;  // such as "A:"
  std::string file_spec;     // such as "*.TXT"; may be empty
  std::string dest_drive;
  std::string dest_path;
  int32_t entry_count = 0;
  // The destination directory as a DOS path (such as "C:\\BACKUP"): the walk leaves it out when it
  // lies in the source tree. Empty: nothing is left out.
  std::string walk_excluded;
};

// The directories of a subdirectory job: entries 1 to capacity of two parallel arrays (entry 0 is
// never used). The list ends at the first empty source entry or after the last entry.
struct DirectoryList {
  explicit DirectoryList(int capacity = 1000)
      : source_dirs(static_cast<size_t>(capacity) + 1),
        target_dirs(static_cast<size_t>(capacity) + 1) {}
  std::vector<std::string> source_dirs;
  std::vector<std::string> target_dirs;
};

// A find result unpacked for comparison (GETSTAMP).
struct FileStamp {
  int16_t year = 0;  // years since 1900
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  uint32_t size = 0;
  uint16_t attribute = 0;
};

// How the job went, for the host's exit status and its summary line; the program's own output
// never shows it.
struct JobOutcome {
  int32_t failures = 0;     // files that failed or were left out because of an error
  std::string first_cause;  // what went wrong first, such as "disk full: C:\BIG.DAT to D:\BIG.DAT"
  bool stopped = false;     // the job stopped before its end: a stop answer, a full fixed disk
  std::string stop_cause;   // what stopped it, such as "the answer N to go on"; may be empty
  bool destination_rejected = false;  // the destination-error screen ended the program
  // Directories of the walk left out because their DOS path would be longer than DOS allows.
  int32_t long_paths_left_out = 0;
  std::string first_long_path;
  // Long names that the drives could not keep (the entries have their DOS names alone): each a
  // failure. The first is the long name itself, in UTF-8 or what bytes it had.
  int32_t names_lost = 0;
  std::string first_lost_name;
  // Directories that are there but could not be read (no permission): what they hold was left
  // out, each a failure. The first as a DOS path, in UTF-8.
  int32_t directories_unread = 0;
  std::string first_unread_directory;
  // The job's own destination directory, left out of the walk of its source tree; empty if none.
  std::string own_destination_left_out;
  // Lines for standard error after the job: what --strict-dos cut (more than 1,500 files in a
  // directory, more than 1,000 directories), a full root directory.
  std::vector<std::string> notes;
  int64_t files_reviewed = -1;  // the files reviewed of the totals last shown; -1: none shown
};

}  // namespace trasko
