/*
 * Builds small in-memory test pictures, encodes them as BMP, 32-bit BMP and PNG bytes, and parses
 * BMP, sprite-header and JASC-PAL bytes back, all through ReadFile and WriteFile. A Picture keeps
 * its rows top-down and unpadded, with 24-bit samples stored as blue, green, red. The writers
 * therefore reverse the row order for BMP and reorder samples to red, green, blue for PNG through
 * ColorAt. BMP fields go through the little-endian Put and Get, and PNG fields through
 * PutBigEndian. PNG pixel rows are wrapped by StoredZlib and every chunk is sealed with Crc32.
 * AlphaAt hides whether alpha is per pixel (24-bit) or per palette entry (8-bit).
 */
#include "tests/cli/bmp_fixtures.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_runner.h"

namespace picopak::testing {

namespace {

// Appends the low `bytes` bytes of value, least significant first; with 2, only the low 16 bits
// survive, so 0x12345678 becomes 78 56.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Each char goes through uint8_t before shifting, so a byte such as 0xFF is not sign-extended into
// the upper bits; the caller keeps at+bytes inside the string.
std::uint32_t Get(const std::string& in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint32_t{static_cast<std::uint8_t>(in[at + i])} << (8 * i);
  }
  return value;
}

// Padded BMP row length: the pixel bytes rounded up to a multiple of four. For 5 pixels, 8 bits
// gives (5+3)&~3 = 8 and 24 bits gives (15+3)&~3 = 16.
int RowSize(int width, int bitsPerPixel) {
  return (width * (bitsPerPixel / 8) + 3) & ~3;
}

}  // namespace

// At 24 bits the stored blue, green, red triple is reassembled into 0x00RRGGBB; with width 12,
// pixel (1,2) reads bytes 75..77, taking red from 77. The at() calls throw std::out_of_range
// outside the picture or past the palette.
std::uint32_t Picture::ColorAt(int x, int y) const {
  if (bitsPerPixel == 8) return palette.at(pixels.at(static_cast<std::size_t>(y) * width + x));
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return (std::uint32_t{pixels.at(at + 2)} << 16) | (std::uint32_t{pixels.at(at + 1)} << 8) |
         pixels.at(at);
}

// For 8-bit pictures the pixel's palette index selects the alpha entry, so alpha needs an entry
// for every index used; for 24-bit pictures alpha is indexed like the pixels.
std::uint8_t Picture::AlphaAt(int x, int y) const {
  if (alpha.empty()) return 255;
  const std::size_t at = static_cast<std::size_t>(y) * width + x;
  return bitsPerPixel == 8 ? alpha.at(pixels.at(at)) : alpha.at(at);
}

// Both depths come from the same digit rows. At 8 bits each digit is stored as a palette index; at
// 24 bits it is expanded to that palette color's blue, green, red bytes, so both forms show
// identical colors.
Picture SpritePicture(int bitsPerPixel) {
  // Index per pixel: 3 magenta, 1 red, 2 green, 4 blue, 0 black, 7 white.
  static const char* const kRows[9] = {
      "333333333333", "311113333333", "311113322223", "311113333333", "333333343333",
      "333333333333", "303333333373", "322222222223", "333333333333",
  };
  const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00C000, kMagenta,
                                              0x0000FF, 0x404040, 0x808080, 0xFFFFFF};
  Picture picture;
  picture.width = 12;
  picture.height = 9;
  picture.bitsPerPixel = bitsPerPixel;
  for (const char* row : kRows) {
    for (int x = 0; x < picture.width; ++x) {
      const int index = row[x] - '0';
      if (bitsPerPixel == 8) {
        picture.pixels.push_back(static_cast<std::uint8_t>(index));
      } else {
        const std::uint32_t color = palette[index];
        picture.pixels.push_back(static_cast<std::uint8_t>(color & 0xFF));
        picture.pixels.push_back(static_cast<std::uint8_t>((color >> 8) & 0xFF));
        picture.pixels.push_back(static_cast<std::uint8_t>((color >> 16) & 0xFF));
      }
    }
  }
  // Only the 8-bit form keeps the palette, all eight entries. The 24-bit form leaves it empty, so
  // WriteBmpFile writes no color table for it.
  if (bitsPerPixel == 8) picture.palette = palette;
  return picture;
}

// Fills width*height*3 bytes from a linear congruential generator, keeping the top byte of each
// state, whose bits cycle far more slowly than the low ones; equal seeds give equal pictures.
Picture NoisePicture(int width, int height, std::uint32_t seed) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = 24;
  std::uint32_t state = seed;
  for (int i = 0; i < width * height * 3; ++i) {
    state = state * 1664525u + 1013904223u;
    picture.pixels.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return picture;
}

// Colors are listed as 0x00RRGGBB; the shifts 0, 8, 16 store them as blue, green, red, and alpha
// gets one value per pixel in the same order.
Picture AlphaPicture() {
  struct Pixel {
    std::uint32_t color;
    std::uint8_t alpha;
  };
  // The alpha values straddle the 128 threshold of TransparentAt: 0, 3 and 127 count as
  // transparent, and 128 counts as opaque.
  static const Pixel kPixels[3][6] = {
      {{0x000000, 0},
       {0xFF0000, 255},
       {kMagenta, 255},
       {0x0A141E, 127},
       {0x0000FF, 128},
       {0x00FF00, 255}},
      {{0xFF0000, 255},
       {0xFFFFFF, 0},
       {0x0000FF, 255},
       {kMagenta, 255},
       {0xFF00FE, 3},
       {0xFF0000, 255}},
      {{0x123456, 0},
       {0x00FF00, 255},
       {0x00FF00, 255},
       {0x0000FF, 255},
       {0xFF0000, 64},
       {kMagenta, 0}},
  };
  Picture picture;
  picture.width = 6;
  picture.height = 3;
  picture.bitsPerPixel = 24;
  for (const auto& row : kPixels) {
    for (const Pixel& pixel : row) {
      for (int shift : {0, 8, 16}) {
        picture.pixels.push_back(static_cast<std::uint8_t>((pixel.color >> shift) & 0xFF));
      }
      picture.alpha.push_back(pixel.alpha);
    }
  }
  return picture;
}

// Alpha is per palette entry, and entries 0 (alpha 0) and 5 (alpha 100) are below 128. So pixels
// (0,0) and (2,1), with index 0, and (0,1), with index 5, read as transparent.
Picture TransparentIndexPicture() {
  Picture picture;
  picture.width = 5;
  picture.height = 2;
  picture.bitsPerPixel = 8;
  picture.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, kMagenta, 0x808080};
  picture.alpha = {0, 255, 255, 255, 255, 100};
  picture.pixels = {0, 1, 2, 3, 4, 5, 1, 0, 4, 2};
  return picture;
}

namespace {

// The reflected CRC-32 used by PNG, computed bitwise from `from` to the end. 0u - (crc & 1) is all
// ones only when the low bit is set, so the polynomial is XORed in just then.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// The length counts only the data, while the CRC covers type and data; start is taken after the
// length, so Crc32 begins at the type. type must be four characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  PutBigEndian(out, Crc32(out, start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& data) {
  // 0x78 selects deflate with a 32 KiB window; 0x7801 is a multiple of 31, as the zlib header
  // check requires, and it asks for no preset dictionary.
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // A do-while, so empty data still yields one final stored block of length 0. Blocks hold at most
  // 65535 bytes: 70000 bytes become 65535 plus a final 4465.
  do {
    const std::size_t size = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + size == data.size();
    // Bit 0 marks the last block and type bits 00 mean stored. The stream is byte-aligned, so LEN
    // and its ones' complement NLEN follow at once, little-endian.
    out.push_back(last ? 1 : 0);
    Put(out, static_cast<std::uint32_t>(size), 2);
    Put(out, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
    out.append(data, at, size);
    at += size;
  } while (at < data.size());
  // Adler-32 of the uncompressed data modulo 65521, appended big-endian with b in the high half,
  // as zlib's trailer.
  std::uint32_t a = 1, b = 0;
  for (char c : data) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, (b << 16) | a);
  return out;
}

}  // namespace

// Color type 3 is used for 8-bit pictures, 6 (RGBA) for 24-bit pictures with alpha, and 2 (RGB)
// otherwise, always at 8 bits per sample. Each row is a filter byte of 0 plus raw samples, so a 6
// x 3 RGBA picture yields 3 rows of 25 bytes.
void WritePngFile(const std::filesystem::path& path, const Picture& picture) {
  const bool indexed = picture.bitsPerPixel == 8;
  const bool withAlpha = !picture.alpha.empty();
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(picture.width));
  PutBigEndian(header, static_cast<std::uint32_t>(picture.height));
  header.push_back(8);                                  // bit depth
  header.push_back(indexed ? 3 : (withAlpha ? 6 : 2));  // color type
  header.append(3, '\0');                               // deflate, filter 0, no interlace
  std::string rows;
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      if (indexed) {
        rows.push_back(
            static_cast<char>(picture.pixels.at(static_cast<std::size_t>(y) * picture.width + x)));
        continue;
      }
      const std::uint32_t color = picture.ColorAt(x, y);
      // PNG wants red first, so samples come from ColorAt rather than from the blue-first pixel
      // bytes.
      for (int shift : {16, 8, 0}) rows.push_back(static_cast<char>((color >> shift) & 0xFF));
      if (withAlpha) rows.push_back(static_cast<char>(picture.AlphaAt(x, y)));
    }
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  PutChunk(out, "IHDR", header);
  // PLTE precedes tRNS and both precede IDAT, as PNG requires. tRNS holds one alpha per palette
  // entry, while 24-bit pictures carry alpha in their RGBA samples.
  if (indexed) {
    std::string entries;
    for (std::uint32_t color : picture.palette) {
      for (int shift : {16, 8, 0}) entries.push_back(static_cast<char>((color >> shift) & 0xFF));
    }
    PutChunk(out, "PLTE", entries);
    if (withAlpha) {
      PutChunk(out, "tRNS", std::string(picture.alpha.begin(), picture.alpha.end()));
    }
  }
  PutChunk(out, "IDAT", StoredZlib(rows));
  PutChunk(out, "IEND", "");
  WriteFile(path, out);
}

// The pixel data starts at 54, after the 14-byte file header and the 40-byte info header; 2835
// pixels per metre is about 72 dpi. At four bytes per pixel, rows need no padding.
void WriteBmp32File(const std::filesystem::path& path, const Picture& picture) {
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(picture.width * picture.height * 4);
  std::string out = "BM";
  Put(out, 54 + pixelBytes, 4);
  Put(out, 0, 4);
  Put(out, 54, 4);
  Put(out, 40, 4);
  Put(out, static_cast<std::uint32_t>(picture.width), 4);
  Put(out, static_cast<std::uint32_t>(picture.height), 4);
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, 0, 4);  // BI_RGB
  Put(out, pixelBytes, 4);
  Put(out, 2835, 4);
  Put(out, 2835, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  // Rows are written bottom-up. Each pixel, written little-endian as 0xAARRGGBB, lands as blue,
  // green, red, alpha; AlphaAt gives 255 when there is no alpha.
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      Put(out, picture.ColorAt(x, y) | (std::uint32_t{picture.AlphaAt(x, y)} << 24), 4);
    }
  }
  WriteFile(path, out);
}

// The color table takes 4 bytes per palette entry before the pixels. The offset is therefore 86
// for the 8-bit sprite (54 + 32) and 54 for 24-bit pictures, whose palette is empty.
void WriteBmpFile(const std::filesystem::path& path, const Picture& picture) {
  const int rowSize = RowSize(picture.width, picture.bitsPerPixel);
  const std::uint32_t tableSize = static_cast<std::uint32_t>(picture.palette.size() * 4);
  const std::uint32_t offset = 54 + tableSize;
  std::string bytes = "BM";
  Put(bytes, offset + rowSize * picture.height, 4);
  Put(bytes, 0, 4);
  Put(bytes, offset, 4);
  Put(bytes, 40, 4);
  Put(bytes, picture.width, 4);
  Put(bytes, picture.height, 4);
  Put(bytes, 1, 2);
  Put(bytes, picture.bitsPerPixel, 2);
  Put(bytes, 0, 4);  // compression
  Put(bytes, rowSize * picture.height, 4);
  Put(bytes, 2835, 4);
  Put(bytes, 2835, 4);
  Put(bytes, static_cast<std::uint32_t>(picture.palette.size()), 4);
  Put(bytes, 0, 4);
  // Each 0x00RRGGBB entry written little-endian becomes blue, green, red, 0, the BMP table order.
  for (std::uint32_t entry : picture.palette) Put(bytes, entry, 4);
  const int rowBytes = picture.width * (picture.bitsPerPixel / 8);
  // Rows are copied from the last picture row, since the file is bottom-up. Each row is padded
  // with zeros to rowSize; a 5-pixel 8-bit row gets 3.
  for (int y = picture.height - 1; y >= 0; --y) {
    const auto* row = picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    bytes.append(reinterpret_cast<const char*>(row), rowBytes);
    bytes.append(rowSize - rowBytes, '\0');
  }
  WriteFile(path, bytes);
}

// Pixel data begins at 1078, after the 54 header bytes and a 1024-byte gray table. The row size is
// computed in 64 bits, so a width near 2^32 does not wrap.
void WriteSparseRowBmp(const std::filesystem::path& path, std::uint32_t width) {
  const std::uint64_t rowSize = (std::uint64_t{width} + 3) & ~std::uint64_t{3};
  constexpr std::uint32_t kOffset = 14 + 40 + 1024;
  std::string bytes = "BM";
  Put(bytes, 0, 4);  // the file size may not fit the field; readers ignore it
  Put(bytes, 0, 4);
  Put(bytes, kOffset, 4);
  Put(bytes, 40, 4);
  Put(bytes, width, 4);
  Put(bytes, 1, 4);
  Put(bytes, 1, 2);
  Put(bytes, 8, 2);
  for (int field = 0; field < 4; ++field) Put(bytes, 0, 4);
  Put(bytes, 256, 4);
  Put(bytes, 0, 4);
  for (std::uint32_t i = 0; i < 256; ++i) Put(bytes, i * 0x010101u, 4);
  WriteFile(path, bytes);
  // Extending the file past the table makes the single pixel row; the added bytes read as zero.
  std::filesystem::resize_file(path, kOffset + rowSize);
}

// Rejects any info header other than 40 bytes, any compression (field at 30), depths other than 8
// and 24, and a non-positive width or height, so a top-down file's negative height fails. A
// colors-used count of 0 means 256, and the table must end by the pixel offset.
bool ReadBmpFile(const std::filesystem::path& path, Picture& picture) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || Get(bytes, 14, 4) != 40) {
    return false;
  }
  picture = Picture{};
  picture.width = static_cast<int>(Get(bytes, 18, 4));
  picture.height = static_cast<int>(Get(bytes, 22, 4));
  picture.bitsPerPixel = static_cast<int>(Get(bytes, 28, 2));
  const std::uint32_t offset = Get(bytes, 10, 4);
  if (picture.width <= 0 || picture.height <= 0 || Get(bytes, 30, 4) != 0) return false;
  if (picture.bitsPerPixel != 8 && picture.bitsPerPixel != 24) return false;
  if (picture.bitsPerPixel == 8) {
    const std::uint32_t used = Get(bytes, 46, 4);
    const std::uint32_t entries = used == 0 ? 256 : used;
    if (54 + entries * 4 > offset) return false;
    for (std::uint32_t i = 0; i < entries; ++i)
      picture.palette.push_back(Get(bytes, 54 + 4 * i, 4));
  }
  const int rowSize = RowSize(picture.width, picture.bitsPerPixel);
  const int rowBytes = picture.width * (picture.bitsPerPixel / 8);
  // Every padded row must lie inside the file before any copy; rows are then copied from the
  // bottom up into top-down order, without their padding.
  if (bytes.size() < offset + static_cast<std::size_t>(rowSize) * picture.height) return false;
  picture.pixels.resize(static_cast<std::size_t>(rowBytes) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const std::size_t from = offset + static_cast<std::size_t>(picture.height - 1 - y) * rowSize;
    std::copy(bytes.begin() + from, bytes.begin() + from + rowBytes,
              picture.pixels.begin() + static_cast<std::size_t>(y) * rowBytes);
  }
  return true;
}

// The fields are little-endian 32-bit words at bytes 16 through 35; the first 16 bytes are not
// examined.
bool ReadSpriteHeader(const std::filesystem::path& path, SpriteHeader& header) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 36) return false;
  header.width = Get(bytes, 16, 4);
  header.height = Get(bytes, 20, 4);
  header.bitsPerPixel = Get(bytes, 24, 4);
  header.colorKey = Get(bytes, 28, 4);
  header.dataSize = Get(bytes, 32, 4);
  return true;
}

// Each entry becomes a decimal "R G B" line after the magic, version and count lines, all ending
// in CRLF.
void WritePalFile(const std::filesystem::path& path, const std::vector<std::uint32_t>& entries) {
  std::ostringstream text;
  text << "JASC-PAL\r\n0100\r\n" << entries.size() << "\r\n";
  for (std::uint32_t e : entries) {
    text << ((e >> 16) & 0xFF) << ' ' << ((e >> 8) & 0xFF) << ' ' << (e & 0xFF) << "\r\n";
  }
  WriteFile(path, text.str());
}

// Stream extraction lets any whitespace, CRLF or LF, separate words. Exactly count triples are
// read and any later text is ignored; entries is cleared only after the header passes.
bool ReadPalFile(const std::filesystem::path& path, std::vector<std::uint32_t>& entries) {
  std::istringstream text(ReadFile(path));
  std::string magic, version;
  int count = 0;
  if (!(text >> magic >> version >> count) || magic != "JASC-PAL" || version != "0100") {
    return false;
  }
  entries.clear();
  for (int i = 0; i < count; ++i) {
    int r = 0, g = 0, b = 0;
    if (!(text >> r >> g >> b)) return false;
    entries.push_back((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b));
  }
  return true;
}

}  // namespace picopak::testing
