// Every kind of BMP file the reader takes, made by the test from a known picture, read from
// memory and from a file: the colors (and for palettized kinds the indexes), the layout of the
// image and its transparency must be exactly what the picture holds. The largest size makes
// files of over 128 KiB for most kinds, whose rows are read from the file a stretch at a time
// and converted, or read straight into the picture.
#include <gtest/gtest.h>

#include "bmp_kind_fixtures.h"
#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_bitfields.h"
#include "picopak/imagefiles/bmp_read.h"

namespace picopak {
namespace {

using namespace testing_support;

class BmpKindsTest : public ScratchDirTest {};

TEST_F(BmpKindsTest, EveryKindReadsAsItsPicture) {
  for (const BmpKind& kind : AllBmpKinds()) {
    for (const auto& [width, height] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 2},
                                        std::pair{130, 3}, std::pair{250, 1100}}) {
      SCOPED_TRACE(::testing::Message() << kind.name << " " << width << "x" << height);
      const KindPicture picture = MakeKindPicture(kind, width, height);
      Image image;
      const Status status = ReadBmp(image, picture.file.data(), picture.file.size());
      ASSERT_TRUE(status.ok()) << status.detail();
      ExpectPicture(image, picture);
      EXPECT_EQ(image.stride, (width * image.BytesPerPixel() + 3) & ~3);  // rows of 4 bytes

      WriteFileBytes(dir_ / "kind.bmp", picture.file);
      Image fromFile;
      ASSERT_TRUE(ReadBmp(fromFile, PathOf("kind.bmp")).ok());
      ExpectPicture(fromFile, picture);
    }
  }
}

TEST(BmpChannelScaling, ChannelsOfNBitsScaleByRounding) {
  // round(v * 255 / (2^n - 1)) at the points where rounding matters.
  const struct {
    std::uint64_t v, max;
    std::uint8_t expected;
  } cases[] = {{0, 31, 0},           {1, 31, 8},
               {15, 31, 123},        {16, 31, 132},
               {31, 31, 255},        {1, 63, 4},
               {32, 63, 130},        {1, 1, 255},
               {1, 3, 85},           {2, 3, 170},
               {511, 1023, 127},     {512, 1023, 128},
               {1, 262143, 0},       {131072, 262143, 128},
               {262143, 262143, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleChannel(c.v, c.max), c.expected) << c.v << "/" << c.max;
  }
  // The reader itself: a 5-6-5 file whose pixels are those values.
  BmpKind kind{"rgb16_565", 40, 16, kBiBitFields, {0xF800, 0x07E0, 0x001F, 0}};
  const KindPicture picture = MakeKindPicture(kind, 40, 3);
  Image image;
  ASSERT_TRUE(ReadBmp(image, picture.file.data(), picture.file.size()).ok());
  ExpectPicture(image, picture);
}

// The 32-bit kinds whose bytes are blue, green, red and alpha are converted with byte shuffles
// where the processor has them. Every path must read them as the plain reading does: at widths
// around each path's steps (16 and 32 pixels) and what they leave to the narrower ones, and,
// for pictures large enough to be written with non-temporal stores, with rows that start at
// each 4-byte alignment (a row width of 4 mod 16), wide and narrower than a step after the
// pixels that align them.
TEST(BmpBgraPaths, EveryPathReadsThePictureAsItIs) {
  const BgraPath before = CurrentBgraPath();
  std::vector<BmpKind> kinds;
  for (const BmpKind& kind : AllBmpKinds()) {
    for (const char* name : {"rgb32", "rgba32", "rgba32_top_down", "rgba32_alphabitfields"}) {
      if (kind.name == name) kinds.push_back(kind);
    }
  }
  ASSERT_EQ(kinds.size(), 4u);
  int pathsRun = 0;
  for (const BgraPath path : {BgraPath::kScalar, BgraPath::kSsse3, BgraPath::kAvx2}) {
    if (!BgraPathAvailable(path)) continue;
    ASSERT_EQ(UseBgraPath(path), path);
    ++pathsRun;
    std::vector<std::pair<int, int>> sizes;
    for (int width : {1, 4, 5, 15, 16, 17, 20, 21, 33, 34, 35, 36, 37, 51, 52, 67, 68, 100, 131}) {
      sizes.push_back({width, 3});
    }
    if (path != BgraPath::kScalar) {
      sizes.push_back({1500, 1900});
      sizes.push_back({22, 124000});
    }
    for (const BmpKind& kind : kinds) {
      for (const auto& [width, height] : sizes) {
        if (height > 3 && kind.name != "rgba32") continue;
        SCOPED_TRACE(::testing::Message() << kind.name << " " << width << "x" << height << " path "
                                          << static_cast<int>(path));
        const KindPicture picture = MakeKindPicture(kind, width, height);
        Image image;
        const Status status = ReadBmp(image, picture.file.data(), picture.file.size());
        ASSERT_TRUE(status.ok()) << status.detail();
        ExpectPicture(image, picture);
        if (height > 3) {
          EXPECT_GE(static_cast<std::uint64_t>(image.stride) * height, kStreamedBytes);
          EXPECT_EQ(image.stride % 16, 4);
        }
      }
    }
  }
  UseBgraPath(before);
  EXPECT_GE(pathsRun, 1);
  EXPECT_TRUE(BgraPathAvailable(BgraPath::kScalar));
#if defined(__x86_64__)
  EXPECT_EQ(BgraPathAvailable(BgraPath::kSsse3), __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(BgraPathAvailable(BgraPath::kAvx2), __builtin_cpu_supports("avx2") != 0);
#endif
}

// Alpha counts only once a pixel whose alpha is not 0 turns up; then the pixels whose alpha is
// below 128 are transparent, those of the rows before it (all of whose alpha was 0) included.
// Stored rows of 37 pixels, whose alpha is described by `alphaOf(x, stored row)`, on every path.
TEST(BmpBgraPaths, AlphaCountsOnlyWhereSomeAlphaIsNotZero) {
  constexpr int kWidth = 37;
  constexpr int kRows = 5;
  const struct {
    const char* name;
    std::uint8_t (*alphaOf)(int x, int stored);
  } cases[] = {
      {"all 0", [](int, int) -> std::uint8_t { return 0; }},
      {"all 0 but the last pixel of the fourth row, 1",
       [](int x, int stored) -> std::uint8_t { return stored == 3 && x == kWidth - 1 ? 1 : 0; }},
      {"all 255 but one 127",
       [](int x, int stored) -> std::uint8_t { return stored == 2 && x == 20 ? 127 : 255; }},
      {"all 255", [](int, int) -> std::uint8_t { return 255; }},
      {"first rows 0, then mixed around 128",
       [](int x, int stored) -> std::uint8_t {
         return stored < 2 ? 0 : static_cast<std::uint8_t>(126 + (x + stored) % 4);
       }},
  };
  const BgraPath before = CurrentBgraPath();
  for (const BgraPath path : {BgraPath::kScalar, BgraPath::kSsse3, BgraPath::kAvx2}) {
    if (!BgraPathAvailable(path)) continue;
    ASSERT_EQ(UseBgraPath(path), path);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", path " << static_cast<int>(path));
      BmpSpec spec;
      spec.width = kWidth;
      spec.height = kRows;
      spec.bitsPerPixel = 32;
      bool anyAlpha = false;
      bool anyTransparent = false;
      for (int stored = 0; stored < kRows; ++stored) {
        for (int x = 0; x < kWidth; ++x) {
          const std::uint8_t alpha = c.alphaOf(x, stored);
          spec.pixelArray.insert(spec.pixelArray.end(),
                                 {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(stored),
                                  static_cast<std::uint8_t>(x ^ stored), alpha});
          anyAlpha |= alpha != 0;
          anyTransparent |= alpha < 128;
        }
      }
      const Bytes file = BuildBmp(spec);
      Image image;
      ASSERT_TRUE(ReadBmp(image, file.data(), file.size()).ok());
      for (int stored = 0; stored < kRows; ++stored) {
        const int y = kRows - 1 - stored;
        for (int x = 0; x < kWidth; ++x) {
          const std::uint8_t* color = image.Row(y) + 3 * x;
          ASSERT_EQ(Bytes(color, color + 3),
                    (Bytes{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(stored),
                           static_cast<std::uint8_t>(x ^ stored)}));
        }
      }
      if (!anyAlpha || !anyTransparent) {
        EXPECT_EQ(image.transparent, nullptr);
        continue;
      }
      ASSERT_NE(image.transparent, nullptr);
      for (int stored = 0; stored < kRows; ++stored) {
        const int y = kRows - 1 - stored;
        for (int x = 0; x < kWidth; ++x) {
          EXPECT_EQ(image.transparent[static_cast<std::size_t>(y) * kWidth + x] != 0,
                    c.alphaOf(x, stored) < 128)
              << x << "," << y;
        }
      }
    }
  }
  UseBgraPath(before);
}

}  // namespace
}  // namespace picopak
