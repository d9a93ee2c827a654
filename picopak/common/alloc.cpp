#include "picopak/common/alloc.h"

namespace picopak {

#if defined(PICOPAK_TEST_HOOKS)

namespace {
std::uint64_t failAt = 0;  // remaining calls until the injected failure; 0 = off
}

void FailAllocationAt(std::uint64_t n) { failAt = n; }

namespace alloc_detail {
bool ShouldFail() {
  if (failAt == 0) return false;
  return --failAt == 0;
}
}  // namespace alloc_detail
#endif

}  // namespace picopak
