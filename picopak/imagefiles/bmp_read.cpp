#include "picopak/imagefiles/bmp_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // the part of any info header that is read
constexpr std::size_t kPaletteEntries = 256;

// Little-endian fields of a header held in memory. A read past the end sets a sticky failure
// flag and yields 0, so the callers check once after all fields are taken.
class LittleEndianCursor {
 public:
  LittleEndianCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  void Skip(std::size_t n) {
    if (n > size_ - pos_) {
      failed_ = true;
      pos_ = size_;
    } else {
      pos_ += n;
    }
  }
  bool Good() const { return !failed_; }

 private:
  std::uint64_t Take(std::size_t n) {
    if (failed_ || n > size_ - pos_) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += n;
    return value;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// The fields of the file header and the first 40 bytes of the info header that the reader uses.
struct BmpHeader {
  std::uint32_t pixelOffset = 0;
  std::uint32_t infoSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
};

// Closes the file on every path out of the reader.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;


// 64-bit file positions, so that offsets and sizes beyond 2 GiB are handled everywhere.
#ifdef _WIN32
int Seek64(std::FILE* f, std::int64_t offset, int origin) {
  return _fseeki64(f, offset, origin);
}
std::int64_t Tell64(std::FILE* f) {
  return _ftelli64(f);
}
#else
int Seek64(std::FILE* f, std::int64_t offset, int origin) {
  return fseeko(f, static_cast<off_t>(offset), origin);
}
std::int64_t Tell64(std::FILE* f) {
  return static_cast<std::int64_t>(ftello(f));
}
#endif

bool SeekTo(std::FILE* f, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return Seek64(f, static_cast<std::int64_t>(offset), SEEK_SET) == 0;
}

// Size of the file in bytes, or -1 when it cannot be found.
std::int64_t FileSize(std::FILE* f) {
  if (Seek64(f, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = Tell64(f);
  return size < 0 ? -1 : size;
}

// Reads the 14-byte file header and 40 bytes of info header. False when the file is shorter or
// is not a BMP file.
bool ReadHeader(std::FILE* f, BmpHeader& header) {
  std::uint8_t bytes[kFileHeaderSize + kInfoHeaderSize];
  if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  LittleEndianCursor cursor(bytes, sizeof bytes);
  cursor.Skip(10);  // type, file size, reserved words
  header.pixelOffset = cursor.U32();
  header.infoSize = cursor.U32();
  header.width = cursor.I32();
  header.height = cursor.I32();
  cursor.Skip(2);  // planes
  header.bitsPerPixel = cursor.U16();
  header.compression = cursor.U32();
  cursor.Skip(4 + 4 + 4);  // image size, resolutions
  header.colorsUsed = cursor.U32();
  return cursor.Good();
}

// Row size of the file: whole bytes of the row's bits, rounded up to a multiple of 4.
std::uint64_t BmpStride(std::int32_t width, std::uint16_t bitsPerPixel) {
  return ((std::uint64_t{bitsPerPixel} * static_cast<std::uint64_t>(width)) / 8 + 3) &
         ~std::uint64_t{3};
}

// Dimensions a reader can hold; a height of INT32_MIN has no positive counterpart.
bool DimensionsUsable(const BmpHeader& header) {
  return header.infoSize >= kInfoHeaderSize && header.width > 0 && header.height != 0 &&
         header.height != INT32_MIN;
}

// Whether stride x rows bytes are present in the file after the pixel-array offset, so that
// no buffer is allocated that the file cannot fill.
bool PixelsFitInFile(std::uint64_t stride, std::uint64_t rows, std::uint32_t pixelOffset,
                     std::int64_t fileSize) {
  if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) < pixelOffset) return false;
  const std::uint64_t available = static_cast<std::uint64_t>(fileSize) - pixelOffset;
  return stride <= available / rows;
}

// Reads the 8-bit color table into a 256-entry palette: "colors used" entries (0 meaning 256,
// at most 256 taken) right after the info header. Entries past the table stay 0.
bool ReadColorTable(std::FILE* f, const BmpHeader& header, Palette& palette) {
  const std::size_t declared =
      header.colorsUsed == 0 ? kPaletteEntries : std::min<std::size_t>(header.colorsUsed, 256);
  std::uint8_t bytes[kPaletteEntries * 4];
  if (!SeekTo(f, std::uint64_t{kFileHeaderSize} + header.infoSize)) return false;
  if (std::fread(bytes, 4, declared, f) != declared) return false;
  LittleEndianCursor cursor(bytes, declared * 4);
  for (std::size_t i = 0; i < declared; ++i) palette.entries[i] = cursor.U32();
  return true;
}

// A palette of 256 zero entries; none when memory runs out.
std::unique_ptr<Palette> NewZeroPalette() {
  auto palette = AllocObject<Palette>();
  if (!palette) return nullptr;
  palette->entries = AllocZeroedArray<std::uint32_t>(kPaletteEntries);
  if (!palette->entries) return nullptr;
  palette->count = kPaletteEntries;
  return palette;
}

// Reads the pixel array so that row 0 is the top row of the picture. Rows stored bottom row
// first go straight to their final place, which spares a pass that turns them over.
bool ReadPixelRows(std::FILE* f, std::uint8_t* pixels, std::size_t stride, std::size_t rows,
                   bool topDown) {
  if (topDown) return std::fread(pixels, 1, stride * rows, f) == stride * rows;
  for (std::size_t stored = 0; stored < rows; ++stored) {
    if (std::fread(pixels + (rows - 1 - stored) * stride, 1, stride, f) != stride) return false;
  }
  return true;
}

Status Unsupported(const char* why) {
  return Status(StatusCode::kUnsupported, why);
}

// Everything after a successful open; `image` has been emptied.
Status ReadOpenedBmp(std::FILE* f, Image& image) {
  BmpHeader header;
  if (!ReadHeader(f, header)) return Status(StatusCode::kBadHeader);
  if (!DimensionsUsable(header)) return Unsupported("unusable size or header");

  const std::uint64_t stride = BmpStride(header.width, header.bitsPerPixel);
  const bool topDown = header.height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -std::int64_t{header.height}
                                                                : std::int64_t{header.height});
  if (stride == 0) return Unsupported("unusable size or header");
  if (!PixelsFitInFile(stride, rows, header.pixelOffset, FileSize(f))) {
    return Unsupported("the pixel array is cut short");
  }
  const std::uint64_t byteCount = stride * rows;
  if (byteCount > PTRDIFF_MAX) return Status(StatusCode::kOutOfMemory);

  auto pixels = AllocArray<std::uint8_t>(static_cast<std::size_t>(byteCount));
  if (!pixels) return Status(StatusCode::kOutOfMemory);
  if (header.compression != 0) return Unsupported("compressed");
  if (header.bitsPerPixel != 8 && header.bitsPerPixel != 24) {
    return Status::Format(StatusCode::kUnsupported, "%u bits per pixel",
                          static_cast<unsigned>(header.bitsPerPixel));
  }

  std::unique_ptr<Palette> palette;
  if (header.bitsPerPixel == 8) {
    palette = NewZeroPalette();
    if (!palette) return Status(StatusCode::kOutOfMemory);
    if (!ReadColorTable(f, header, *palette)) return Unsupported("the color table is cut short");
  }
  if (!SeekTo(f, header.pixelOffset)) return Unsupported("the pixel array is cut short");
  if (!ReadPixelRows(f, pixels.get(), stride, rows, topDown)) {
    return Unsupported("the pixel array is cut short");
  }

  image.pixels = std::move(pixels);
  image.stride = static_cast<std::ptrdiff_t>(stride);
  image.width = header.width;
  image.height = static_cast<std::int32_t>(rows);
  image.bitsPerPixel = header.bitsPerPixel;
  image.palette = std::move(palette);
  return Status();
}

}  // namespace

Status ReadBmp(Image& image, const std::string& fileName) {
  FilePtr file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  image.Clear();
  return ReadOpenedBmp(file.get(), image);
}

}  // namespace picopak
