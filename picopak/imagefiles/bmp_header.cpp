/*
 * Reads a BMP's file header and info header into a BmpLayout that tells how the pixels that follow
 * are to be read. ParseBmpLayout resets the layout and then calls, in order, ReadInfoFields,
 * CheckDimensions and ChoosePixels. ReadInfoFields brings OS/2 1.x, OS/2 2.x and Windows info
 * headers into one InfoFields; CheckDimensions takes the size and row order; ChoosePixels picks
 * the pixel kind from the bit count and compression. After reading the pixel offset,
 * ParseBmpLayout locates either the color table or the channel masks, as that kind requires. Each
 * step returns the first failure, whose message names what was wrong.
 */
#include "picopak/imagefiles/bmp_header.h"

#include <algorithm>
#include <climits>

#include "picopak/imagefiles/little_endian.h"

namespace picopak {

namespace {

// Compression values of the Windows headers.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;
// OS/2 2.x gives 3 and 4 other meanings.
constexpr std::uint32_t kOs2Huffman = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

// Chosen from the info header's size: 12 gives kOs2V1, 16 or 64 gives kOs2V2, and 40 through
// kMaxInfoSize gives kWindows.
enum class HeaderKind { kOs2V1, kOs2V2, kWindows };

constexpr std::uint32_t kMaxInfoSize = 124;

// The fields of the info header, whatever its kind; absent fields are 0.
struct InfoFields {
  HeaderKind kind = HeaderKind::kWindows;
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
};

Status ReadInfoFields(const std::uint8_t* data, std::size_t size, InfoFields& info) {
  // The four bytes after the file header hold the info header's size, which decides everything
  // else read here.
  if (size < kBmpFileHeaderSize + 4) {
    return Status(StatusCode::kBadHeader, "the file header is cut short");
  }
  if (data[0] != 'B' || data[1] != 'M') return Status(StatusCode::kBadHeader, "not a BMP file");
  info.size = LoadU32(data + kBmpFileHeaderSize);
  if (info.size == 12) {
    info.kind = HeaderKind::kOs2V1;
  } else if (info.size == 16 || info.size == 64) {
    info.kind = HeaderKind::kOs2V2;
  } else if (info.size >= 40 && info.size <= kMaxInfoSize) {
    info.kind = HeaderKind::kWindows;
  } else {
    return Status::Format(StatusCode::kUnsupported, "an info header of %u bytes", info.size);
  }
  // The subtraction cannot wrap because of the first check. Once the whole info header is known to
  // be present, every field read below lies inside data.
  if (size - kBmpFileHeaderSize < info.size) {
    return Status(StatusCode::kBadHeader, "the info header is cut short");
  }
  const std::uint8_t* h = data + kBmpFileHeaderSize;
  if (info.kind == HeaderKind::kOs2V1) {
    // OS/2 1.x sizes are unsigned 16-bit values, so its pictures are never top-down.
    info.width = LoadU16(h + 4);
    info.height = LoadU16(h + 6);
    info.bitsPerPixel = LoadU16(h + 10);
    return Status();
  }
  info.width = LoadI32(h + 4);
  info.height = LoadI32(h + 8);
  info.bitsPerPixel = LoadU16(h + 14);
  // A 16-byte OS/2 2.x header ends before these fields, so they stay 0, which means BI_RGB and a
  // full table.
  if (info.size >= 20) info.compression = LoadU32(h + 16);
  if (info.size >= 36) info.colorsUsed = LoadU32(h + 32);
  return Status();
}

Status CheckDimensions(const InfoFields& info, BmpLayout& layout) {
  if (info.width <= 0) return Status::Format(StatusCode::kUnsupported, "width %d", info.width);
  // Otherwise rows is the height's magnitude: a height of -100 gives a top-down layout of 100
  // rows.
  if (info.height == 0 || info.height == INT32_MIN) {
    return Status::Format(StatusCode::kUnsupported, "height %d", info.height);
  }
  layout.width = info.width;
  layout.topDown = info.height < 0;
  layout.rows = static_cast<std::uint32_t>(layout.topDown ? -std::int64_t{info.height}
                                                          : std::int64_t{info.height});
  layout.bitsPerPixel = info.bitsPerPixel;
  return Status();
}

const char* CompressionName(const InfoFields& info) {
  if (info.kind == HeaderKind::kOs2V2) {
    if (info.compression == kOs2Huffman) return "Huffman";
    if (info.compression == kOs2Rle24) return "RLE24";
  }
  switch (info.compression) {
    case kBiRle8:
      return "RLE8";
    case kBiRle4:
      return "RLE4";
    case kBiBitFields:
      return "bit-field";
    case kBiJpeg:
      return "JPEG";
    case kBiPng:
      return "PNG";
    case kBiAlphaBitFields:
      return "alpha bit-field";
    default:
      return nullptr;
  }
}

// Compressions that are never read are named alone; those read with another bit count say it.
Status UnsupportedCompression(const InfoFields& info) {
  const char* name = CompressionName(info);
  if (name == nullptr) {
    return Status::Format(StatusCode::kUnsupported, "compression %u", info.compression);
  }
  // With a Windows header, every named compression except JPEG and PNG is read at some bit count.
  // With OS/2 2.x, only RLE8 and RLE4 are read. For example, a Windows RLE8 file of 24 bits per
  // pixel reports "RLE8 compression with 24 bits per pixel".
  const bool readable = info.kind == HeaderKind::kWindows
                            ? info.compression != kBiJpeg && info.compression != kBiPng
                            : info.compression == kBiRle8 || info.compression == kBiRle4;
  if (!readable) return Status::Format(StatusCode::kUnsupported, "%s compression", name);
  return Status::Format(StatusCode::kUnsupported, "%s compression with %u bits per pixel", name,
                        static_cast<unsigned>(info.bitsPerPixel));
}

bool IsBitFields(const InfoFields& info) {
  return info.kind == HeaderKind::kWindows &&
         (info.compression == kBiBitFields || info.compression == kBiAlphaBitFields);
}

// Which kind of pixel data the bit count and the compression make.
Status ChoosePixels(const InfoFields& info, BmpLayout& layout) {
  const unsigned bits = info.bitsPerPixel;
  const bool os2Only = info.kind == HeaderKind::kOs2V2 &&
                       (info.compression == kOs2Huffman || info.compression == kOs2Rle24);
  // Uncompressed 16- and 32-bit pixels still take the bit-field path, with the fixed masks that
  // LocateMasks supplies.
  if (info.compression == kBiRgb) {
    switch (bits) {
      case 1:
      case 2:
      case 4:
      case 8:
        layout.pixels = BmpPixels::kIndexed;
        return Status();
      case 24:
        layout.pixels = BmpPixels::kTrueColor;
        return Status();
      case 16:
      case 32:
        layout.pixels = BmpPixels::kBitFields;
        return Status();
      default:
        return Status::Format(StatusCode::kUnsupported, "%u bits per pixel", bits);
    }
  }
  if (!os2Only && info.compression == kBiRle8 && bits == 8) {
    layout.pixels = BmpPixels::kRle8;
    return Status();
  }
  if (!os2Only && info.compression == kBiRle4 && bits == 4) {
    layout.pixels = BmpPixels::kRle4;
    return Status();
  }
  if (IsBitFields(info) && (bits == 16 || bits == 32)) {
    layout.pixels = BmpPixels::kBitFields;
    return Status();
  }
  return UnsupportedCompression(info);
}

// The color table: "colors used" entries (0: all that the bit count can index), at most 256,
// right after the info header. An OS/2 1.x table has no count: it holds what the bit count can
// index, or what lies before the pixel array when that starts inside it.
Status LocateColorTable(const InfoFields& info, std::size_t size, BmpLayout& layout) {
  // Indexed and RLE kinds have at most 8 bits per pixel, so this is at most 256. A 4-bit file with
  // colorsUsed 0 gets 16 entries.
  const std::uint32_t indexable = 1u << layout.bitsPerPixel;
  std::uint32_t entries = info.colorsUsed != 0 ? info.colorsUsed : indexable;
  entries = std::min<std::uint32_t>(entries, 256);
  layout.tableOffset = kBmpFileHeaderSize + info.size;
  layout.tableEntrySize = info.kind == HeaderKind::kOs2V1 ? 3 : 4;
  // Example: an 8-bit OS/2 1.x file whose pixels start at 74 has its table at 26, so it keeps
  // (74-26)/3 = 16 entries instead of 256.
  if (info.kind == HeaderKind::kOs2V1 && layout.pixelOffset >= layout.tableOffset) {
    entries = std::min<std::uint32_t>(
        entries, static_cast<std::uint32_t>((layout.pixelOffset - layout.tableOffset) / 3));
  }
  layout.tableEntries = entries;
  const std::size_t tableBytes = std::size_t{entries} * layout.tableEntrySize;
  // tableOffset never exceeds size, because ReadInfoFields checked that the info header fits.
  if (size - layout.tableOffset < tableBytes) {
    return Status(StatusCode::kTruncated, "the color table is cut short");
  }
  return Status();
}

// After shifting out the trailing zeros, a single run of ones plus one shares no bit with itself.
// 0x03E0 gives 0x1F, and 0x1F & 0x20 is 0. 0x0505 gives 0x505 & 0x506, which is not 0. The mask
// must not be 0, because __builtin_ctz(0) is undefined.
bool Contiguous(std::uint32_t mask) {
  const std::uint32_t shifted = mask >> __builtin_ctz(mask);
  return (shifted & (shifted + 1)) == 0;
}

Status CheckMasks(const ChannelMasks& masks) {
  const struct {
    const char* name;
    std::uint32_t mask;
  } channels[] = {{"red", masks.red}, {"green", masks.green}, {"blue", masks.blue}};
  for (const auto& channel : channels) {
    if (channel.mask == 0) {
      return Status::Format(StatusCode::kInvalidData, "the %s mask is empty", channel.name);
    }
  }
  // Emptiness is rejected first for red, green and blue; alpha may be 0 and is then skipped, which
  // keeps Contiguous away from a zero mask.
  for (std::uint32_t mask : {masks.red, masks.green, masks.blue, masks.alpha}) {
    if (mask != 0 && !Contiguous(mask)) {
      return Status::Format(StatusCode::kInvalidData, "the mask 0x%08X is not contiguous", mask);
    }
  }
  const std::uint32_t all[] = {masks.red, masks.green, masks.blue, masks.alpha};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if ((all[i] & all[j]) != 0) return Status(StatusCode::kInvalidData, "the masks overlap");
    }
  }
  return Status();
}

// The masks of a 16- or 32-bit file: BI_RGB's fixed ones (5-5-5; 8-8-8 with the fourth byte as
// alpha), or those the file gives.
Status LocateMasks(const InfoFields& info, const std::uint8_t* data, std::size_t size,
                   BmpLayout& layout) {
  ChannelMasks& masks = layout.masks;
  // BI_RGB masks are fixed and valid, so they bypass CheckMasks.
  if (!IsBitFields(info)) {
    if (layout.bitsPerPixel == 16) {
      masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else {
      masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    return Status();
  }
  // Headers of 52 bytes or more hold the masks at offset 40. Shorter Windows headers are followed
  // by 3 masks, or 4 with BI_ALPHABITFIELDS.
  const std::uint8_t* at = data + kBmpFileHeaderSize + 40;
  if (info.size < 52) {
    const std::size_t count = info.compression == kBiAlphaBitFields ? 4 : 3;
    // The info header fits, so this difference does not wrap.
    if (size - kBmpFileHeaderSize - info.size < 4 * count) {
      return Status(StatusCode::kTruncated, "the bit-field masks are cut short");
    }
    at = data + kBmpFileHeaderSize + info.size;
    masks.alpha = count == 4 ? LoadU32(at + 12) : 0;
  } else {
    // A 52-byte header ends before the alpha mask; from 56 bytes on, the header holds it.
    masks.alpha = info.size >= 56 ? LoadU32(at + 12) : 0;
  }
  masks.red = LoadU32(at);
  masks.green = LoadU32(at + 4);
  masks.blue = LoadU32(at + 8);
  return CheckMasks(masks);
}

}  // namespace

Status ParseBmpLayout(const std::uint8_t* data, std::size_t size, BmpLayout& layout) {
  // The reset gives every field that the steps below do not set its default value.
  layout = BmpLayout();
  InfoFields info;
  if (Status read = ReadInfoFields(data, size, info); !read) return read;
  if (Status dimensions = CheckDimensions(info, layout); !dimensions) return dimensions;
  if (Status pixels = ChoosePixels(info, layout); !pixels) return pixels;
  // The pixel offset lies at byte 10, within the bytes ReadInfoFields has checked. It must be read
  // before LocateColorTable, which limits OS/2 1.x tables by it.
  layout.pixelOffset = LoadU32(data + 10);
  // An offset equal to size passes this check.
  if (layout.pixelOffset > size) {
    return Status(StatusCode::kTruncated, "the pixel array starts past the end of the file");
  }
  switch (layout.pixels) {
    case BmpPixels::kIndexed:
    case BmpPixels::kRle8:
    case BmpPixels::kRle4:
      return LocateColorTable(info, size, layout);
    case BmpPixels::kBitFields:
      return LocateMasks(info, data, size, layout);
    // 24-bit pixels need neither a table nor masks.
    case BmpPixels::kTrueColor:
      break;
  }
  return Status();
}

}  // namespace picopak
