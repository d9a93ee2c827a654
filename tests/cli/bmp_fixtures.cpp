#include "tests/cli/bmp_fixtures.h"

#include <fstream>
#include <sstream>

#include "tests/cli/cli_runner.h"

namespace picopak::testing {

namespace {

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t Get(const std::string& in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint32_t{static_cast<std::uint8_t>(in[at + i])} << (8 * i);
  }
  return value;
}

int RowSize(int width, int bitsPerPixel) {
  return (width * (bitsPerPixel / 8) + 3) & ~3;
}

}  // namespace

std::uint32_t Picture::ColorAt(int x, int y) const {
  if (bitsPerPixel == 8) return palette.at(pixels.at(static_cast<std::size_t>(y) * width + x));
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return (std::uint32_t{pixels.at(at + 2)} << 16) | (std::uint32_t{pixels.at(at + 1)} << 8) |
         pixels.at(at);
}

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
  if (bitsPerPixel == 8) picture.palette = palette;
  return picture;
}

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
  for (std::uint32_t entry : picture.palette) Put(bytes, entry, 4);
  const int rowBytes = picture.width * (picture.bitsPerPixel / 8);
  for (int y = picture.height - 1; y >= 0; --y) {
    const auto* row = picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    bytes.append(reinterpret_cast<const char*>(row), rowBytes);
    bytes.append(rowSize - rowBytes, '\0');
  }
  WriteFile(path, bytes);
}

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
  std::filesystem::resize_file(path, kOffset + rowSize);
}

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
  if (bytes.size() < offset + static_cast<std::size_t>(rowSize) * picture.height) return false;
  picture.pixels.resize(static_cast<std::size_t>(rowBytes) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const std::size_t from = offset + static_cast<std::size_t>(picture.height - 1 - y) * rowSize;
    std::copy(bytes.begin() + from, bytes.begin() + from + rowBytes,
              picture.pixels.begin() + static_cast<std::size_t>(y) * rowBytes);
  }
  return true;
}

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

void WritePalFile(const std::filesystem::path& path, const std::vector<std::uint32_t>& entries) {
  std::ostringstream text;
  text << "JASC-PAL\r\n0100\r\n" << entries.size() << "\r\n";
  for (std::uint32_t e : entries) {
    text << ((e >> 16) & 0xFF) << ' ' << ((e >> 8) & 0xFF) << ' ' << (e & 0xFF) << "\r\n";
  }
  WriteFile(path, text.str());
}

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
