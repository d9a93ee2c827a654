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
constexpr bool ShouldFail() { return false; }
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

// Allocates one default-constructed T without throwing; empty pointer on failure.
template <class T, class... Args>
[[nodiscard]] std::unique_ptr<T> AllocObject(Args&&... args) {
  if (alloc_detail::ShouldFail()) return nullptr;
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace picopak
