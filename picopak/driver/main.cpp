#include <cstdio>

#include "picopak/driver/entry_point.h"
#include "picopak/driver/signal_handling.h"

int main(int argc, char** argv) {
  // Line buffering keeps the per-file lines in step with the error messages when both streams
  // go to the same log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  picopak::InstallSignalHandlers();
  return picopak::EntryPoint(argc, argv);
}
