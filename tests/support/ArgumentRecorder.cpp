// Records its name and arguments in RECORD_FILE: the program a restart should start.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream record(std::getenv("RECORD_FILE"));
  record << "recorder";
  for (int i = 1; i < argc; ++i) record << "\n" << argv[i];
  return 0;
}
