// Quantizing whole pictures: a photograph (ImageMagick's built-in rose, when ImageMagick is
// installed), a generated photograph-like picture and a generated sprite sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "tests/picopak/color/color_test_support.h"

namespace picopak {
namespace {

using testing::Build;
using testing::Get24;
using testing::Make24;
using testing::Put24;
using testing::Quantize;
using testing::Remap;

// Reads a binary PPM (P6, maxval 255) into a 24-bit image; none on any other content.
std::unique_ptr<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) return nullptr;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
  in.get();
  std::vector<char> rgb(static_cast<std::size_t>(width) * height * 3);
  if (!in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) return nullptr;
  auto image = Make24(width, height, 3 * static_cast<std::ptrdiff_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(&rgb[(y * width + x) * 3]);
      Put24(*image, x, y, MakeColor(p[0], p[1], p[2]));
    }
  }
  return image;
}

std::unique_ptr<Image> RosePhoto() {
  const std::string path = ::testing::TempDir() + "color_test_rose.ppm";
  const std::string command = "convert rose: -resize 512x512! ppm:'" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return nullptr;
  auto image = ReadPpm(path);
  std::remove(path.c_str());
  return image;
}

std::uint32_t NextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Smooth color fields crossing each other, with some grain.
std::unique_ptr<Image> GeneratedPhoto() {
  constexpr int kSize = 384;
  auto image = Make24(kSize, kSize, 3 * kSize);
  std::uint32_t state = 12345;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double u = x / double(kSize), v = y / double(kSize);
      const double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v) + 20 * std::cos(17.0 * v);
      const double g = 110 + 90 * std::sin(4.0 * v - 3.0 * u * v) + 30 * std::sin(11.0 * u);
      const double b = 100 + 80 * std::cos(5.0 * (u + v)) + 40 * u;
      auto channel = [&](double value) {
        const int grain = static_cast<int>(NextRandom(state) % 9) - 4;
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(value) + grain, 0, 255));
      };
      Put24(*image, x, y, MakeColor(channel(r), channel(g), channel(b)));
    }
  }
  return image;
}

// Shaded, outlined sprites on a magenta background, in a grid of 32 x 32 cells.
std::unique_ptr<Image> GeneratedSpriteSheet() {
  constexpr int kSize = 256, kCell = 32;
  auto image = Make24(kSize, kSize, 3 * kSize);
  std::uint32_t state = 777;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) Put24(*image, x, y, MakeColor(255, 0, 255));
  }
  for (int cy = 0; cy < kSize; cy += kCell) {
    for (int cx = 0; cx < kSize; cx += kCell) {
      const int radius = 8 + static_cast<int>(NextRandom(state) % 7);
      const std::uint32_t base = NextRandom(state) & 0xFFFFFF;
      for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) {
          const int d = x * x + y * y;
          if (d > radius * radius) continue;
          std::uint32_t color = 0x101010;  // outline
          if (d < (radius - 1) * (radius - 1)) {
            const int band = (y + radius) / 3;
            color = MakeColor(RedOf(base) + 12u * band, GreenOf(base) + 9u * band,
                              BlueOf(base) + 6u * band);
          }
          Put24(*image, cx + kCell / 2 + x, cy + kCell / 2 + y, color);
        }
      }
    }
  }
  return image;
}

double Psnr(const Image& source, const Image& result) {
  double squared = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const std::uint32_t a = Get24(source, x, y);
      const std::uint32_t b = result.palette->entries[result.Row(y)[x]];
      for (int shift : {0, 8, 16}) {
        const double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
        squared += d * d;
      }
    }
  }
  const double mse = squared / (3.0 * source.width * source.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int CellOf(std::uint32_t c) {
  return static_cast<int>(((RedOf(c) >> 3) * 32 + (GreenOf(c) >> 3)) * 32 + (BlueOf(c) >> 3));
}

// Checks one quantized picture and returns its PSNR.
double CheckQuantized(const Image& source, int count) {
  auto result = Quantize(source, count);
  EXPECT_TRUE(result);
  if (!result || !result->palette) return 0;
  const Palette& palette = *result->palette;
  const int reserved = count == -1 ? 10 : 0;
  EXPECT_GE(palette.count, reserved + 1);
  EXPECT_LE(palette.count, count == -1 ? 246 : 256);
  for (int i = 0; i < reserved && i < palette.count; ++i) EXPECT_EQ(palette.entries[i], 0u);

  // Each lattice cell gets one index, and each entry is the truncated mean of the pixels that
  // got its index.
  std::map<int, int> indexOfCell;
  struct Sums {
    std::int64_t red = 0, green = 0, blue = 0, count = 0;
  };
  std::vector<Sums> sums(static_cast<std::size_t>(palette.count));
  int badIndexes = 0, cellConflicts = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const std::uint32_t color = Get24(source, x, y);
      const int index = result->Row(y)[x];
      if (index < reserved || index >= palette.count) {
        ++badIndexes;
        continue;
      }
      const auto [it, inserted] = indexOfCell.emplace(CellOf(color), index);
      if (!inserted && it->second != index) ++cellConflicts;
      Sums& s = sums[static_cast<std::size_t>(index)];
      s.red += RedOf(color);
      s.green += GreenOf(color);
      s.blue += BlueOf(color);
      ++s.count;
    }
  }
  EXPECT_EQ(badIndexes, 0);
  EXPECT_EQ(cellConflicts, 0);
  int meanMismatches = 0, unused = 0;
  for (int i = reserved; i < palette.count; ++i) {
    const Sums& s = sums[static_cast<std::size_t>(i)];
    if (s.count == 0) {
      ++unused;
      continue;
    }
    const std::uint32_t mean = MakeColor(static_cast<std::uint32_t>(s.red / s.count),
                                         static_cast<std::uint32_t>(s.green / s.count),
                                         static_cast<std::uint32_t>(s.blue / s.count));
    if (palette.entries[i] != mean) ++meanMismatches;
  }
  EXPECT_EQ(meanMismatches, 0);
  EXPECT_EQ(unused, 0);  // every box holds samples
  const double psnr = Psnr(source, *result);
  std::printf("    %dx%d, count %d: %d entries, %zu cells, PSNR %.2f dB\n", source.width,
              source.height, count, palette.count, indexOfCell.size(), psnr);
  return psnr;
}

// PSNR of the same picture with every channel cut to its top three bits (a fixed 512-color
// lattice, taking the middle of each interval): a variance-minimizing palette of 236 or 256
// colors does better than this, a palette from a broken partition does not.
double LatticePsnr(const Image& source) {
  double squared = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const std::uint32_t a = Get24(source, x, y);
      for (int shift : {0, 8, 16}) {
        const int v = static_cast<int>((a >> shift) & 0xFF);
        const double d = v - ((v & ~31) + 16);
        squared += d * d;
      }
    }
  }
  const double mse = squared / (3.0 * source.width * source.height);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// `floor` lies about 1 dB under what the quantizer reaches on the picture: splitting the most
// populous or the largest box instead of the one of largest variance falls below it.
void CheckPicture(const Image& source, double floor) {
  const double lattice = LatticePsnr(source);
  std::printf("    fixed 8x8x8 lattice: PSNR %.2f dB\n", lattice);
  for (int count : {256, -1}) {
    SCOPED_TRACE(count);
    const double psnr = CheckQuantized(source, count);
    EXPECT_GT(psnr, floor);
    EXPECT_GT(psnr, lattice);
  }
}

TEST(RealPictures, Photograph) {
  auto rose = RosePhoto();
  if (!rose) GTEST_SKIP() << "ImageMagick's convert is not available";
  CheckPicture(*rose, 35.5);
}

TEST(RealPictures, GeneratedPhotograph) {
  CheckPicture(*GeneratedPhoto(), 31.5);
}

TEST(RealPictures, SpriteSheet) {
  CheckPicture(*GeneratedSpriteSheet(), 39.0);
}

// Runs of one color take a shortcut through the histogram; the result must not change.
TEST(RealPictures, AddImageAddsWhatAddColorAddsPerPixel) {
  auto sheet = GeneratedSpriteSheet();
  auto sheet8 = Quantize(*sheet, 256);  // an 8-bit picture with long runs
  ASSERT_TRUE(sheet8);
  auto photo = GeneratedPhoto();
  const Image* pictures[] = {sheet.get(), sheet8.get(), photo.get()};
  for (const Image* picture : pictures) {
    SCOPED_TRACE(picture->bitsPerPixel);
    auto whole = ColorQuantizer::Create();
    auto perPixel = ColorQuantizer::Create();
    ASSERT_TRUE(whole && perPixel);
    ASSERT_TRUE(whole->AddImage(*picture));
    for (int y = 0; y < picture->height; ++y) {
      for (int x = 0; x < picture->width; ++x) {
        const std::uint32_t c = picture->bitsPerPixel == 24
                                    ? Get24(*picture, x, y)
                                    : picture->palette->entries[picture->Row(y)[x]];
        perPixel->AddColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                           static_cast<int>(BlueOf(c)));
      }
    }
    for (int count : {256, 17}) {
      SCOPED_TRACE(count);
      auto a = Build(*whole, count);
      auto b = Build(*perPixel, count);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(testing::Entries(*a), testing::Entries(*b));
      EXPECT_EQ(testing::LookupDifferences(*whole, *perPixel), 0);
    }
  }
}

TEST(RealPictures, QuantizeImageMatchesTheQuantizerSteps) {
  auto picture = GeneratedPhoto();
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->AddImage(*picture));
  auto palette = Build(*quantizer, 256);
  ASSERT_TRUE(palette);
  auto remapped = Remap(*quantizer, *picture);
  auto quantized = Quantize(*picture, 256);
  ASSERT_TRUE(remapped);
  ASSERT_TRUE(quantized);
  EXPECT_EQ(testing::Entries(*quantized->palette), testing::Entries(*palette));
  EXPECT_EQ(std::memcmp(remapped->pixels.get(), quantized->pixels.get(),
                        static_cast<std::size_t>(picture->width) * picture->height),
            0);
  // Remapping the 8-bit result through its own colors lands on the same indexes.
  auto again = Remap(*quantizer, *quantized);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::memcmp(again->pixels.get(), quantized->pixels.get(),
                        static_cast<std::size_t>(picture->width) * picture->height),
            0);
}

}  // namespace
}  // namespace picopak
