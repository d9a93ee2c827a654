#include "picopak/imagefiles/bmp_read.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/imagefiles/bmp_bitfields.h"
#include "picopak/imagefiles/bmp_header.h"
#include "picopak/imagefiles/bmp_rle.h"
#include "picopak/imagefiles/file_bytes.h"
#include "picopak/imagefiles/little_endian.h"
#include "picopak/imagefiles/picture_signature.h"

namespace picopak {

namespace {

constexpr std::uint32_t kPaletteEntries = 256;
// A compressed picture may need at most this many bytes of pixels per byte of its file.
constexpr std::uint64_t kMaxCompressionRatio = 256;
// The first bytes of a file read to find its layout when its rows are read straight into the
// picture: enough for every header and a full color table at the usual offsets.
constexpr std::size_t kHeadBytes = 4096;
// Rows asked for in one system call (the most vectors one call takes on Linux).
constexpr std::uint32_t kRowsPerRead = 1024;

bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

bool Compressed(const BmpLayout& layout) {
  return layout.pixels == BmpPixels::kRle8 || layout.pixels == BmpPixels::kRle4;
}

// Bytes per stored row: whole bytes of the row's bits, rounded up to a multiple of 4.
std::uint64_t FileStride(const BmpLayout& layout) {
  const std::uint64_t bits = std::uint64_t{layout.bitsPerPixel} * std::uint64_t(layout.width);
  return (bits + 31) / 32 * 4;
}

// Whether the image the reader makes holds 8-bit indexes (else 24-bit colors).
bool MakesIndexes(const BmpLayout& layout) {
  return layout.pixels != BmpPixels::kTrueColor && layout.pixels != BmpPixels::kBitFields;
}

// Bytes per row of the image the reader makes.
std::uint64_t ImageStride(const BmpLayout& layout) {
  return (std::uint64_t(layout.width) * (MakesIndexes(layout) ? 1 : 3) + 3) & ~std::uint64_t{3};
}

// Refuses, before anything is allocated, a picture the data cannot fill: stored rows that do
// not fit after the pixel-array offset, or a compressed picture larger than the ratio allows.
Status CheckFill(const BmpLayout& layout, std::size_t size, std::uint64_t imageBytes) {
  const std::uint64_t available = size - layout.pixelOffset;
  if (Compressed(layout)) {
    if (imageBytes / kMaxCompressionRatio > size) {
      return Status::Format(StatusCode::kInvalidData,
                            "%dx%u pixels cannot come from %zu bytes of RLE data", layout.width,
                            layout.rows, size);
    }
    return Status();
  }
  if (FileStride(layout) > available / layout.rows) {
    return Status(StatusCode::kTruncated, "the pixel array is cut short");
  }
  return Status();
}

// A 256-entry palette: the color table's entries (blue, green, red and the reserved byte as
// stored; 3-byte entries get 0 there), then 0 entries.
Status ReadColorTable(const std::uint8_t* data, const BmpLayout& layout,
                      std::unique_ptr<Palette>& palette) {
  palette = AllocObject<Palette>();
  if (!palette) return Status(StatusCode::kOutOfMemory);
  palette->entries = AllocZeroedArray<std::uint32_t>(kPaletteEntries);
  if (!palette->entries) return Status(StatusCode::kOutOfMemory);
  palette->count = kPaletteEntries;
  const std::uint8_t* entry = data + layout.tableOffset;
  for (std::uint32_t i = 0; i < layout.tableEntries; ++i, entry += layout.tableEntrySize) {
    palette->entries[i] =
        layout.tableEntrySize == 4 ? LoadU32(entry) : MakeColor(entry[2], entry[1], entry[0]);
  }
  return Status();
}

// The image row that stored row `stored` becomes.
std::int32_t ImageRow(const BmpLayout& layout, std::uint32_t stored) {
  return static_cast<std::int32_t>(layout.topDown ? stored : layout.rows - 1 - stored);
}

// 8 and 24 bits: the stored rows as they are, filler bytes included.
void CopyRows(const std::uint8_t* pixels, const BmpLayout& layout, Image& image) {
  const auto stride = static_cast<std::size_t>(image.stride);
  if (layout.topDown) {
    std::memcpy(image.pixels.get(), pixels, stride * layout.rows);
    return;
  }
  for (std::uint32_t stored = 0; stored < layout.rows; ++stored) {
    std::memcpy(image.Row(ImageRow(layout, stored)), pixels + stride * stored, stride);
  }
}

// 1, 2 and 4 bits: each index to its own byte, leftmost pixel in the highest bits.
void UnpackIndexRows(const std::uint8_t* pixels, std::size_t fileStride, const BmpLayout& layout,
                     Image& image) {
  const unsigned bits = layout.bitsPerPixel;
  const unsigned perByte = 8 / bits;
  const std::uint8_t mask = static_cast<std::uint8_t>((1u << bits) - 1);
  const auto width = static_cast<std::size_t>(image.width);
  for (std::uint32_t stored = 0; stored < layout.rows; ++stored) {
    const std::uint8_t* in = pixels + fileStride * stored;
    std::uint8_t* out = image.Row(ImageRow(layout, stored));
    for (std::size_t x = 0; x < width; ++x) {
      const unsigned shift = 8 - bits * (1 + x % perByte);
      out[x] = static_cast<std::uint8_t>((in[x / perByte] >> shift) & mask);
    }
    std::memset(out + width, 0, static_cast<std::size_t>(image.stride) - width);
  }
}

Status ReadPixels(const std::uint8_t* data, std::size_t size, const BmpLayout& layout,
                  Image& image) {
  const std::uint8_t* pixels = data + layout.pixelOffset;
  const auto fileStride = static_cast<std::size_t>(FileStride(layout));
  switch (layout.pixels) {
    case BmpPixels::kIndexed:
      if (layout.bitsPerPixel == 8) {
        CopyRows(pixels, layout, image);
      } else {
        UnpackIndexRows(pixels, fileStride, layout, image);
      }
      return Status();
    case BmpPixels::kTrueColor:
      CopyRows(pixels, layout, image);
      return Status();
    case BmpPixels::kBitFields:
      return ConvertBitFieldPixels(pixels, fileStride, layout, image);
    case BmpPixels::kRle8:
    case BmpPixels::kRle4:
      return DecodeBmpRle(pixels, size - layout.pixelOffset, layout.pixels == BmpPixels::kRle4,
                          layout.topDown, image);
  }
  return Status();
}

// A picture of the layout's size, as the reader makes it, with its color table for indexes.
// `size` is the whole file's. Failures: those of CheckFill, kOutOfMemory.
Status StartImage(const std::uint8_t* data, std::size_t size, const BmpLayout& layout,
                  Image& read) {
  const std::uint64_t stride = ImageStride(layout);
  std::uint64_t imageBytes = 0;
  if (!Multiply(stride, layout.rows, imageBytes)) return Status(StatusCode::kOutOfMemory);
  if (Status fill = CheckFill(layout, size, imageBytes); !fill) return fill;
  if (imageBytes > PTRDIFF_MAX) return Status(StatusCode::kOutOfMemory);

  read.width = layout.width;
  read.height = static_cast<std::int32_t>(layout.rows);
  read.stride = static_cast<std::ptrdiff_t>(stride);
  const bool indexes = MakesIndexes(layout);
  read.bitsPerPixel = indexes ? 8 : 24;
  read.pixels = AllocLargeArray<std::uint8_t>(imageBytes);
  if (!read.pixels) return Status(StatusCode::kOutOfMemory);
  if (indexes) return ReadColorTable(data, layout, read.palette);
  return Status();
}

// Whether the stored rows are the picture's rows as they are (8 and 24 bits, uncompressed).
bool RowsAsStored(const BmpLayout& layout) {
  const bool plain = layout.pixels == BmpPixels::kTrueColor ||
                     (layout.pixels == BmpPixels::kIndexed && layout.bitsPerPixel == 8);
  return plain && FileStride(layout) == ImageStride(layout);
}

// Reads the stored rows from `fd` into their places in `image`, up to kRowsPerRead rows per call.
Status ReadRowsInPlace(int fd, const BmpLayout& layout, Image& image) {
  const auto stride = static_cast<std::size_t>(image.stride);
  iovec parts[kRowsPerRead];
  for (std::uint32_t stored = 0; stored < layout.rows;) {
    const std::uint32_t count = std::min(kRowsPerRead, layout.rows - stored);
    for (std::uint32_t i = 0; i < count; ++i) {
      parts[i].iov_base = image.Row(ImageRow(layout, stored + i));
      parts[i].iov_len = stride;
    }
    // Offsets fit: CheckFill found every stored row inside the file.
    auto at = static_cast<off_t>(layout.pixelOffset + std::uint64_t{stride} * stored);
    iovec* next = parts;
    std::uint32_t left = count;
    while (left > 0) {
      const ssize_t n = preadv(fd, next, static_cast<int>(left), at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Format(StatusCode::kTruncated, "reading failed: %s", std::strerror(errno));
      }
      if (n == 0) return Status(StatusCode::kTruncated, "the pixel array is cut short");
      at += n;
      // Skips the rows read whole and moves into one read in part.
      auto got = static_cast<std::size_t>(n);
      while (left > 0 && got >= next->iov_len) {
        got -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + got;
        next->iov_len -= got;
      }
    }
    stored += count;
  }
  return Status();
}

}  // namespace

bool ReadBmpFile(Image& image, int fd, std::uint64_t fileSize, Status& status) {
  if (fileSize > SIZE_MAX) return false;
  std::uint8_t head[kHeadBytes];
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes));
  std::size_t got = 0;
  if (!ReadFileAt(fd, head, want, 0, got) || got < want) return false;
  BmpLayout layout;
  if (!StartsLikeBmp(head, got) || !ParseBmpLayout(head, got, layout) ||
      !(RowsAsStored(layout) || layout.pixels == BmpPixels::kBitFields)) {
    return false;  // the reader of the whole file says what is wrong, or reads what is right
  }
  image.Clear();
  Image read;
  status = StartImage(head, static_cast<std::size_t>(fileSize), layout, read);
  if (status && RowsAsStored(layout)) {
    status = ReadRowsInPlace(fd, layout, read);
  } else if (status) {
    FileRows rows(fd, layout.pixelOffset, static_cast<std::size_t>(FileStride(layout)),
                  layout.rows);
    status = ConvertBitFieldPixels(rows, layout, read);
  }
  if (status) image = std::move(read);
  return true;
}

Status ReadBmp(Image& image, const std::uint8_t* data, std::size_t size) {
  image.Clear();
  BmpLayout layout;
  if (Status parsed = ParseBmpLayout(data, size, layout); !parsed) return parsed;
  Image read;
  if (Status started = StartImage(data, size, layout, read); !started) return started;
  if (Status pixels = ReadPixels(data, size, layout, read); !pixels) return pixels;
  image = std::move(read);
  return Status();
}

Status ReadBmp(Image& image, const std::string& fileName) {
  const PictureReader fromMemory = ReadBmp;
  return ReadPictureFile(image, fileName, StartsLikeBmp, fromMemory, ReadBmpFile);
}

}  // namespace picopak
