// Real runs of DOS command lines that cannot work: refused before the program starts (exit 2,
// one line on standard error, nothing written), and the hint for a source that lost its
// backslashes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using faults::ProcessSetup;
using faults::TraskoProcess;

// Each element of dos_line is passed as one argument, so a name with blanks reaches the program in
// one piece, as a quoted word does from a shell.
struct RefusalCase {
  const char* name;
  std::vector<std::string> dos_line;  // after C:=source, D:=dest and A:=missing.img
  int status;
  std::string err;  // the whole of standard error
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, OneLineAndNothingWritten) {
  const RefusalCase& c = GetParam();
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  faults::write_host_file(source / "A.TXT", "first");
  faults::write_host_file(source / "B.TXT", "second");
  // This path is mounted as A: in every case but never created. Only the case that reads from A:
  // is refused for it.
  const fs::path missing = scratch.path() / "missing.img";
  ProcessSetup setup;
  setup.work_dir = scratch.subdir("run");
  setup.args = {"--drive", "C:=" + source.string(),  "--drive", "D:=" + dest.string(),
                "--drive", "A:=" + missing.string(), "--"};
  setup.args.insert(setup.args.end(), c.dos_line.begin(), c.dos_line.end());
  const faults::HostTree before = faults::snapshot(source);
  TraskoProcess run(setup);
  ASSERT_TRUE(run.started());
  const std::optional<faults::ProcessEnd> end = run.wait();
  // has_value is tested first, so an empty result is never dereferenced, and the code is read only
  // from a process that exited by itself.
  ASSERT_TRUE(end.has_value() && end->exited);
  EXPECT_EQ(end->code, c.status) << run.errors();
  std::string expected = c.err;
  // The scratch path is not known when the case table is built, so the table holds a mark of 7
  // characters that is replaced here by the image's real path.
  if (const size_t mark = expected.find("@IMAGE@"); mark != std::string::npos) {
    expected.replace(mark, 7, missing.string());
  }
  EXPECT_EQ(run.errors(), expected);
  // The case with status 0 does start the program, which may then print; silence is required only
  // of a refusal.
  if (c.status == 2) {
    EXPECT_EQ(run.output(), "") << "refused before the program starts";
  }
  EXPECT_TRUE(faults::same_tree(before, faults::snapshot(source)));
  // This holds for the status 0 case too, because its pattern matches neither A.TXT nor B.TXT.
  EXPECT_TRUE(fs::is_empty(dest));
  EXPECT_FALSE(fs::exists(missing)) << "a source floppy is never made";
}

std::string case_name(const ::testing::TestParamInfo<RefusalCase>& param) {
  std::string name;
  // Blanks and punctuation become underscores, since GoogleTest accepts only letters, digits and
  // underscores here.
  for (const char c : std::string(param.param.name)) name += std::isalnum(c) != 0 ? c : '_';
  return name;
}

// The first two cases both come to three operand words but need different advice. The first has
// three separate arguments, while the second has two, and the blank in "My Projects" makes the
// third word. In the last case, C:DATA*.* is what remains of C:\DATA\*.* once a shell has removed
// the backslashes; it is a valid specification, so the job runs, finds nothing and ends with 0 and
// a hint.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusalTest,
    ::testing::Values(
        RefusalCase{"a wildcard the shell expanded",
                    {"A.TXT", "B.TXT", "D:\\"},
                    2,
                    "trasko: 3 operand words where DOS takes a source and a destination: the "
                    "shell has expanded a wildcard; quote DOS specifications, as in trasko -- "
                    "'C:\\DATA\\*.*' A: /U\n"},
        RefusalCase{"a quoted name with blanks",
                    {"C:\\My Projects\\*.*", "D:\\"},
                    2,
                    "trasko: 3 operand words where DOS takes a source and a destination: DOS "
                    "splits the line at the blanks of a name; type the name's 8.3 alias instead, "
                    "as DOS shows it\n"},
        RefusalCase{"an unmounted destination letter",
                    {"C:\\*.*", "E:\\"},
                    2,
                    "trasko: E: is not mounted; --drive E:=PATH mounts a directory or an image "
                    "(the destination)\n"},
        RefusalCase{"a source floppy image that does not exist",
                    {"A:\\*.*", "D:\\"},
                    2,
                    "trasko: A:=@IMAGE@: the source floppy image does not exist\n"},
        RefusalCase{"a source whose backslashes the shell took",
                    {"C:DATA*.*", "D:\\"},
                    0,
                    "trasko: C:DATA*.* found nothing; if the shell took its backslashes, quote "
                    "DOS specifications, as in trasko -- 'C:\\DATA\\*.*' A: /U\n"}),
    case_name);

}  // namespace
}  // namespace app
