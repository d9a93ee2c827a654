// Encodes a small picture, writes it as a sprite file, reads the file back and decodes it.
// Exits with 0 when the decoded picture equals the original.
#include <cstdio>
#include <cstring>

#include "picopak/common/image.h"
#include "picopak/sprite/encoded_sprite.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto image = picopak::NewPackedImage(5, 3, 24);
  if (!image) return 3;
  for (int i = 0; i < 5 * 3 * 3; ++i) image->pixels[i] = static_cast<unsigned char>(i * 17);
  picopak::EncodedSprite sprite;
  sprite.EncodeFast(*image, picopak::NoColorKey);
  if (!sprite.WriteToFile(argv[1])) return 4;

  picopak::EncodedSprite read;
  if (!read.ReadFromFile(argv[1])) return 5;
  const auto decoded = read.Decode(nullptr);
  if (!decoded || decoded->width != 5 || decoded->height != 3) return 6;
  if (std::memcmp(decoded->pixels.get(), image->pixels.get(), 5 * 3 * 3) != 0) return 7;
  std::puts("sprite file written and read back");
  return 0;
}
