/*
 * Builds a BMP file for each kind in AllBmpKinds together with the picture a reader must produce
 * from it. MakeKindPicture first makes the picture. An indexed kind gets a palette from TableColor
 * and indexes from IndexAt. A direct kind gets raw pixel values under its effective masks, plus
 * the 8-bit colors and transparency they stand for. It then writes the headers and the color
 * table, patches in the pixel offset, appends the stored rows (packed, plain or RLE) and patches
 * the file size last.
 */
#include "bmp_kind_fixtures.h"

#include <cmath>

namespace picopak::testing_support {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of `v`, little-endian.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Appends `v` as four little-endian bytes. Patch32 below overwrites four bytes that must already
// exist at `at`.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Patch32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Kinds of 1, 2, 4 or 8 bits use a color table; 16, 24 and 32 bits are direct color.
bool IsIndexed(const BmpKind& kind) {
  return kind.bitsPerPixel <= 8;
}
bool HasFileMasks(const BmpKind& kind) {
  return kind.compression == kBiBitFields || kind.compression == kBiAlphaBitFields;
}

// The masks that hold for the pixels: the file's, or BI_RGB's fixed ones.
void EffectiveMasks(const BmpKind& kind, std::uint32_t (&masks)[4]) {
  // File masks are taken as given. Otherwise 16 bits use the fixed 5-5-5 layout with no alpha, and
  // 24 or 32 bits use 8-8-8 but keep the kind's own alpha mask. That is how the BI_RGB rgba32
  // kinds get an alpha channel.
  if (HasFileMasks(kind)) {
    for (int i = 0; i < 4; ++i) masks[i] = kind.masks[i];
  } else if (kind.bitsPerPixel == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
    masks[3] = 0;
  } else {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
    masks[3] = kind.masks[3];
  }
}

std::uint32_t TableColor(int i) {
  // Deterministic 0xRRGGBB entries, each channel taken mod 256; the reserved top byte is always 0.
  return ((i * 97u + 13) & 0xFF) << 16 | ((i * 53u + 200) & 0xFF) << 8 | ((i * 31u + 7) & 0xFF);
}

// Headers: file header, info header of the kind's size, masks after a 40-byte header.
Bytes Headers(const BmpKind& kind, int width, int height) {
  // The file size and the pixel offset are written as 0 here; MakeKindPicture patches both once
  // the final layout is known.
  Bytes b = {'B', 'M'};
  Put32(b, 0);  // file size, patched at the end
  Put32(b, 0);
  Put32(b, 0);  // pixel-array offset, patched later
  Put32(b, kind.infoSize);
  const std::int32_t storedHeight = kind.topDown ? -height : height;
  // The 12-byte header has 16-bit width and height fields and no sign, so `topDown` plays no part.
  // It also has no compression or mask fields, so it returns here.
  if (kind.infoSize == 12) {
    Put16(b, static_cast<std::uint32_t>(width));
    Put16(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, kind.bitsPerPixel);
    return b;
  }
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(storedHeight));
  Put16(b, 1);
  Put16(b, kind.bitsPerPixel);
  // A 16-byte header stops after planes and bits. Larger ones go on with compression, image size,
  // two resolutions, colors used and important colors, which fills a 40-byte header.
  if (kind.infoSize > 16) {
    Put32(b, kind.compression);
    for (int i = 0; i < 3; ++i) Put32(b, 0);  // image size, resolutions
    Put32(b, kind.colorsUsed);
    Put32(b, 0);  // important colors
  }
  // Headers of 52 bytes and up hold the masks inside themselves: 52 holds three, 56 and up hold
  // four. The 64-byte header is excluded, as its extra fields are not masks.
  if (kind.infoSize >= 52 && kind.infoSize != 64) {
    for (int i = 0; i < (kind.infoSize >= 56 ? 4 : 3); ++i) Put32(b, kind.masks[i]);
  }
  // Zero-fills whatever fields remain up to the declared header size, for example the rest of a
  // 108- or 124-byte header after its masks.
  b.resize(14 + kind.infoSize, 0);
  // With a 40-byte header, bit-field masks follow the header as separate fields: three for
  // BI_BITFIELDS, four for BI_ALPHABITFIELDS.
  if (kind.infoSize == 40 && HasFileMasks(kind)) {
    for (int i = 0; i < (kind.compression == kBiAlphaBitFields ? 4 : 3); ++i) {
      Put32(b, kind.masks[i]);
    }
  }
  return b;
}

// Index of pixel (x, y): runs of three, so that RLE has runs to make.
std::uint8_t IndexAt(int x, int y, int entries) {
  // With 4 entries, row 0 gives 0,0,0,1,1,1,… For row 1, x=0,1,2 give 2,3,2: the (x%2)*(y%2) term
  // breaks runs on odd rows, so both runs and literals are needed there.
  return static_cast<std::uint8_t>((x / 3 + 2 * y + (x % 2) * (y % 2)) % entries);
}

// A raw channel value of n bits, mixing x, y and the channel; 0 and the maximum occur.
std::uint32_t RawChannel(int x, int y, int channel, std::uint64_t max) {
  // `% (max + 1)` keeps the value within the channel's range. Every fifth x (shifted by channel)
  // forces the maximum and every fourth y forces 0, so both extremes appear.
  const std::uint64_t mixed = (x * 2654435761ull + y * 40503ull + channel * 9176ull) >> 3;
  if ((x + channel) % 5 == 0) return static_cast<std::uint32_t>(max);
  if ((y + channel) % 4 == 0) return 0;
  return static_cast<std::uint32_t>(mixed % (max + 1));
}

// Alpha values just below and just at half the range, so that the threshold shows.
std::uint32_t RawAlpha(int x, int y, std::uint64_t max) {
  // For 8-bit alpha the pixels cycle through 127, 128 and 255: just transparent, just opaque,
  // full. For a 1-bit alpha, half is 1 and the values are 0, 1, 1.
  const std::uint64_t half = (max + 1) / 2;
  return static_cast<std::uint32_t>((x + y) % 3 == 0 ? half - 1 : ((x + y) % 3 == 1 ? half : max));
}

void AppendRleRow(const BmpKind& kind, const std::uint8_t* row, int width, bool literal,
                  Bytes& out) {
  // RLE4 packs two indexes per byte, the first pixel in the high nibble.
  const bool nibbles = kind.compression == kBiRle4;
  // Absolute mode only starts at 3 pixels, because escape bytes 0, 1 and 2 mean end of line, end
  // of bitmap and delta. Its count is in pixels, not bytes.
  if (literal && width >= 3) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(width));
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      if (!nibbles) {
        out.push_back(row[x]);
      } else if (x % 2 == 0) {
        out.push_back(static_cast<std::uint8_t>(row[x] << 4));
      } else {
        out.back() |= row[x];
      }
    }
    // Literal data is padded to an even number of bytes, as the RLE format requires.
    if ((out.size() - start) % 2 != 0) out.push_back(0);
  } else {
    // Encoded mode writes runs of up to 255 equal indexes. For RLE4, row[x]*17 puts the index in
    // both nibbles (3 becomes 0x33), so the alternating nibbles give the same index.
    for (int x = 0; x < width;) {
      int end = x;
      while (end < width && row[end] == row[x] && end - x < 255) ++end;
      out.push_back(static_cast<std::uint8_t>(end - x));
      out.push_back(nibbles ? static_cast<std::uint8_t>(row[x] * 17) : row[x]);
      x = end;
    }
  }
  // Every row, the last one included, ends with an end-of-line record; the end-of-bitmap record
  // comes after all rows.
  out.push_back(0);
  out.push_back(0);  // end of line
}

void StoredPixels(const BmpKind& kind, const KindPicture& picture, const std::uint32_t* raw,
                  Bytes& out) {
  const int width = picture.width;
  const int height = picture.height;
  for (int stored = 0; stored < height; ++stored) {
    // A bottom-up file stores the picture's last row first.
    const int y = kind.topDown ? stored : height - 1 - stored;
    if (kind.compression == kBiRle8 || kind.compression == kBiRle4) {
      // Odd stored rows are written as literals and even ones as runs, so both record kinds are
      // exercised in each file.
      AppendRleRow(kind, &picture.indexes[static_cast<std::size_t>(y) * width], width,
                   stored % 2 == 1, out);
      continue;
    }
    const std::size_t rowStart = out.size();
    if (IsIndexed(kind)) {
      const int bits = kind.bitsPerPixel;
      std::uint32_t acc = 0;
      int held = 0;
      for (int x = 0; x < width; ++x) {
        // Indexes are packed first-pixel-highest: at 4 bits, indexes 1 then 2 make 0x12. Since the
        // bit count divides 8, `held` reaches exactly 8 before each push.
        acc = (acc << bits) | picture.indexes[static_cast<std::size_t>(y) * width + x];
        held += bits;
        if (held == 8) {
          out.push_back(static_cast<std::uint8_t>(acc));
          acc = 0;
          held = 0;
        }
      }
      // Leftover pixels are moved to the high bits, leaving the low bits zero.
      if (held > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
    } else {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t value = raw[static_cast<std::size_t>(y) * width + x];
        // Direct pixels are stored little-endian in bitsPerPixel/8 bytes. The 24-bit value
        // r<<16|g<<8|b therefore comes out as B, G, R.
        for (int i = 0; i < kind.bitsPerPixel / 8; ++i) {
          out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
      }
    }
    while ((out.size() - rowStart) % 4 != 0) out.push_back(0xA5);  // filler
  }
  if (kind.compression == kBiRle8 || kind.compression == kBiRle4) {
    out.push_back(0);
    out.push_back(1);  // end of bitmap
  }
}

// The direct-color picture: raw pixel values and the colors they stand for.
void DirectPicture(const BmpKind& kind, KindPicture& picture, std::vector<std::uint32_t>& raw) {
  std::uint32_t masks[4];
  EffectiveMasks(kind, masks);
  bool anyTransparent = false;
  bool anyAlpha = false;  // a picture whose alpha is 0 everywhere does not use it
  picture.transparent.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      std::uint32_t value = 0;
      std::uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        // 24-bit pixels have fixed 8-bit channels, so the raw value is already the expected color.
        if (kind.bitsPerPixel == 24) {
          const std::uint32_t v = RawChannel(x, y, c, 255);
          rgb[c] = static_cast<std::uint8_t>(v);
          value |= v << (8 * (2 - c));
          continue;
        }
        // The channel's bit count comes from the mask's popcount, and the value is shifted to the
        // mask's lowest bit. For mask 0x7C00, max is 31 and the shift is 10; the expected 8-bit
        // color is ScaleChannel of the raw value.
        const std::uint64_t max = (std::uint64_t{1} << __builtin_popcount(masks[c])) - 1;
        const std::uint32_t v = RawChannel(x, y, c, max);
        rgb[c] = ScaleChannel(v, max);
        value |= v << __builtin_ctz(masks[c]);
      }
      if (masks[3] != 0) {
        const std::uint64_t max = (std::uint64_t{1} << __builtin_popcount(masks[3])) - 1;
        const std::uint32_t a = RawAlpha(x, y, max);
        value |= a << __builtin_ctz(masks[3]);
        // A pixel is transparent when its alpha is below half the range; at 8 bits that means
        // below 128.
        const bool transparent = a < (max + 1) / 2;
        picture.transparent[static_cast<std::size_t>(y) * picture.width + x] = transparent;
        anyTransparent |= transparent;
        anyAlpha |= a != 0;
      }
      raw.push_back(value);
      picture.colors.push_back(std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
    }
  }
  // If no pixel is transparent, or every alpha is 0, the expected picture has no transparency at
  // all, which is how the reader treats an unused alpha.
  if (!anyTransparent || !anyAlpha) picture.transparent.clear();
}

void IndexedPicture(const BmpKind& kind, KindPicture& picture) {
  // colorsUsed 0 means 2^bits entries (16 for the 4-bit kinds). The colors_used_5 kind gets 5
  // entries, and IndexAt keeps every index below 5.
  const int entries =
      kind.colorsUsed != 0 ? static_cast<int>(kind.colorsUsed) : 1 << kind.bitsPerPixel;
  for (int i = 0; i < entries; ++i) picture.palette.push_back(TableColor(i));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t index = IndexAt(x, y, entries);
      picture.indexes.push_back(index);
      picture.colors.push_back(picture.palette[index]);
    }
  }
}

}  // namespace

std::uint8_t ScaleChannel(std::uint64_t v, std::uint64_t max) {
  // lround rounds halves away from zero. For example v=1, max=31 gives 8.23, which rounds to 8.
  return static_cast<std::uint8_t>(
      std::lround(static_cast<double>(v) * 255.0 / static_cast<double>(max)));
}

std::vector<BmpKind> AllBmpKinds() {
  // Kinds are listed in field order: name, header size, bits, compression, masks, topDown,
  // colorsUsed. Omitted fields take the defaults of BmpKind.
  std::vector<BmpKind> kinds;
  auto add = [&kinds](BmpKind kind) { kinds.push_back(kind); };
  for (std::uint16_t bits : {1, 2, 4, 8}) {
    add({"indexed" + std::to_string(bits), 40, bits});
  }
  add({"indexed8_12_os2v1", 12, 8});
  add({"indexed4_12_os2v1", 12, 4});
  add({"indexed1_12_os2v1", 12, 1});
  add({"indexed8_16_os2v2", 16, 8});
  add({"indexed4_64_os2v2", 64, 4});
  add({"indexed8_v4_108", 108, 8});
  add({"indexed8_colors_used_5", 40, 8, kBiRgb, {}, false, 5});
  add({"indexed4_top_down", 40, 4, kBiRgb, {}, true});
  add({"rle8", 40, 8, kBiRle8});
  add({"rle8_top_down", 40, 8, kBiRle8, {}, true});
  add({"rle4", 40, 4, kBiRle4});
  add({"rle8_os2v2_64", 64, 8, kBiRle8});
  add({"rgb24", 40, 24});
  add({"rgb24_12_os2v1", 12, 24});
  add({"rgb24_top_down", 40, 24, kBiRgb, {}, true});
  add({"rgb16_555", 40, 16});
  add({"rgb16_565_bitfields", 40, 16, kBiBitFields, {0xF800, 0x07E0, 0x001F, 0}});
  add({"rgba16_4444_alphabitfields", 40, 16, kBiAlphaBitFields, {0x0F00, 0x00F0, 0x000F, 0xF000}});
  add({"rgba16_5551_v5", 124, 16, kBiBitFields, {0x7C00, 0x03E0, 0x001F, 0x8000}});
  // Masks whose channel widths are not whole bytes, or that are wider than 8 bits, test the
  // general bit-field scaling rather than byte copies.
  add({"rgb16_231_52", 52, 16, kBiBitFields, {0x0030, 0x000E, 0x0001, 0}});
  add({"rgb32", 40, 32});
  add({"rgba32", 40, 32, kBiRgb, {0, 0, 0, 0xFF000000}});
  add({"rgba32_top_down", 40, 32, kBiRgb, {0, 0, 0, 0xFF000000}, true});
  add({"rgb32_bitfields_xbgr", 40, 32, kBiBitFields, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}});
  add({"rgb32_bitfields_bgra_layout", 40, 32, kBiBitFields, {0xFF0000, 0xFF00, 0xFF, 0}});
  add({"rgba32_1010102_v4",
       108,
       32,
       kBiBitFields,
       {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}});
  add({"rgb32_7187_56", 56, 32, kBiBitFields, {0xFE000000, 0x01FFFFC0, 0x0000003F, 0}});
  add({"rgba32_alphabitfields",
       40,
       32,
       kBiAlphaBitFields,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}});
  return kinds;
}

KindPicture MakeKindPicture(const BmpKind& kind, int width, int height) {
  KindPicture picture;
  picture.width = width;
  picture.height = height;
  picture.indexed = IsIndexed(kind);
  std::vector<std::uint32_t> raw;
  if (picture.indexed) {
    IndexedPicture(kind, picture);
  } else {
    DirectPicture(kind, picture, raw);
  }
  Bytes file = Headers(kind, width, height);
  // The table is copied before padding: the file must hold only the real entries, while the
  // expected palette is padded to 256 zero entries as the reader gives it.
  const std::vector<std::uint32_t> table = picture.palette;
  if (picture.indexed) picture.palette.resize(256, 0);  // the reader pads to 256 entries
  for (std::uint32_t color : table) {
    // 12-byte headers use 3-byte entries and the others use 4-byte ones; both are little-endian,
    // so 0xRRGGBB is written as B, G, R (and then a zero byte).
    if (kind.infoSize == 12) {
      file.push_back(static_cast<std::uint8_t>(color));
      file.push_back(static_cast<std::uint8_t>(color >> 8));
      file.push_back(static_cast<std::uint8_t>(color >> 16));
    } else {
      Put32(file, color);
    }
  }
  // The pixel array starts right after the headers, any masks and the table, so the offset is the
  // size written so far.
  Patch32(file, 10, static_cast<std::uint32_t>(file.size()));
  StoredPixels(kind, picture, raw.data(), file);
  // The file size is patched only after the pixels, the RLE end-of-bitmap record included, have
  // been appended.
  Patch32(file, 2, static_cast<std::uint32_t>(file.size()));
  picture.file = std::move(file);
  return picture;
}

}  // namespace picopak::testing_support
