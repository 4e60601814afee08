// trasko with a small in-kernel copy step, for the runs that are killed between the steps of a
// file: everything else is the executable as it is built for use.
#include "app/run_app.h"
#include "tests/faults/small_step.h"

int main(int argc, char** argv) {
  return app::run_app(argc, argv, {.direct_step = faults::kSmallDirectStep});
}
