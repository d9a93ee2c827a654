#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "picopak/driver/entry_point.h"
#include "picopak/driver/signal_handling.h"

#if defined(PICOPAK_TEST_HOOKS)
#include "picopak/common/alloc.h"
#endif

namespace {

// The tables of a quantizer or an encoder are made and released for every picture of a batch.
// Kept in the process (not handed back to the system and asked for again), they cost no page
// faults the next time; pictures of 32 MiB and more still get memory of their own, returned
// when they are done. The largest amount held is the run's peak either way.
void KeepReleasedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  KeepReleasedMemory();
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
