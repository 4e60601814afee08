/*
 * Assembles the start-up screens from fixed line tables and the program name passed in, and
 * settles whether the caller may carry on. Control comes back to the caller only if neither check
 * on the two specifications fails; each failing check prints its screen and ends the program from
 * here.
 */
#include "trasko/help/help_screens.h"

#include <span>
#include <string>

#include "trasko/console_text.h"
#include "trasko/job_outcome.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// Starts with a space because the name is joined directly in front: TRASKO gives "Usage:TRASKO
// [path and name(s)]  [path {and name}]".
constexpr std::string_view kUsageTail = " [path and name(s)]  [path {and name}]";

// The usage screen after its first line.
constexpr std::string_view kUsageLines[] = {
    "      Wild cards are allowed in Source field only",
    "      If floppy drive is destination trasko will prompt for disk(s)",
    "*************Options***********************",
    "     {  } Show Optional Parameter",
    "/N Dont add if not already there /P To confirm each file ",
    "/O Copy even if Orginal is older /A Update even if the same",
    "/S Copy even if Destination Size is Larger /B Use Archive Method",
    "/G  Strip SubDirectory(s) /Y Copy Empty SubDirectory(s)",
    "****************Destination*****************",
    "/Z Dont Copy Zero Byte files",
    "/V{name} Create New Volume Label",
    "/F{nnnnK} Format Disk (Size)=nnnn /FF{nnnnK} Force Format ",
    "/H Dont carry Hidden and system Attributes of files",
    "/C Dont carry Read only Attributes of files",
    "/R over write Read Only destination files",
    "/L Read only override (leave copy not read only)",
    "****************Orginal*********************",
    "/X Dont Copy Hidden or system files",
    "/U Copy Current SubDirectory & its SubDirectory(s) With files ",
    "/I Copy Disk To Disk Include Root and SubDirectory(s)",
};

constexpr std::string_view kAboutLines[] = {
    "",
    "The Program does Checks that most traskos Do not",
    "Including a size Check which can trap some Virus",
    "",
    "A /E does a scan with no copying For those interested",
    "The SubDirectory Options Exclude Their Parent Directory",
    "Thus Allowing Transfers of Intire Directorys",
    "",
};

// The destination-error screen after its usage line.
constexpr std::string_view kDestinationErrorLines[] = {"", "Error in Destination Spec", ""};

// Taking a span lets tables of different lengths share one loop, with the length coming from the
// array itself.
void print_lines(Program& program, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) print(program, line);
}

void print_usage_line(Program& program, std::string_view name) {
  std::string line = "Usage:";
  line += name;
  line += kUsageTail;
  print(program, line);
}

}  // namespace

void show_help(Program& program, std::string_view source, std::string_view destination,
               int16_t about, std::string_view name) {
  std::string banner = "VANTO ";
  banner += name;
  banner += " VER ";
  banner += kProgramVersion;
  print(program, banner);

  // The about flag counts only in this branch; with both specifications given it has no effect.
  if (source.empty() || destination.empty()) {
    if (about != 0) {
      print_lines(program, kAboutLines);
    } else {
      print_usage_line(program, name);
      print_lines(program, kUsageLines);
    }
    // Does not return, so the wildcard test below never sees an empty destination, which it would
    // let through.
    end_program(program);
  }
  // One * or ? anywhere is enough: A:\*.TXT is refused, A:\DATA passes. The source is not tested,
  // since wildcards are allowed there.
  if (destination.find_first_of("*?") != std::string_view::npos) {
    print_usage_line(program, name);
    print_lines(program, kDestinationErrorLines);
    // Must come before end_program, after which nothing here runs.
    record_destination_rejected(program);
    end_program(program);
  }
}

}  // namespace trasko
