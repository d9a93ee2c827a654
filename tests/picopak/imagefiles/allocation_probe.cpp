// Replaces the global allocation functions of this test program with ones that forward to
// malloc and, while an AllocationProbe is alive, count the requests and keep the largest size.
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace picopak::testing_support {

namespace {
// active gates counting, so only requests made while a probe lives are recorded; each new probe
// resets count and largest.
std::atomic<bool> active{false};
std::atomic<std::size_t> count{0};
std::atomic<std::size_t> largest{0};

void* Allocate(std::size_t size) {
  if (active.load()) {
    count.fetch_add(1);
    std::size_t seen = largest.load();
    // Raises largest to size unless another thread has already stored something bigger; a failed
    // compare_exchange_weak reloads seen and the loop retries.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which the throwing operator new would report as bad_alloc, so a
  // zero-size request asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

AllocationProbe::AllocationProbe() {
  count = 0;
  largest = 0;
  active = true;
}
AllocationProbe::~AllocationProbe() {
  active = false;
}
std::size_t AllocationProbe::Count() const {
  return count.load();
}
std::size_t AllocationProbe::Largest() const {
  return largest.load();
}

}  // namespace picopak::testing_support

void* operator new(std::size_t size) {
  if (void* p = picopak::testing_support::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = picopak::testing_support::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return picopak::testing_support::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return picopak::testing_support::Allocate(size);
}
// Every delete form frees with free, matching the malloc in Allocate.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
