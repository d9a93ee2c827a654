// Non-throwing allocation of large buffers.
//
// Every buffer whose size comes from outside (a file, an image) is allocated here, so that
// exhausted memory becomes an empty pointer instead of an exception, and so that a test can
// make the N-th allocation fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace picopak {

namespace alloc_detail {
#if defined(PICOPAK_TEST_HOOKS)
// Counts allocations made through AllocArray; 0 disables the injected failure.
bool ShouldFail();
#else
constexpr bool ShouldFail() {
  return false;
}
#endif
}  // namespace alloc_detail

#if defined(PICOPAK_TEST_HOOKS)
// Makes the N-th following call of AllocArray fail (1 = the next one); 0 turns this off.
// Only in test builds.
void FailAllocationAt(std::uint64_t n);
#endif

// Allocates `count` elements of T without initialising them. Returns an empty pointer when
// memory runs out, when count * sizeof(T) overflows, or when a test asked for a failure.
template <class T>
[[nodiscard]] std::unique_ptr<T[]> AllocArray(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  if (alloc_detail::ShouldFail()) return nullptr;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// As AllocArray, with every element set to zero.
template <class T>
[[nodiscard]] std::unique_ptr<T[]> AllocZeroedArray(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  if (alloc_detail::ShouldFail()) return nullptr;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]());
}

// Bytes from which AllocLargeArray asks the system for huge pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Advises the system to back the whole huge pages inside the `bytes` bytes at `start` with huge
// pages, where it offers them (Linux: madvise MADV_HUGEPAGE). Pages still untouched cost no
// memory either way. Does nothing for smaller ranges or elsewhere.
void AdviseHugePages(void* start, std::size_t bytes);

// Gives the memory of the whole pages inside the `bytes` bytes at `start` back to the system
// (their contents are lost; they read as zero if touched again). For the unused tail of a
// buffer that was reserved at its worst case. Does nothing where the system cannot.
void ReleasePages(void* start, std::size_t bytes);

// Hands a buffer back to the system front to back as it is used up, in whole blocks of
// kHugePageBytes at their natural alignment, so that no huge page is split and a block shared
// with memory before `start` is never touched.
class ReleaseBehind {
 public:
  explicit ReleaseBehind(const void* start)
      : next_((reinterpret_cast<std::uintptr_t>(start) + kHugePageBytes - 1) &
              ~std::uintptr_t{kHugePageBytes - 1}) {}
  // Releases the whole blocks between what was released before and `end` (exclusive): every
  // byte from `start` up to `end` must be the caller's and used up.
  void UpTo(const void* end) {
    const std::uintptr_t to =
        reinterpret_cast<std::uintptr_t>(end) & ~std::uintptr_t{kHugePageBytes - 1};
    if (to > next_) {
      ReleasePages(reinterpret_cast<void*>(next_), static_cast<std::size_t>(to - next_));
      next_ = to;
    }
  }

 private:
  std::uintptr_t next_;  // the first byte not yet released, at a block's start
};

// As AllocArray, for buffers that may be large and are filled front to back: a buffer of at
// least kHugePageBytes is advised to use huge pages, so that writing it takes fewer page faults
// and TLB misses. Released with delete[] like any AllocArray result.
template <class T>
[[nodiscard]] std::unique_ptr<T[]> AllocLargeArray(std::size_t count) {
  std::unique_ptr<T[]> array = AllocArray<T>(count);
  if (array && count >= kHugePageBytes / sizeof(T)) AdviseHugePages(array.get(), count * sizeof(T));
  return array;
}

// Allocates one default-constructed T without throwing; empty pointer on failure.
template <class T, class... Args>
[[nodiscard]] std::unique_ptr<T> AllocObject(Args&&... args) {
  if (alloc_detail::ShouldFail()) return nullptr;
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace picopak
