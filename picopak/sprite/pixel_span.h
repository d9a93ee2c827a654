// PixelSpan: a view of `count` pixels of 1 or 3 bytes in someone else's memory, or one owned
// pixel value held in the span's own 4-byte store. The codec reads, compares and writes
// pixels through it without caring about the pixel size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picopak {

class PixelSpan {
 public:
  std::uint8_t inlineStore[4] = {0, 0, 0, 0};  // an owned value lives here
  const std::uint8_t* data = nullptr;          // first byte of the first pixel; null = empty
  std::int32_t pixelSize = 0;                  // bytes per pixel
  std::int32_t count = 0;                      // pixels in view

  PixelSpan() = default;
  PixelSpan(const std::uint8_t* d, std::int32_t size, std::int32_t n)
      : data(d), pixelSize(d ? size : 0), count(d ? n : 0) {}
  // Copies the four fields. A copy of an owned value gets its own copy of the store and points
  // there, so it never refers to the store of a span that may be gone.
  PixelSpan(const PixelSpan& other) { CopyFields(other); }
  PixelSpan& operator=(const PixelSpan& other) {
    if (this != &other) CopyFields(other);
    return *this;
  }
  ~PixelSpan() { Clear(); }

  bool Empty() const { return data == nullptr; }

  void Clear() {
    data = nullptr;
    pixelSize = 0;
    count = 0;
  }

  // The one pixel at index i, or an empty span when i is outside 0..count-1.
  PixelSpan At(std::int32_t i) const {
    PixelSpan result;
    if (data != nullptr && i >= 0 && i < count) {
      result.data = data + static_cast<std::ptrdiff_t>(i) * pixelSize;
      result.pixelSize = pixelSize;
      result.count = 1;
    }
    return result;
  }

  // The first pixel, without a range test; an empty span stays empty.
  PixelSpan First() const {
    PixelSpan result;
    if (data == nullptr) return result;
    result.data = data;
    result.pixelSize = pixelSize;
    result.count = 1;
    return result;
  }

  // Copies pixel bytes from `source`: an empty source empties this span; an empty span
  // becomes an owned value of up to 4 bytes; otherwise this span's own pixelSize * count bytes
  // are written through to the memory it views (no more than the source holds, so a smaller
  // source is never read past its end).
  void Assign(const PixelSpan& source) {
    if (source.Empty()) {
      Clear();
      return;
    }
    if (Empty()) {
      pixelSize = source.pixelSize;
      count = source.pixelSize > 0 ? 4 / source.pixelSize : 0;
      if (source.count < count) count = source.count > 0 ? source.count : 0;
      std::memcpy(inlineStore, source.data, Bytes());
      data = inlineStore;
      return;
    }
    const std::size_t size = Bytes() < source.Bytes() ? Bytes() : source.Bytes();
    std::memmove(const_cast<std::uint8_t*>(data), source.data, size);
  }

  // True when both spans have the same pixelSize and count and hold the same bytes (two empty
  // spans are equal; an empty and a non-empty span are not).
  bool Equals(const PixelSpan& other) const {
    if (pixelSize != other.pixelSize || count != other.count) return false;
    if (Empty() || other.Empty()) return Empty() && other.Empty();
    return std::memcmp(data, other.data, Bytes()) == 0;
  }

 private:
  std::size_t Bytes() const {
    return pixelSize > 0 && count > 0 ? static_cast<std::size_t>(pixelSize) * count : 0;
  }

  void CopyFields(const PixelSpan& other) {
    std::memcpy(inlineStore, other.inlineStore, sizeof inlineStore);
    data = other.data == other.inlineStore ? inlineStore : other.data;
    pixelSize = other.pixelSize;
    count = other.count;
  }
};

}  // namespace picopak
