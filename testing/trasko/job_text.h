#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a job writes to the screen, built for the expectations of the tests.
namespace trasko::job_text {

// The banner line every run begins with (an empty line follows it).
inline constexpr std::string_view kBanner = "VANTO TRASKO VER 1.7a\r\n";
// The usage screen after its first line, and the about screen after the banner.
inline constexpr std::string_view kUsageLines =
    "      Wild cards are allowed in Source field only\r\n"
    "      If floppy drive is destination trasko will prompt for disk(s)\r\n"
    "*************Options***********************\r\n"
    "     {  } Show Optional Parameter\r\n"
    "/N Dont add if not already there /P To confirm each file \r\n"
    "/O Copy even if Orginal is older /A Update even if the same\r\n"
    "/S Copy even if Destination Size is Larger /B Use Archive Method\r\n"
    "/G  Strip SubDirectory(s) /Y Copy Empty SubDirectory(s)\r\n"
    "****************Destination*****************\r\n"
    "/Z Dont Copy Zero Byte files\r\n"
    "/V{name} Create New Volume Label\r\n"
    "/F{nnnnK} Format Disk (Size)=nnnn /FF{nnnnK} Force Format \r\n"
    "/H Dont carry Hidden and system Attributes of files\r\n"
    "/C Dont carry Read only Attributes of files\r\n"
    "/R over write Read Only destination files\r\n"
    "/L Read only override (leave copy not read only)\r\n"
    "****************Orginal*********************\r\n"
    "/X Dont Copy Hidden or system files\r\n"
    "/U Copy Current SubDirectory & its SubDirectory(s) With files \r\n"
    "/I Copy Disk To Disk Include Root and SubDirectory(s)\r\n";
inline constexpr std::string_view kAboutLines =
    "\r\n"
    "The Program does Checks that most traskos Do not\r\n"
    "Including a size Check which can trap some Virus\r\n"
    "\r\n"
    "A /E does a scan with no copying For those interested\r\n"
    "The SubDirectory Options Exclude Their Parent Directory\r\n"
    "Thus Allowing Transfers of Intire Directorys\r\n"
    "\r\n";
// The banner line for this program name.
std::string banner(const std::string& name);
// The first line of the usage screen for this program name.
std::string usage_line(const std::string& name);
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
