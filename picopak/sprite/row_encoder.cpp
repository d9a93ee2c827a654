#include "picopak/sprite/row_encoder.h"

#include <cstring>

#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

namespace {

inline bool SamePixel(const std::uint8_t* a, const std::uint8_t* b, std::int32_t bytes) {
  if (bytes == 1) return a[0] == b[0];
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

bool RowPixels::Init(std::int32_t rowWidth, std::int32_t pixelBytes, std::uint32_t colorKey) {
  if (rowWidth < 0 || (pixelBytes != 1 && pixelBytes != 3)) return false;
  width = rowWidth;
  bytesPerPixel = pixelBytes;
  row.Clear();
  key.Clear();
  hasKey_ = colorKey != NoColorKey;
  if (hasKey_) {
    // The key's low bytes, least significant first: the index, or blue, green, red.
    std::uint8_t bytes[4];
    StoreU32(bytes, colorKey);
    key.Assign(PixelSpan(bytes, pixelBytes, 1));
  }
  runEnd_ = AllocArray<std::int32_t>(static_cast<std::size_t>(width));
  opaqueBefore_ = AllocArray<std::int32_t>(static_cast<std::size_t>(width) + 1);
  return runEnd_ && opaqueBefore_;
}

void RowPixels::LoadRow(const std::uint8_t* rowStart) {
  row = PixelSpan(rowStart, bytesPerPixel, width);
  opaqueBefore_[0] = 0;
  if (width == 0) return;
  const std::int32_t b = bytesPerPixel;
  std::int32_t opaque = 0;
  for (std::int32_t p = 0; p < width; ++p) {
    if (!hasKey_ || !SamePixel(rowStart + static_cast<std::ptrdiff_t>(p) * b, key.data, b)) {
      ++opaque;
    }
    opaqueBefore_[p + 1] = opaque;
  }
  runEnd_[width - 1] = width;
  for (std::int32_t p = width - 2; p >= 0; --p) {
    const std::uint8_t* pixel = rowStart + static_cast<std::ptrdiff_t>(p) * b;
    runEnd_[p] = SamePixel(pixel, pixel + b, b) ? runEnd_[p + 1] : p + 1;
  }
}

bool RowPixels::IsKey(std::int32_t p) const {
  if (p < 0 || p >= width) return !hasKey_;
  return opaqueBefore_[p + 1] == opaqueBefore_[p];
}

std::int32_t RowPixels::RunLength(std::int32_t p, std::int32_t limit) const {
  if (limit <= 0) return 0;
  // Past the row every position holds the same (absent) pixel.
  if (p < 0 || p >= width) return limit;
  return std::min(runEnd_[p] - p, limit);
}

std::int32_t RowPixels::OpaqueCount(std::int32_t p, std::int32_t n) const {
  if (n <= 0 || p < 0) return 0;
  const std::int64_t end = static_cast<std::int64_t>(p) + n;
  std::int64_t count = 0;
  if (p < width) {
    count = opaqueBefore_[std::min<std::int64_t>(end, width)] - opaqueBefore_[p];
  }
  // Positions past the row are opaque only when there is a key.
  if (hasKey_ && end > width) count += end - std::max<std::int64_t>(p, width);
  return static_cast<std::int32_t>(count);
}

std::int32_t RowPixels::LiteralLengthUpTo(std::int32_t p, std::int32_t limit,
                                          std::int32_t cap) const {
  if (IsKey(p)) return 0;
  std::int32_t total = 0;
  std::int32_t r = RunLength(p, limit);
  for (;;) {
    total += r;
    // The stretch only grows from here on, so the cap is the answer.
    if (total >= cap) return cap;
    const std::int32_t q = p + total;
    r = RunLength(q, limit - total);
    if (r >= 8 || total >= limit) break;
    if (IsKey(q)) break;
  }
  if (!IsKey(p + total) && total < 4 && total + r >= 4) total = 4;
  return std::min(total, cap);
}

std::int32_t RowPixels::MaskedLengthUpTo(std::int32_t p, std::int32_t limit,
                                         std::int32_t cap) const {
  std::int32_t total = 0;
  std::int32_t r = RunLength(p, limit);
  do {
    total += r;
    if (total >= cap) return cap;
    r = RunLength(p + total, limit - total);
    if (r >= 8) return total;
  } while (total < limit);
  return total;
}

std::int32_t RowPixels::LiteralLength(std::int32_t p, std::int32_t limit) const {
  return LiteralLengthUpTo(p, limit, INT32_MAX);
}

std::int32_t RowPixels::MaskedLength(std::int32_t p, std::int32_t limit) const {
  return MaskedLengthUpTo(p, limit, INT32_MAX);
}

std::size_t RowPixels::WriteRecordAt(std::int32_t kind, std::int32_t p, std::int32_t n,
                                     std::uint8_t* destination) const {
  const std::size_t b = static_cast<std::size_t>(bytesPerPixel);
  const std::uint8_t* first = row.data + static_cast<std::ptrdiff_t>(p) * bytesPerPixel;
  switch (kind) {
    case TransparentRun:
      if (destination != nullptr) {
        destination[0] = TransparentRun;
        destination[1] = static_cast<std::uint8_t>(n);
      }
      return 2;
    case SolidRun:
      if (destination != nullptr) {
        destination[0] = SolidRun;
        destination[1] = static_cast<std::uint8_t>(n);
        if (b == 1) {
          std::memset(destination + 2, first[0], 4);
        } else {
          std::memcpy(destination + 2, first, 3);
          destination[5] = 0;
        }
      }
      return 6;
    case LiteralRun:
      if (destination != nullptr) {
        destination[0] = LiteralRun;
        destination[1] = static_cast<std::uint8_t>(n);
        std::memcpy(destination + 2, first, static_cast<std::size_t>(n) * b);
      }
      return 2 + static_cast<std::size_t>(n) * b;
    default:
      break;
  }
  // MaskedRun: mask bytes run up to the group of the last opaque pixel.
  const std::int32_t k = OpaqueCount(p, n);
  std::int32_t maskBytes = 0;
  if (k > 0) {
    // The last opaque pixel is the first j whose prefix count reaches the record's total.
    const std::int32_t total = opaqueBefore_[p + n];
    std::int32_t lo = p, hi = p + n - 1;
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (opaqueBefore_[mid + 1] == total) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    maskBytes = (lo - p) / 8 + 1;
  }
  const std::size_t size = 3 + static_cast<std::size_t>(k) * b + maskBytes + 1;
  if (destination == nullptr) return size;
  destination[0] = MaskedRun;
  destination[1] = static_cast<std::uint8_t>(n);
  destination[2] = static_cast<std::uint8_t>(k);
  std::uint8_t* stored = destination + 3;
  std::uint8_t* mask = stored + static_cast<std::size_t>(k) * b;
  std::memset(mask, 0, static_cast<std::size_t>(maskBytes) + 1);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t x = p + i;
    if (opaqueBefore_[x + 1] == opaqueBefore_[x]) continue;
    std::memcpy(stored, first + static_cast<std::size_t>(i) * b, b);
    stored += b;
    mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8)));
  }
  return size;
}

EdgeArena::~EdgeArena() {
  while (first_ != nullptr) {
    Block* next = first_->next;
    delete first_;
    first_ = next;
  }
}

void EdgeArena::Reset() {
  current_ = first_;
  used_ = 0;
}

void* EdgeArena::Carve(std::size_t size, std::size_t alignment) {
  constexpr std::size_t kFirstBlock = 64 * 1024;
  constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;
  for (;;) {
    if (current_ != nullptr) {
      const std::size_t offset = (used_ + alignment - 1) & ~(alignment - 1);
      if (offset + size <= current_->size) {
        used_ = offset + size;
        return current_->bytes.get() + offset;
      }
      if (current_->next != nullptr) {
        current_ = current_->next;
        used_ = 0;
        continue;
      }
    }
    std::size_t blockSize =
        current_ == nullptr ? kFirstBlock : std::min(current_->size * 2, kLargestBlock);
    blockSize = std::max(blockSize, size + alignment);
    std::unique_ptr<unsigned char[]> bytes = AllocArray<unsigned char>(blockSize);
    Block* block = bytes ? new (std::nothrow) Block : nullptr;
    if (block == nullptr) {
      failed_ = true;
      return nullptr;
    }
    block->bytes = std::move(bytes);
    block->size = blockSize;
    if (current_ == nullptr) {
      first_ = block;
    } else {
      current_->next = block;
    }
    current_ = block;
    used_ = 0;
  }
}

bool ByteBuffer::Resize(std::uint64_t newSize) {
  if (newSize > UINT32_MAX) return false;
  if (newSize > capacity) {
    std::uint64_t room = std::max<std::uint64_t>(capacity + capacity / 2, 256);
    room = std::max(room, newSize);
    std::unique_ptr<std::uint8_t[]> larger = AllocArray<std::uint8_t>(room);
    if (!larger) return false;
    if (size > 0) std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
    capacity = room;
  }
  size = newSize;
  return true;
}

std::unique_ptr<std::uint8_t[]> ByteBuffer::Detach() {
  if (capacity > size) {
    if (std::unique_ptr<std::uint8_t[]> exact = AllocArray<std::uint8_t>(size)) {
      std::memcpy(exact.get(), data.get(), size);
      data = std::move(exact);
    }
  }
  size = 0;
  capacity = 0;
  return std::move(data);
}

}  // namespace picopak
