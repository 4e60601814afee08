/*
 * Runs own_dos_path over a table of argv[0] values: bare names, paths with directories, a name
 * with its own extension and an empty one.
 */
#include "app/own_path.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(OwnPathTest, NameTheProgramWasStartedBy) {
  const struct {
    const char* argv0;
    const char* dos_path;
  } cases[] = {
      {"trasko", "C:\\TRASKO.EXE"},
      {"/usr/local/bin/trasko", "C:\\TRASKO.EXE"},
      {"./bin/mycopy", "C:\\MYCOPY.EXE"},
      {"copy.v2", "C:\\COPY.V2"},
      {"", "C:\\.EXE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(own_dos_path(c.argv0), c.dos_path) << c.argv0;
  }
}

}  // namespace
}  // namespace app
