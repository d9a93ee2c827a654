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

}  // namespace
}  // namespace picopak
