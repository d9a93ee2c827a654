#include "picopak/common/alloc.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>

namespace picopak {

namespace {

// The whole pages of `alignment` bytes inside [start, start + bytes), as [first, last); empty
// when there are none.
void WholePages(void* start, std::size_t bytes, std::uintptr_t alignment, std::uintptr_t& first,
                std::uintptr_t& last) {
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  first = (begin + alignment - 1) & ~(alignment - 1);
  last = (begin + bytes) & ~(alignment - 1);
  if (first < begin || last <= first) first = last = 0;
}

}  // namespace

void AdviseHugePages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  std::uintptr_t first = 0, last = 0;
  WholePages(start, bytes, kHugePageBytes, first, last);
  // Advice only: a system without huge pages refuses it, and nothing changes.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

void ReleasePages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  std::uintptr_t first = 0, last = 0;
  WholePages(start, bytes, static_cast<std::uintptr_t>(page), first, last);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)start;
  (void)bytes;
#endif
}

#if defined(PICOPAK_TEST_HOOKS)

namespace {
// Remaining calls until the injected failure; 0 = off. Workers of a batch allocate at once, so
// the count is taken down atomically and exactly one call fails.
std::atomic<std::uint64_t> failAt{0};
}  // namespace

void FailAllocationAt(std::uint64_t n) {
  failAt.store(n, std::memory_order_relaxed);
}

namespace alloc_detail {
bool ShouldFail() {
  std::uint64_t left = failAt.load(std::memory_order_relaxed);
  while (left != 0) {
    if (failAt.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
  }
  return false;
}
}  // namespace alloc_detail
#endif

}  // namespace picopak
