#include "picopak/imagefiles/bmp_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "picopak/common/atomic_file.h"

namespace picopak {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kColorTableEntries = 256;
constexpr std::uint32_t kColorTableSize = kColorTableEntries * 4;

// Appends little-endian fields to a fixed header buffer.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::uint8_t* out) : out_(out) {}
  void U16(std::uint32_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void Bytes(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out_[pos_++] = static_cast<std::uint8_t>(text[i]);
  }

 private:
  void Put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out_[pos_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::uint8_t* out_;
  std::size_t pos_ = 0;
};

// Sizes of the file; `valid` is false for an image the format cannot hold.
struct BmpLayout {
  bool valid = false;
  std::uint32_t rowBytes = 0;  // pixel bytes of one row
  std::uint32_t fileRowSize = 0;
  std::uint32_t colorTableSize = 0;
  std::uint32_t fileSize = 0;
};

BmpLayout LayoutOf(const ImageView& image) {
  BmpLayout layout;
  const bool eightBit = image.bitsPerPixel == 8;
  const std::uint64_t rowBytes = std::uint64_t(image.width) * (image.bitsPerPixel / 8);
  const std::uint64_t fileRowSize = (rowBytes + 3) & ~std::uint64_t{3};
  const std::uint64_t tableSize = eightBit ? kColorTableSize : 0;
  // The file size field is 32 bits wide: larger pictures cannot be written as BMP.
  const std::uint64_t fileSize =
      fileRowSize * std::uint64_t(image.height) + tableSize + kHeadersSize;
  if (fileSize > UINT32_MAX) return layout;
  layout.valid = true;
  layout.rowBytes = static_cast<std::uint32_t>(rowBytes);
  layout.fileRowSize = static_cast<std::uint32_t>(fileRowSize);
  layout.colorTableSize = static_cast<std::uint32_t>(tableSize);
  layout.fileSize = static_cast<std::uint32_t>(fileSize);
  return layout;
}

void WriteHeaders(AtomicFile& file, const ImageView& image, const BmpLayout& layout) {
  std::uint8_t bytes[kHeadersSize];
  LittleEndianWriter out(bytes);
  out.Bytes("BM", 2);
  out.U32(layout.fileSize);
  out.U16(0);
  out.U16(0);
  out.U32(layout.colorTableSize + kHeadersSize);
  out.U32(40);
  out.U32(static_cast<std::uint32_t>(image.width));
  out.U32(static_cast<std::uint32_t>(image.height));
  out.U16(1);
  out.U16(static_cast<std::uint32_t>(image.bitsPerPixel));
  for (int field = 0; field < 6; ++field) out.U32(0);  // compression .. important colors
  file.Write(bytes, sizeof bytes);
}

// The palette's entries as stored, only the first 256 of a larger palette, then zero entries
// up to 256 so that the pixel-array offset holds.
void WriteColorTable(AtomicFile& file, const ImageView& image) {
  std::uint8_t bytes[kColorTableSize] = {};
  const std::uint32_t used =
      image.palette != nullptr
          ? std::min<std::uint32_t>(std::max(image.paletteCount, 0), kColorTableEntries)
          : 0;
  LittleEndianWriter out(bytes);
  for (std::uint32_t i = 0; i < used; ++i) out.U32(image.palette[i]);
  file.Write(bytes, sizeof bytes);
}

// The rows go out bottom-up, straight from the picture, many rows to a system call.
void WriteRows(AtomicFile& file, const ImageView& image, const BmpLayout& layout) {
  static constexpr std::uint8_t kZeros[3] = {};
  const std::uint32_t padding = layout.fileRowSize - layout.rowBytes;
  if (layout.rowBytes == 0) return;  // a picture of width 0 has no pixel bytes
  constexpr std::size_t kRowsAtOnce = 256;
  AtomicFile::Piece pieces[2 * kRowsAtOnce];
  std::size_t count = 0;
  for (std::int32_t y = image.height - 1; y >= 0; --y) {
    pieces[count++] = {image.Row(y), layout.rowBytes};
    if (padding != 0) pieces[count++] = {kZeros, padding};
    if (count + 2 > 2 * kRowsAtOnce || y == 0) {
      file.WritePieces(pieces, count);
      count = 0;
    }
  }
}

}  // namespace

Status WriteBmp(const ImageView& picture, const std::string& path) {
  // Only the first 256 entries of a larger palette are written.
  ImageView image = picture;
  image.paletteCount = std::min(image.paletteCount, std::int32_t{kColorTableEntries});
  if (Status valid = ValidateView(image); !valid) return valid;
  if (image.bitsPerPixel == 8 && image.palette == nullptr) {
    return Status(StatusCode::kInvalidArgument, "an 8-bit picture without a palette");
  }
  const BmpLayout layout = LayoutOf(image);
  if (!layout.valid) {
    return Status(StatusCode::kTooLarge, "a BMP file holds at most 4 GiB");
  }
  AtomicFile file;
  if (!file.Open(path)) return file.Failure(StatusCode::kCreateFailed);
  WriteHeaders(file, image, layout);
  if (layout.colorTableSize != 0) WriteColorTable(file, image);
  WriteRows(file, image, layout);
  if (!file.Commit()) return file.Failure(StatusCode::kWriteFailed);
  return Status();
}

}  // namespace picopak
