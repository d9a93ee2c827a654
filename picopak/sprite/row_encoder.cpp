#include "picopak/sprite/row_encoder.h"

#include <cstring>

#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

namespace {

// Fills the tables of a row in one backward pass.
template <int B>
void ScanRow(const std::uint8_t* row, std::int32_t width, const std::uint8_t* key,
             std::int32_t* runEnd, std::int32_t* opaqueFrom, std::int32_t* longRunFrom,
             std::int32_t* keyFrom) {
  const auto same = [](const std::uint8_t* a, const std::uint8_t* b) {
    if constexpr (B == 1) {
      return a[0] == b[0];
    } else {
      return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
  };
  std::int32_t opaque = 0;
  std::int32_t end = width;
  std::int32_t longRun = width;
  std::int32_t keyAt = width;
  opaqueFrom[width] = 0;
  longRunFrom[width] = width;
  keyFrom[width] = width;
  for (std::int32_t p = width - 1; p >= 0; --p) {
    const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(p) * B;
    runEnd[p] = end;
    const bool startsRun = p == 0 || !same(pixel - B, pixel);
    if (startsRun) {
      if (end - p >= 8) longRun = p;
      end = p;
    }
    longRunFrom[p] = longRun;
    if (key != nullptr && same(pixel, key)) {
      keyAt = p;
    } else {
      ++opaque;
    }
    opaqueFrom[p] = opaque;
    keyFrom[p] = keyAt;
  }
}

}  // namespace

bool RowPixels::Init(std::int32_t rowWidth, std::int32_t pixelBytes, std::uint32_t colorKey) {
  if (rowWidth < 0 || rowWidth > kMaxOptimizedRowWidth || (pixelBytes != 1 && pixelBytes != 3)) {
    return false;
  }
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
  opaqueFrom_ = AllocArray<std::int32_t>(static_cast<std::size_t>(width) + 1);
  longRunFrom_ = AllocArray<std::int32_t>(static_cast<std::size_t>(width) + 1);
  keyFrom_ = AllocArray<std::int32_t>(static_cast<std::size_t>(width) + 1);
  return runEnd_ && opaqueFrom_ && longRunFrom_ && keyFrom_;
}

void RowPixels::LoadRow(const std::uint8_t* rowStart) {
  row = PixelSpan(rowStart, bytesPerPixel, width);
  const std::uint8_t* keyBytes = hasKey_ ? key.data : nullptr;
  if (bytesPerPixel == 1) {
    ScanRow<1>(rowStart, width, keyBytes, runEnd_.get(), opaqueFrom_.get(), longRunFrom_.get(),
               keyFrom_.get());
  } else {
    ScanRow<3>(rowStart, width, keyBytes, runEnd_.get(), opaqueFrom_.get(), longRunFrom_.get(),
               keyFrom_.get());
  }
}

std::int32_t RowPixels::OpaqueCountPastRow(std::int32_t p, std::int32_t n) const {
  const std::int64_t end = static_cast<std::int64_t>(p) + n;
  std::int64_t count = 0;
  if (p < width) {
    count = opaqueFrom_[p] - opaqueFrom_[std::min<std::int64_t>(end, width)];
  }
  // Positions past the row are opaque only when there is a key.
  if (hasKey_ && end > width) count += end - std::max<std::int64_t>(p, width);
  return static_cast<std::int32_t>(count);
}

// Both stretches grow run by run from the end of the run at p. Every run after that one is
// whole (it starts where the previous one ends), so the tables tell at once where growth
// stops: at the next run of 8 or more equal pixels that fits the limit, or (literal only) at the
// next key pixel, or at the limit.
std::int32_t RowPixels::LiteralLengthUpTo(std::int32_t p, std::int32_t limit,
                                          std::int32_t cap) const {
  if (IsKey(p) || limit <= 0) return 0;
  // Past the row (only with a key, else IsKey holds) every position repeats the same absence.
  if (p < 0 || p >= width) return std::min(limit, cap);
  const std::int64_t stop = static_cast<std::int64_t>(p) + limit;
  const std::int32_t s = runEnd_[p];
  std::int64_t total = limit;
  if (s < stop) {
    const std::int32_t longRun = longRunFrom_[s];
    const std::int32_t keyAt = keyFrom_[s];
    const bool longFits = longRun + 8 <= stop;
    const std::int64_t end = std::min<std::int64_t>(keyAt, longFits ? longRun : stop);
    if (end < stop) {
      total = end - p;
      // A short stretch before a run of 8 or more opaque pixels takes its first pixels.
      if (longFits && end == longRun && longRun < keyAt && total < 4) total = 4;
    }
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, cap));
}

std::int32_t RowPixels::MaskedLengthUpTo(std::int32_t p, std::int32_t limit,
                                         std::int32_t cap) const {
  if (limit <= 0) return 0;
  std::int64_t total = limit;
  if (p >= 0 && p < width) {
    const std::int64_t stop = static_cast<std::int64_t>(p) + limit;
    const std::int32_t s = runEnd_[p];
    if (s < stop) {
      const std::int32_t longRun = longRunFrom_[s];
      if (longRun + 8 <= stop) total = longRun - p;
    }
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, cap));
}

std::int32_t RowPixels::LiteralLength(std::int32_t p, std::int32_t limit) const {
  return LiteralLengthUpTo(p, limit, INT32_MAX);
}

std::int32_t RowPixels::MaskedLength(std::int32_t p, std::int32_t limit) const {
  return MaskedLengthUpTo(p, limit, INT32_MAX);
}

std::size_t RowPixels::WriteRecordAt(Opcode kind, std::int32_t p, std::int32_t n,
                                     std::uint8_t* destination) const {
  const std::size_t b = static_cast<std::size_t>(bytesPerPixel);
  const std::uint8_t* first = row.data + static_cast<std::ptrdiff_t>(p) * bytesPerPixel;
  switch (kind) {
    case Opcode::TransparentRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::TransparentRun);
        destination[1] = static_cast<std::uint8_t>(n);
      }
      return 2;
    case Opcode::SolidRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::SolidRun);
        destination[1] = static_cast<std::uint8_t>(n);
        if (b == 1) {
          std::memset(destination + 2, first[0], 4);
        } else {
          std::memcpy(destination + 2, first, 3);
          destination[5] = 0;
        }
      }
      return 6;
    case Opcode::LiteralRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::LiteralRun);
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
    // The last opaque pixel is the last j with more opaque pixels from j on than after the
    // record: opaqueFrom_ falls by one at each opaque pixel.
    const std::int32_t after = opaqueFrom_[p + n];
    std::int32_t lo = p, hi = p + n - 1;
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo + 1) / 2;
      if (opaqueFrom_[mid] > after) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    maskBytes = (lo - p) / 8 + 1;
  }
  const std::size_t size = 3 + static_cast<std::size_t>(k) * b + maskBytes + 1;
  if (destination == nullptr) return size;
  destination[0] = OpcodeByte(Opcode::MaskedRun);
  destination[1] = static_cast<std::uint8_t>(n);
  destination[2] = static_cast<std::uint8_t>(k);
  std::uint8_t* stored = destination + 3;
  std::uint8_t* mask = stored + static_cast<std::size_t>(k) * b;
  std::memset(mask, 0, static_cast<std::size_t>(maskBytes) + 1);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t x = p + i;
    if (opaqueFrom_[x] == opaqueFrom_[x + 1]) continue;
    std::memcpy(stored, first + static_cast<std::size_t>(i) * b, b);
    stored += b;
    mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8)));
  }
  return size;
}

Status ByteBuffer::Resize(std::uint64_t newSize) {
  if (newSize > UINT32_MAX) {
    return Status::Format(StatusCode::kTooLarge,
                          "the stream would take at least %llu bytes (4 GiB at most)",
                          static_cast<unsigned long long>(newSize));
  }
  if (newSize > capacity) {
    std::uint64_t room = std::max<std::uint64_t>(capacity + capacity / 2, 256);
    room = std::min<std::uint64_t>(std::max(room, newSize), UINT32_MAX);
    std::unique_ptr<std::uint8_t[]> larger = AllocArray<std::uint8_t>(room);
    if (!larger) return Status(StatusCode::kOutOfMemory);
    if (size > 0) std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
    capacity = room;
  }
  size = newSize;
  return Status();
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
