// A program outside the picopak tree, built as C++17 against the library three ways (the
// installed CMake package, pkg-config, and the source tree as a subproject). It encodes a
// small picture with a transparent color, writes it as a sprite file, reads the file back,
// decodes it, and draws it onto a 32-bit surface; it exits with 0 when the decoded picture
// equals the original and the drawing left the background where the picture was transparent.
#include <cstdio>
#include <cstring>
#include <memory>

#include "picopak/picopak.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("picopak %s\n", picopak::kVersion);
  auto image = picopak::NewPackedImage(5, 3, 24);
  if (!image) return 3;
  for (int i = 0; i < 5 * 3 * 3; ++i) image->pixels[i] = static_cast<unsigned char>(i * 17);
  // The middle pixel of the middle row takes the key color (blue 1, green 2, red 3).
  const std::uint8_t key[3] = {1, 2, 3};
  std::memcpy(image->pixels.get() + (5 + 2) * 3, key, 3);
  picopak::EncodedSprite sprite;
  if (!sprite.Encode(*image, picopak::MakeColor(3, 2, 1), picopak::Encoder::kFast)) return 4;
  if (picopak::Status written = sprite.WriteToFile(argv[1]); !written) {
    std::fprintf(stderr, "write: %s\n", written.detail());
    return 5;
  }

  picopak::EncodedSprite read;
  if (!read.ReadFromFile(argv[1])) return 6;
  std::unique_ptr<picopak::Image> decoded;
  if (!read.Decode(nullptr, decoded)) return 7;
  if (decoded->width != 5 || decoded->height != 3) return 8;
  if (std::memcmp(decoded->pixels.get(), image->pixels.get(), 5 * 3 * 3) != 0) return 9;

  // Drawn at (1, 1) onto a surface of 8 x 6 gray pixels: the key pixel shows the gray.
  picopak::DrawableSprite drawable;
  if (!picopak::DrawableSprite::Load(read, drawable)) return 10;
  std::uint8_t pixels[6][8][4];
  std::memset(pixels, 0x80, sizeof pixels);
  picopak::Surface surface;
  surface.pixels = &pixels[0][0][0];
  surface.stride = sizeof pixels[0];
  surface.width = 8;
  surface.height = 6;
  surface.format = picopak::PixelFormat::kBgra32;
  if (!picopak::DrawSprite(drawable, surface, 1, 1)) return 11;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* drawn = pixels[1 + y][1 + x];
      const std::uint8_t* source = image->pixels.get() + (y * 5 + x) * 3;
      const bool transparent = y == 1 && x == 2;
      const std::uint8_t expected[3] = {transparent ? std::uint8_t{0x80} : source[0],
                                        transparent ? std::uint8_t{0x80} : source[1],
                                        transparent ? std::uint8_t{0x80} : source[2]};
      if (std::memcmp(drawn, expected, 3) != 0) return 12;
    }
  }
  if (pixels[0][0][0] != 0x80 || pixels[5][7][2] != 0x80) return 13;
  std::puts("sprite file written, read back, decoded and drawn");
  return 0;
}
