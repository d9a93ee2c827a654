// Small test pictures, writers of the picture files picopak reads (BMP of 8, 24 and 32 bits,
// PNG with alpha or a transparent palette index), and plain readers of what picopak writes
// (BMP, sprite headers, palette files), written independently of the code under test.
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
  // Opacity, 0 (clear) to 255 (opaque): per pixel for 24-bit pictures, per palette entry for
  // 8-bit ones; empty when every pixel is opaque.
  std::vector<std::uint8_t> alpha;

  // Color of the pixel at (x, y) as 0x00RRGGBB (through the palette for 8-bit pictures).
  std::uint32_t ColorAt(int x, int y) const;
  // Opacity of the pixel at (x, y).
  std::uint8_t AlphaAt(int x, int y) const;
  // Whether a reader takes the pixel at (x, y) as transparent: alpha below half.
  bool TransparentAt(int x, int y) const { return AlphaAt(x, y) < 128; }
};

inline constexpr std::uint32_t kMagenta = 0xFF00FF;

// A 12 x 9 sprite drawn on a magenta background: a red box, a green bar, a blue dot, a black
// and a white pixel. The 8-bit form keeps magenta at palette index 3 (of 8 entries).
Picture SpritePicture(int bitsPerPixel);
// A 24-bit picture of pseudo-random colors.
Picture NoisePicture(int width, int height, std::uint32_t seed);

// A 6 x 3 24-bit picture with alpha: opaque red, green, blue and magenta pixels, transparent
// pixels of several colors (alpha 0, and 127 just below half), and an opaque pixel of alpha 128.
Picture AlphaPicture();
// A 5 x 2 8-bit picture whose palette has two transparent entries (alpha 0 and 100) among
// black, red, green, blue and magenta.
Picture TransparentIndexPicture();

// Writes a PNG file of the picture: 8-bit pictures as palette pictures (a tRNS chunk with the
// entries' alpha when there is alpha), 24-bit ones as RGB, or RGBA when there is alpha.
void WritePngFile(const std::filesystem::path& path, const Picture& picture);
// Writes a 24-bit picture as a bottom-up 32-bit BMP file (BI_RGB, 40-byte info header) whose
// fourth byte of each pixel is its alpha (255 without alpha).
void WriteBmp32File(const std::filesystem::path& path, const Picture& picture);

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
