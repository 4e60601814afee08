#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a job writes to the screen, built for the expectations of the tests.
namespace trasko::job_text {

// The banner line every run begins with (an empty line follows it).
inline constexpr std::string_view kBanner = "VANTO TRASKO VER 1.7a\r\n";
// Each line followed by CR LF.
std::string text_lines(const std::vector<std::string>& lines);
// The totals of a job: an empty line, then the two counts.
std::string totals(int reviewed, int copied);
// The lines that announce the making of the destination's directories on this drive; the line
// about directories with matching files is there unless empty directories are copied too (/Y).
std::string dir_lines(const std::string& drive, bool only_with_files = true);
// The "Copying" line of a file of this size.
std::string copying_line(const std::string& from, const std::string& to, size_t size);
// The same with its CR LF.
std::string copying(const std::string& from, const std::string& to, size_t size);

}  // namespace trasko::job_text
