// Writes the seed corpora of the fuzz targets into the folder given as the only argument:
// palettes and sprites made by the library itself, and byte strings for the generated inputs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "picopak/common/image.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/sprite/encoded_sprite.h"
#include "tests/picopak/imagefiles/bmp_kind_fixtures.h"
#if defined(PICOPAK_HAVE_PNG)
#include "tests/picopak/imagefiles/png_fixtures.h"
#endif

namespace fs = std::filesystem;
using namespace picopak;

static void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

static void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A small sprite-like picture: a blob of a few colors on the key color 0.
static std::unique_ptr<Image> SpriteImage(int width, int height, int bitsPerPixel, unsigned seed) {
  auto image = NewPackedImage(width, height, bitsPerPixel);
  std::mt19937 random(seed);
  const int bpp = bitsPerPixel / 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = 2 * x - width, dy = 2 * y - height;
      const bool inside = dx * dx + dy * dy < width * height / 2;
      for (int b = 0; b < bpp; ++b)
        image->Row(y)[x * bpp + b] = inside ? static_cast<std::uint8_t>(1 + random() % 3) : 0;
    }
  }
  return image;
}

// A seed of fuzz_sprite_draw: 64 bytes of choices, then the sprite's file. `variant` picks the
// preparation, the target formats, the places and whether a clip applies.
static void WriteDrawSeed(const fs::path& path, const EncodedSprite& sprite, int variant) {
  std::vector<std::uint8_t> bytes(64, 0);
  std::size_t at = 0;
  bytes[at++] = static_cast<std::uint8_t>(variant % 4);  // preparation (3: none)
  for (int draw = 0; draw < 2; ++draw) {
    const bool wide = draw == 1 && variant % 4 == 2;  // a target 241 pixels wide, unclipped
    const bool clipped = !wide && (variant + draw) % 2 == 1;
    bytes[at++] =
        static_cast<std::uint8_t>((variant + draw) % 3 | (clipped ? 0x08 : 0) | (wide ? 0x10 : 0));
    // Target width - 1, or for a wide target half of it.
    bytes[at++] = static_cast<std::uint8_t>(wide ? 120 : 16 + 7 * draw);
    bytes[at++] = 12;                                             // target height - 1
    bytes[at++] = static_cast<std::uint8_t>(variant % 5);         // row padding
    bytes[at++] = static_cast<std::uint8_t>(draw == 0 ? -3 : 6);  // x
    bytes[at++] = static_cast<std::uint8_t>(draw == 0 ? 2 : -2);  // y
    if (clipped) {
      for (const int v : {1, 1, 12, 9}) bytes[at++] = static_cast<std::uint8_t>(v);
    }
    bytes[at++] = 255;  // palette entries
  }
  bytes[at++] = 2;  // row padding of the decodes
  std::vector<std::uint8_t> file(SerializedSpriteSize(sprite));
  if (!SerializeSprite(sprite, file.data(), file.size()).ok()) return;
  bytes.insert(bytes.end(), file.begin(), file.end());
  WriteBytes(path, bytes);
}

// Pictures of every BMP kind (and, when PNG input is built in, every PNG kind), also as seeds of
// fuzz_picture_file, and the RLE data of the RLE kinds in the form fuzz_bmp_rle takes: shape,
// width - 1, height - 1, data.
static void WritePictureSeeds(const fs::path& root) {
  using namespace picopak::testing_support;
  for (const char* name : {"bmp_read", "bmp_rle", "png_read", "picture_file"}) {
    fs::create_directories(root / name);
  }
  for (const BmpKind& kind : AllBmpKinds()) {
    for (const auto& [width, height] : {std::pair{7, 5}, std::pair{33, 2}}) {
      const KindPicture picture = MakeKindPicture(kind, width, height);
      const std::string name = kind.name + "_" + std::to_string(width);
      WriteBytes(root / "bmp_read" / (name + ".bmp"), picture.file);
      WriteBytes(root / "picture_file" / (name + ".bmp"), picture.file);
      if (kind.compression != kBiRle8 && kind.compression != kBiRle4) continue;
      const std::uint32_t offset = picture.file[10] | picture.file[11] << 8;
      std::vector<std::uint8_t> seed;
      seed.push_back(static_cast<std::uint8_t>((kind.compression == kBiRle4 ? 1 : 0) |
                                               (kind.topDown ? 2 : 0)));
      seed.push_back(static_cast<std::uint8_t>(width - 1));
      seed.push_back(static_cast<std::uint8_t>(height - 1));
      seed.insert(seed.end(), picture.file.begin() + offset, picture.file.end());
      WriteBytes(root / "bmp_rle" / (name + ".rle"), seed);
    }
  }
#if defined(PICOPAK_HAVE_PNG)
  for (const PngKind& kind : AllPngKinds()) {
    const PngPicture picture = MakePngPicture(kind, 13, 9);
    if (picture.file.empty()) continue;
    WriteBytes(root / "png_read" / (kind.name + ".png"), picture.file);
    WriteBytes(root / "picture_file" / (kind.name + ".png"), picture.file);
  }
#endif
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 1;
  }
  const fs::path root(argv[1]);
  for (const char* name :
       {"jasc_pal", "sprite_decode", "sprite_draw", "round_trip", "quantizer", "command_line"})
    fs::create_directories(root / name);
  WritePictureSeeds(root);

  Palette palette;
  palette.entries = std::make_unique<std::uint32_t[]>(3);
  palette.entries[0] = 0xFF0000;
  palette.entries[1] = 0xFFFFFF;
  palette.entries[2] = 0x123456;
  palette.count = 3;
  if (!WritePaletteFile(palette, (root / "jasc_pal" / "three.pal").string()).ok()) return 1;
  WriteText(root / "jasc_pal" / "one_line.pal", "JASC-PAL 0100 2 255 0 0 0 0 255");
  WriteText(root / "jasc_pal" / "short.pal", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n");

  int n = 0;
  for (int bits : {8, 24}) {
    for (int size : {1, 7, 40}) {
      auto image = SpriteImage(size, size / 2 + 1, bits, static_cast<unsigned>(size));
      EncodedSprite sprite;
      const std::string suffix = std::to_string(n) + ".spr";
      if (!sprite.EncodeFast(*image, 0).ok() ||
          !sprite.WriteToFile((root / "sprite_decode" / ("fast" + suffix)).string()).ok() ||
          !sprite.EncodeSmall(*image, 0).ok() ||
          !sprite.WriteToFile((root / "sprite_decode" / ("small" + suffix)).string()).ok() ||
          !sprite.EncodeForDecode(*image, NoColorKey).ok() ||
          !sprite.WriteToFile((root / "sprite_decode" / ("decode" + suffix)).string()).ok()) {
        return 1;
      }
      if (!sprite.EncodeSmall(*image, 0).ok()) return 1;
      for (int variant = 0; variant < 4; ++variant) {
        WriteDrawSeed(root / "sprite_draw" / (std::to_string(variant) + "-" + suffix), sprite,
                      variant + n);
      }
      // Damaged streams, which loading and decoding both refuse: an unknown opcode, a first
      // record longer than the row, EndOfRow in place of EndOfImage.
      const std::uint32_t damaged[3][2] = {{8, 7}, {9, 255}, {sprite.dataSize - 1, 4}};
      for (int d = 0; d < 3; ++d) {
        const std::uint8_t kept = sprite.data[damaged[d][0]];
        sprite.data[damaged[d][0]] = static_cast<std::uint8_t>(damaged[d][1]);
        WriteDrawSeed(root / "sprite_draw" / ("damaged" + std::to_string(d) + "-" + suffix), sprite,
                      n);
        sprite.data[damaged[d][0]] = kept;
      }
      ++n;
    }
  }

  // Sprites with spans longer than the narrow targets (opaque stretches of 90 pixels between
  // gaps of the key 0), for the wide ones.
  for (int bits : {8, 24}) {
    auto image = NewPackedImage(300, 4, bits);
    for (int y = 0; y < 4; ++y) {
      for (int i = 0; i < 300 * bits / 8; ++i) {
        const int x = i / (bits / 8);
        image->Row(y)[i] = static_cast<std::uint8_t>((x + 3 * y) % 97 < 90 ? 1 + (x / 5) % 3 : 0);
      }
    }
    EncodedSprite sprite;
    if (!sprite.EncodeFast(*image, 0).ok()) return 1;
    for (int variant = 0; variant < 4; ++variant) {
      WriteDrawSeed(root / "sprite_draw" /
                        ("wide" + std::to_string(bits) + "-" + std::to_string(variant) + ".spr"),
                    sprite, 4 * variant + 2);
    }
  }

  std::mt19937 random(1234);
  for (int i = 0; i < 8; ++i) {
    std::vector<std::uint8_t> bytes(64 + 64 * i);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    bytes[0] = static_cast<std::uint8_t>(i);  // both depths, with and without a key
    WriteBytes(root / "round_trip" / ("seed" + std::to_string(i)), bytes);
    WriteBytes(root / "quantizer" / ("seed" + std::to_string(i)), bytes);
  }
  // Command lines: words separated by NUL bytes.
  const char* lines[] = {
      "-8plw\0"
      "0\0"
      "0\0"
      "a.bmp",
      "-xo\0out\0b.spr",
      "-c\0"
      "1\0"
      "2",
      "-24\0-w\0x.bmp",
      "-q\0pal.pal\0-u\0p.pal\0f",
      "-25\0-z\0-"};
  const std::size_t lengths[] = {sizeof("-8plw\0"
                                        "0\0"
                                        "0\0"
                                        "a.bmp") -
                                     1,
                                 sizeof("-xo\0out\0b.spr") - 1,
                                 sizeof("-c\0"
                                        "1\0"
                                        "2") -
                                     1,
                                 sizeof("-24\0-w\0x.bmp") - 1,
                                 sizeof("-q\0pal.pal\0-u\0p.pal\0f") - 1,
                                 sizeof("-25\0-z\0-") - 1};
  for (int i = 0; i < 6; ++i)
    WriteBytes(root / "command_line" / ("seed" + std::to_string(i)),
               std::vector<std::uint8_t>(lines[i], lines[i] + lengths[i]));
  return 0;
}
