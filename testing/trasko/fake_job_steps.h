#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trasko {

struct Program;

// Stand-ins for COPYPASS, FORMAT and LABEL that record their calls, so the driver can be tested
// on its own. The pass writes the line "PASS " + source_spec + " > " + dest_spec and counts the
// files its source_spec matches (copied too, unless in test mode).
struct PassCall {
  std::string source_spec;
  std::string dest_spec;
  bool handler_installed = false;
  std::string current;  // the current drive and its directory, such as C:\WORK
};

struct JobSteps {
  std::vector<PassCall> passes;
  std::vector<std::string> formats;  // the drive text of each FORMAT call
  std::vector<std::string> labels;   // the drive-and-name text of each LABEL call
  int16_t format_result = 0;         // what FORMAT leaves in format_result
  std::function<void(Program&)> after_pass;
};

// The one record of the stand-ins; reset it at the start of each test.
JobSteps& job_steps();

}  // namespace trasko
