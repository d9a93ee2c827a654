#include <cstdio>
#include <cstdlib>

#include "picopak/driver/entry_point.h"
#include "picopak/driver/signal_handling.h"

#if defined(PICOPAK_TEST_HOOKS)
#include "picopak/common/alloc.h"
#endif

int main(int argc, char** argv) {
  // Line buffering keeps the per-file lines in step with the error messages when both streams
  // go to the same log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  picopak::InstallSignalHandlers();
#if defined(PICOPAK_TEST_HOOKS)
  // Test builds only: PICOPAK_TEST_FAIL_ALLOCATION=N makes the N-th large allocation fail, so
  // that tests can show that running out of memory anywhere is reported.
  if (const char* n = std::getenv("PICOPAK_TEST_FAIL_ALLOCATION")) {
    picopak::FailAllocationAt(std::strtoull(n, nullptr, 10));
  }
#endif
  return picopak::EntryPoint(argc, argv);
}
