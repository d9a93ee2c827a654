#include "picopak/sprite/row_bands.h"

#include <algorithm>

namespace picopak {

namespace {

// Streams up to this size are copied into an exact block when finished; larger ones keep their
// reserve, whose untouched pages cost nothing and whose used tail is handed back.
constexpr std::uint64_t kCopyFinishedBelow = std::uint64_t{1} << 20;

}  // namespace

RowBand BandOf(std::int32_t height, int bands, int index) {
  const std::int64_t base = height / bands;
  const std::int64_t extra = height % bands;  // the first `extra` bands take one row more
  const std::int64_t first = base * index + std::min<std::int64_t>(index, extra);
  const std::int64_t rows = base + (index < extra ? 1 : 0);
  return RowBand{static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + rows)};
}

int BandCount(int threads, std::int32_t width, std::int32_t height) {
  if (threads <= 1 || height <= 1 || width <= 0) return 1;
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  const std::int64_t bySize = std::max<std::int64_t>(1, pixels / kMinBandPixels);
  return static_cast<int>(std::min<std::int64_t>({threads, height, bySize}));
}

std::int32_t RowsPerReleasePiece(const ImageView& image) {
  if (!image.releasable || image.height <= 1) return 0;
  const auto stride = static_cast<std::uint64_t>(image.stride);
  if (stride == 0 || stride * static_cast<std::uint64_t>(image.height) < kReleaseFromBytes) {
    return 0;
  }
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(
      kReleasePieceBytes / stride, 1, static_cast<std::uint64_t>(image.height)));
}

bool LargestStream(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                   std::uint64_t& bytes) {
  if (width < 0 || height < 0) return false;
  std::uint64_t rows = 0;
  if (__builtin_mul_overflow(LargestRow(width, bytesPerPixel), static_cast<std::uint64_t>(height),
                             &rows)) {
    return false;
  }
  return !__builtin_add_overflow(rows, kStreamPrefixSize + 1, &bytes);
}

void MoveDown(std::uint8_t* to, std::uint8_t* from, std::uint64_t bytes) {
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 21;
  for (std::uint64_t done = 0; done < bytes;) {
    const std::uint64_t piece = std::min(kPiece, bytes - done);
    std::memmove(to + done, from + done, piece);
    done += piece;
    // Source bytes below from + done are moved; those the destination has not reached are free.
    std::uint8_t* freeFrom = std::max(from, to + done);
    if (from + done > freeFrom)
      ReleasePages(freeFrom, static_cast<std::size_t>(from + done - freeFrom));
  }
}

Status ReserveStream(const ImageView& image, bool reservedIsHeight, ReservedStream& stream) {
  const std::int32_t b = image.BytesPerPixel();
  std::uint64_t largest = 0;
  const bool counted = LargestStream(image.width, image.height, b, largest);
  // Past 32 bits the stream may still fit: it is then written into the most a stream can be,
  // and a row that would pass it is refused when it comes.
  const bool whole = counted && largest <= UINT32_MAX;
  stream.reserved = whole ? largest : UINT32_MAX;
  stream.rowRoom = whole ? LargestRow(image.width, b) : 0;
  stream.data = AllocLargeArray<std::uint8_t>(stream.reserved);
  if (!stream.data) return Status(StatusCode::kOutOfMemory);
  // A model whose prefix carries the height holds the width in streamSize until the length
  // replaces it.
  StoreU32(stream.data.get(), reservedIsHeight ? static_cast<std::uint32_t>(image.width) : 0);
  StoreU32(stream.data.get() + 4, reservedIsHeight ? static_cast<std::uint32_t>(image.height) : 0);
  return Status();
}

EncodedStream FinishStream(ReservedStream& stream, std::uint64_t size) {
  EncodedStream result;
  const std::uint64_t length = kStreamPrefixSize + size + 1;
  if (length > stream.reserved || length > UINT32_MAX) {
    result.status =
        Status::Format(StatusCode::kTooLarge, "the stream would take %llu bytes (4 GiB at most)",
                       static_cast<unsigned long long>(length));
    return result;
  }
  std::uint8_t* data = stream.data.get();
  data[length - 1] = OpcodeByte(Opcode::EndOfImage);
  StoreU32(data, static_cast<std::uint32_t>(length));
  if (length < kCopyFinishedBelow && length < stream.reserved) {
    if (std::unique_ptr<std::uint8_t[]> exact = AllocArray<std::uint8_t>(length)) {
      std::memcpy(exact.get(), data, length);
      stream.data = std::move(exact);
    }
  } else {
    ReleasePages(data + length, stream.reserved - length);
  }
  result.data = std::move(stream.data);
  result.size = static_cast<std::uint32_t>(length);
  return result;
}

}  // namespace picopak
