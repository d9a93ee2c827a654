// PodArray: a growing array of plain values whose allocations never throw. It grows by doubling
// and keeps its room when cleared, so work repeated row after row allocates only while it
// grows. A failed growth leaves the array as it was and reports false.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "picopak/common/alloc.h"

namespace picopak {

template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;

  // Appends `value`. False, with the array unchanged, when memory runs out.
  [[nodiscard]] bool Push(const T& value) {
    if (size_ == room_ && !Reserve(room_ == 0 ? 64 : room_ * 2)) return false;
    items_[size_++] = value;
    return true;
  }
  // Removes and returns the last value; the array must not be empty.
  T Pop() { return items_[--size_]; }

  // Room for at least `count` values. False, with the array unchanged, when memory runs out.
  [[nodiscard]] bool Reserve(std::size_t count) {
    if (count <= room_) return true;
    std::unique_ptr<T[]> larger = AllocArray<T>(count);
    if (!larger) return false;
    if (size_ > 0) std::memcpy(larger.get(), items_.get(), size_ * sizeof(T));
    items_ = std::move(larger);
    room_ = count;
    return true;
  }

  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  void Clear() { size_ = 0; }

 private:
  std::unique_ptr<T[]> items_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

}  // namespace picopak
