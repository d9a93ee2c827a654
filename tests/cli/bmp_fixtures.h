// Small test pictures, and plain readers of what picopak writes (BMP, sprite headers, palette
// files), written independently of the code under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace picopak::testing {

struct Picture {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;                // 8 or 24
  std::vector<std::uint8_t> pixels;    // rows top-down, unpadded; 24-bit as blue, green, red
  std::vector<std::uint32_t> palette;  // 8-bit only: 0x00RRGGBB

  // Color of the pixel at (x, y) as 0x00RRGGBB (through the palette for 8-bit pictures).
  std::uint32_t ColorAt(int x, int y) const;
};

inline constexpr std::uint32_t kMagenta = 0xFF00FF;

// A 12 x 9 sprite drawn on a magenta background: a red box, a green bar, a blue dot, a black
// and a white pixel. The 8-bit form keeps magenta at palette index 3 (of 8 entries).
Picture SpritePicture(int bitsPerPixel);
// A 24-bit picture of pseudo-random colors.
Picture NoisePicture(int width, int height, std::uint32_t seed);

// Writes a bottom-up BMP file with a 40-byte info header; 8-bit files carry exactly the
// picture's palette entries ("colors used" set to their number).
void WriteBmpFile(const std::filesystem::path& path, const Picture& picture);
// Reads an uncompressed 8- or 24-bit bottom-up BMP file with a 40-byte info header; false
// when the file is not one.
bool ReadBmpFile(const std::filesystem::path& path, Picture& picture);

// Writes an 8-bit gray-scale BMP file of `width` x 1 pixels whose pixel array is a hole in a
// sparse file: it reads as zeros and takes no room on disk.
void WriteSparseRowBmp(const std::filesystem::path& path, std::uint32_t width);

struct SpriteHeader {
  std::uint32_t width = 0, height = 0, bitsPerPixel = 0, colorKey = 0, dataSize = 0;
};
// Reads the 36-byte header of a sprite file; false when the file is shorter.
bool ReadSpriteHeader(const std::filesystem::path& path, SpriteHeader& header);

// Writes a JASC-PAL file with the given entries (0x00RRGGBB).
void WritePalFile(const std::filesystem::path& path, const std::vector<std::uint32_t>& entries);
// Reads the entries of a JASC-PAL file; false when it is not one.
bool ReadPalFile(const std::filesystem::path& path, std::vector<std::uint32_t>& entries);

}  // namespace picopak::testing
