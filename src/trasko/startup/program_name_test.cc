#include "trasko/startup/program_name.h"

#include <gtest/gtest.h>

#include <string>

namespace trasko {
namespace {

TEST(ProgramNameTest, TakesTheNameBeforeTheFirstDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\TRASKO.EXE", "TRASKO"},
      {"C:\\TOOLS.V2\\MYCOPY.EXE", "MYCOPY"},
      {"c:\\tools\\mycopy.exe", "MYCOPY"},
      {"MYCOPY.EXE", "MYCOPY"},
      {"C:\\A.B.EXE", "A"},
      {"C:\\ABCDEFGH.EXE", "ABCDEFGH"},
      {"C:\\VERYLONGNAME.EXE", "LONGNAME"},  // read back from the dot, 8 at most
      {"C:\\TOOLS.V2\\MYCOPY", ""},          // a dot in a directory does not count
      {"C:\\TRASKO", ""},
      {"", ""},
      {"C:\\.EXE", ""},
      {"C:\\DIR\\", ""},
      {"C:\\K\x82Z.EXE", "K\x82Z"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(program_name_from_path(path), name) << "path [" << path << "]";
  }
}

}  // namespace
}  // namespace trasko
