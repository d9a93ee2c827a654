// A program outside the picopak tree, built as C++17 against the library three ways (the
// installed CMake package, pkg-config, and the source tree as a subproject). It encodes a
// small picture, writes it as a sprite file, reads the file back and decodes it, and exits
// with 0 when the decoded picture equals the original.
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
  picopak::EncodedSprite sprite;
  if (!sprite.Encode(*image, picopak::NoColorKey, picopak::Encoder::kFast)) return 4;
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
  std::puts("sprite file written and read back");
  return 0;
}
