// Process entry.
#include "lib/ProcessInfo.h"
#include "lib/Run.h"

int main(int argc, char** argv) {
  trelmark::record_startup_arguments(argc, argv);
  trelmark::run();
}
