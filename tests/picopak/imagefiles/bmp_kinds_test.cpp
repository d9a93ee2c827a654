// Every kind of BMP file the reader takes, made by the test from a known picture, read from
// memory and from a file: the colors (and for palettized kinds the indexes), the layout of the
// image and its transparency must be exactly what the picture holds.
#include <gtest/gtest.h>

#include "bmp_kind_fixtures.h"
#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_read.h"

namespace picopak {
namespace {

using namespace testing_support;

void ExpectPicture(const Image& image, const KindPicture& want) {
  ASSERT_NE(image.pixels, nullptr);
  ASSERT_EQ(image.width, want.width);
  ASSERT_EQ(image.height, want.height);
  ASSERT_EQ(image.bitsPerPixel, want.indexed ? 8 : 24);
  EXPECT_EQ(image.stride, (want.width * image.BytesPerPixel() + 3) & ~3);
  if (want.indexed) {
    ASSERT_NE(image.palette, nullptr);
    ASSERT_EQ(image.palette->count, 256);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t expected =
          i < static_cast<int>(want.palette.size()) ? want.palette[i] : 0u;
      ASSERT_EQ(image.palette->entries[i] & 0xFFFFFFu, expected) << "entry " << i;
    }
  } else {
    EXPECT_EQ(image.palette, nullptr);
  }
  int mismatches = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * want.width + x;
      std::uint8_t rgb[3];
      ColorAt(image, x, y, rgb);
      const std::uint32_t got = MakeColor(rgb[0], rgb[1], rgb[2]);
      bool same = got == want.colors[at];
      if (want.indexed) same = same && image.Row(y)[x] == want.indexes[at];
      if (!same && ++mismatches <= 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                      << want.colors[at];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  if (want.transparent.empty()) {
    EXPECT_EQ(image.transparent, nullptr);
  } else {
    ASSERT_NE(image.transparent, nullptr);
    EXPECT_TRUE(
        std::equal(want.transparent.begin(), want.transparent.end(), image.transparent.get()));
  }
}

class BmpKindsTest : public ScratchDirTest {};

TEST_F(BmpKindsTest, EveryKindReadsAsItsPicture) {
  for (const BmpKind& kind : AllBmpKinds()) {
    for (const auto& [width, height] :
         {std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 2}, std::pair{130, 3}}) {
      SCOPED_TRACE(::testing::Message() << kind.name << " " << width << "x" << height);
      const KindPicture picture = MakeKindPicture(kind, width, height);
      Image image;
      const Status status = ReadBmp(image, picture.file.data(), picture.file.size());
      ASSERT_TRUE(status.ok()) << status.detail();
      ExpectPicture(image, picture);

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

}  // namespace
}  // namespace picopak
