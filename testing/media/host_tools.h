#pragma once

#include <string>
#include <vector>

namespace testing_media {

// What a host tool printed (standard output and error together) and its exit status.
struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// The full path of a host tool, looked up in PATH and the sbin directories; empty when missing.
std::string find_tool(const std::string& name);
// Empty when every tool the interop tests use is installed (mtools: mdir, mcopy, mformat, mattrib,
// mlabel; dosfstools: fsck.fat, mkfs.fat); otherwise a message naming the missing tools and the
// Debian packages to install.
std::string missing_tools_message();
// Runs a tool with these arguments (no shell), mtools' drive checks switched off; the exit code
// and output. exit_code is -1 when the tool cannot be started.
ToolRun run_tool(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace testing_media
