// Bands of rows worked on at once. Rows are independent in the stream (each ends with its
// EndOfRow), so an image's rows can be cut into bands of consecutive rows, each band encoded or
// decoded on its own thread, and the bands' bytes joined in order give exactly the stream of
// one band.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "picopak/common/alloc.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

// The most bytes a record can take per pixel it covers: a MaskedRun of one stored pixel
// (opcode, n, k, the pixel, one mask byte, 0).
constexpr std::uint64_t MaxRecordBytesPerPixel(std::int32_t bytesPerPixel) {
  return 5 + static_cast<std::uint64_t>(bytesPerPixel);
}

// The largest a row of `width` pixels can become: its records and EndOfRow.
constexpr std::uint64_t LargestRow(std::int32_t width, std::int32_t bytesPerPixel) {
  return static_cast<std::uint64_t>(width) * MaxRecordBytesPerPixel(bytesPerPixel) + 1;
}

// The largest stream `height` rows of `width` pixels can become: the prefix, LargestRow per row
// and EndOfImage. False when that does not fit 64 bits.
[[nodiscard]] bool LargestStream(std::int32_t width, std::int32_t height,
                                 std::int32_t bytesPerPixel, std::uint64_t& bytes);

// Pixels below which a band is not worth a thread of its own.
inline constexpr std::int64_t kMinBandPixels = std::int64_t{1} << 18;

// Rows first..end-1 of an image.
struct RowBand {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

// Band `index` of `bands` over `height` rows: the rows shared out as evenly as possible, earlier
// bands never smaller than later ones.
RowBand BandOf(std::int32_t height, int bands, int index);

// How many bands `threads` threads should cut a picture of `height` rows of `width` pixels into:
// at most one per thread and per row, and none smaller than kMinBandPixels (a small picture stays
// in one band). Always at least 1.
int BandCount(int threads, std::int32_t width, std::int32_t height);

// Runs work(0) .. work(bands - 1), each band on its own thread, band 0 on the calling thread, and
// returns when all are done. A thread that cannot be started runs its band on the calling
// thread instead.
template <class Work>
void RunBands(int bands, const Work& work) {
  if (bands <= 1) {
    work(0);
    return;
  }
  std::unique_ptr<std::thread[]> threads(new (std::nothrow) std::thread[bands - 1]);
  std::unique_ptr<bool[]> started(threads ? new (std::nothrow) bool[bands - 1]() : nullptr);
  for (int i = 1; i < bands && started; ++i) {
    try {
      threads[i - 1] = std::thread([&work, i] { work(i); });
      started[i - 1] = true;
    } catch (const std::exception&) {
      started[i - 1] = false;
    }
  }
  work(0);
  for (int i = 1; i < bands; ++i) {
    if (started && started[i - 1]) {
      threads[i - 1].join();
    } else {
      work(i);
    }
  }
}

// Pictures from this size on (rows, stride included) are encoded in pieces when their view is
// releasable, each piece's rows handed back once encoded; a piece is about the block that
// ReleaseBehind hands back at once.
inline constexpr std::uint64_t kReleaseFromBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kReleasePieceBytes = kHugePageBytes;

// Rows per piece for `image` (checked with ValidateView): 0 when it is not encoded in pieces.
std::int32_t RowsPerReleasePiece(const ImageView& image);

// Encodes rows first..end-1 with encodeRange (as EncodeReservedBands takes it), in pieces of
// RowsPerReleasePiece rows whose memory (in whole huge-page blocks) is handed back as each is
// encoded; in one call when the image is not encoded in pieces. Rows are independent, so the
// bytes are the same either way.
template <class EncodeRange>
Status EncodeReleasingRows(const ImageView& image, std::int32_t first, std::int32_t end,
                           std::uint8_t* out, std::uint64_t room, std::uint64_t& written,
                           const EncodeRange& encodeRange) {
  const std::int32_t piece = RowsPerReleasePiece(image);
  if (piece == 0) return encodeRange(first, end, out, room, written);
  written = 0;
  ReleaseBehind behind(image.Row(first));
  const auto rowBytes =
      static_cast<std::ptrdiff_t>(image.width) * static_cast<std::ptrdiff_t>(image.BytesPerPixel());
  for (std::int32_t y = first; y < end;) {
    const std::int32_t stop = end - y > piece ? y + piece : end;
    std::uint64_t part = 0;
    if (Status encoded = encodeRange(y, stop, out + written, room - written, part); !encoded) {
      return encoded;
    }
    written += part;
    // Up to the next row's start; the view may end with the last row's pixels.
    behind.UpTo(stop < image.height ? image.Row(stop) : image.Row(stop - 1) + rowBytes);
    y = stop;
  }
  return Status();
}

// A stream of the optimizing encoders' kind, reserved at its largest (LargestStream) so that it
// is written once, never grown or copied while rows are added.
struct ReservedStream {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint64_t reserved = 0;  // bytes allocated
  std::uint64_t rowRoom = 0;   // LargestRow; 0 when the reserve is capped below LargestStream
};

// Moves `bytes` bytes from `from` down to `to` (to < from) piece by piece, handing the pages of
// the source back to the system as soon as they are moved and the destination does not reach
// them, so that a band moved down does not stand in memory twice.
void MoveDown(std::uint8_t* to, std::uint8_t* from, std::uint64_t bytes);

// Reserves the largest stream of `image` (capped at what a 32-bit length can count), with the
// prefix's reserved word written (the height, or 0). Failures: kTooLarge, kOutOfMemory.
Status ReserveStream(const ImageView& image, bool reservedIsHeight, ReservedStream& stream);

// Ends the stream whose rows take the `size` bytes after the prefix: EndOfImage, streamSize,
// and the unused reserve handed back (a small stream is copied to an exact block). Failures:
// kTooLarge.
EncodedStream FinishStream(ReservedStream& stream, std::uint64_t size);

// The stream of `image` (checked with ValidateView) made by encodeRange(first, end, out, room,
// written), which writes rows first..end-1 with their EndOfRow bytes at out (room bytes there)
// and returns a Status. Bands are encoded on their own threads, each into its share of the
// reserve, and then moved together.
template <class EncodeRange>
EncodedStream EncodeReservedBands(const ImageView& image, bool reservedIsHeight, int bands,
                                  const EncodeRange& encodeRange) {
  EncodedStream result;
  ReservedStream stream;
  if (Status reserved = ReserveStream(image, reservedIsHeight, stream); !reserved) {
    result.status = reserved;
    return result;
  }
  const std::uint64_t rowsRoom = stream.reserved - kStreamPrefixSize - 1;
  // Each band writes into its share of the reserve (its rows' largest size), so bands need the
  // whole reserve: a reserve capped at 32 bits is one band's.
  if (bands < 1 || bands > image.height || stream.rowRoom == 0) bands = 1;
  if (bands == 1) {  // the common case, without the bands' bookkeeping
    std::uint64_t written = 0;
    result.status =
        EncodeReleasingRows(image, 0, image.height, stream.data.get() + kStreamPrefixSize, rowsRoom,
                            written, encodeRange);
    return result.status ? FinishStream(stream, written) : std::move(result);
  }
  std::unique_ptr<std::uint64_t[]> offsets = AllocArray<std::uint64_t>(bands);
  std::unique_ptr<std::uint64_t[]> written = AllocArray<std::uint64_t>(bands);
  std::unique_ptr<Status[]> statuses(new (std::nothrow) Status[bands]);
  if (!offsets || !written || !statuses) {
    result.status = Status(StatusCode::kOutOfMemory);
    return result;
  }
  for (int b = 0; b < bands; ++b) {
    const auto first = static_cast<std::uint64_t>(BandOf(image.height, bands, b).first);
    offsets[b] = kStreamPrefixSize + stream.rowRoom * first;
  }
  RunBands(bands, [&](int b) {
    const RowBand band = BandOf(image.height, bands, b);
    const std::uint64_t room =
        (b + 1 < bands ? offsets[b + 1] : kStreamPrefixSize + rowsRoom) - offsets[b];
    statuses[b] = EncodeReleasingRows(image, band.first, band.end, stream.data.get() + offsets[b],
                                      room, written[b], encodeRange);
  });
  std::uint64_t size = 0;
  for (int b = 0; b < bands; ++b) {
    if (!statuses[b]) {
      result.status = statuses[b];
      return result;
    }
    std::uint8_t* to = stream.data.get() + kStreamPrefixSize + size;
    if (b > 0) MoveDown(to, stream.data.get() + offsets[b], written[b]);
    size += written[b];
  }
  return FinishStream(stream, size);
}

// Decodes `sprite` in exactly `bands` bands (at most one per row) whatever the picture's size:
// the one scan over the records finds where each band's rows begin. EncodedSprite::Decode and
// DecodeConsuming call it with BandCount's bands; tests with any. With `release`, each band
// hands back the memory of the records it has decoded, in whole huge-page blocks (the stream
// then reads as zeros there).
Status DecodeInBands(const EncodedSprite& sprite, const Palette* palette,
                     std::unique_ptr<Image>& image, int bands, bool release = false);

}  // namespace picopak
