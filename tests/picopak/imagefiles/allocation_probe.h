// Records the sizes of the heap allocations made while a probe is active, so that a test can
// prove that a reader refused a file without a large allocation.
#pragma once

#include <cstddef>

namespace picopak::testing_support {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t Count() const;
  std::size_t Largest() const;
};

}  // namespace picopak::testing_support
