/*
 * Tests for EncodedSprite::EncodeForDecode. Small 8-bit rows are checked record by record against
 * expected bytes, which StreamOf wraps with the image height as the reserved word. Direct checks
 * cover the stream prefix, images with no rows or no columns, a refused bit depth, and one 24-bit
 * row. Shared helpers handle round trips, allocation failures and very wide rows; each is handed
 * the method pointer, and the helpers that check the reserved word are told it holds the height.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picopak/sprite/encoded_sprite.h"
#include "tests/picopak/sprite/opcode_bytes.h"
#include "tests/picopak/sprite/optimized_stream_checks.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

using namespace optimizedchecks;
using testimages::ImageFromRow24;
using testimages::ImageFromRow8;

constexpr std::uint8_t K = 9;  // the key index of the 8-bit rows below

struct RowCase {
  const char* name;
  Bytes row;                   // 8-bit pixels, key K
  std::vector<Bytes> records;  // the records of the row, EndOfRow not included
};

TEST(EncodeForDecode, RowExamples) {
  // A run longer than 255 pixels is split into records of 255 and the remainder (300 = 255 + 45),
  // since a record's count fits one byte.
  const RowCase cases[] = {
      {"four equal opaque pixels: solid (19) beats literal (32)",
       Repeat(3, 4),
       {{1, 4, 3, 3, 3, 3}}},
      {"2 2 2 2 1 1 1 1: two solids (38) beat one literal (40)",
       {2, 2, 2, 2, 1, 1, 1, 1},
       {{1, 4, 2, 2, 2, 2}, {1, 4, 1, 1, 1, 1}}},
      {"K K K 1: transparent and a masked run of 1", {K, K, K, 1}, {{0, 3}, {3, 1, 1, 1, 0x01, 0}}},
      {"300 key pixels", Repeat(K, 300), {{0, 255}, {0, 45}}},
      {"300 equal opaque pixels", Repeat(3, 300), {{1, 255, 3, 3, 3, 3}, {1, 45, 3, 3, 3, 3}}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = ImageFromRow8(c.row);
    EncodedSprite sprite;
    EXPECT_OK(sprite.EncodeForDecode(*image, K));
    // The reserved word carries the image height, 1.
    EXPECT_EQ(DataOf(sprite), StreamOf({Join(c.records)}, 1));
    // dataSize must equal the length of the whole stream DataOf returns, prefix and EndOfImage
    // included.
    EXPECT_EQ(sprite.dataSize, DataOf(sprite).size());
  }
}

TEST(EncodeForDecode, PrefixCarriesLengthAndHeight) {
  auto image = testimages::MakeTestImage(testimages::ImageKind::Blobs, 40, 23, 24, 0x00FF00FF, 2);
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeForDecode(*image, 0x00FF00FF));
  ASSERT_NE(sprite.data, nullptr);
  // The first 32-bit word holds the stream's own length and the second holds the height.
  EXPECT_EQ(LoadU32(sprite.data.get()), sprite.dataSize);
  EXPECT_EQ(LoadU32(sprite.data.get() + 4), 23u);
  auto noRows = testimages::MakeBlankImage(5, 0, 8);
  EXPECT_OK(sprite.EncodeForDecode(*noRows, K));
  // With no rows, the stream is the 8 prefix bytes and EndOfImage, so its length word reads 9.
  EXPECT_EQ(DataOf(sprite), (Bytes{9, 0, 0, 0, 0, 0, 0, 0, EndOfImageByte}));
  auto noColumns = testimages::MakeBlankImage(0, 2, 8);
  EXPECT_OK(sprite.EncodeForDecode(*noColumns, NoColorKey));
  // Two rows with no pixels still produce one EndOfRow each.
  EXPECT_EQ(DataOf(sprite), StreamOf({{}, {}}, 2));
  auto other = testimages::MakeBlankImage(4, 2, 8);
  other->bitsPerPixel = 32;
  // The sprite still holds the previous stream, so this also checks that a refused depth drops it
  // rather than leaving stale data.
  EXPECT_EQ(sprite.EncodeForDecode(*other, K).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(sprite.data, nullptr);
  EXPECT_EQ(sprite.dataSize, 0u);
}

TEST(EncodeForDecode, TwentyFourBitCostsAreTheSame) {
  // Four equal pixels: SolidRun, with blue, green, red and a zero fourth byte.
  auto four = ImageFromRow24(std::vector<std::uint32_t>(4, 0x00010203));
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeForDecode(*four, NoColorKey));
  // 0x00010203 is stored low byte first as 3, 2, 1, then the zero byte.
  EXPECT_EQ(DataOf(sprite), StreamOf({{1, 4, 3, 2, 1, 0}}, 1));
}

TEST(EncodeForDecode, GeneratedImagesKeepTheFormatAndRoundTrip) {
  CheckRoundTrips(&EncodedSprite::EncodeForDecode, /*reservedIsHeight=*/true);
}

TEST(EncodeForDecode, ExhaustedMemoryGivesNoDataOrTheWholeStream) {
  CheckAllocationFailures(&EncodedSprite::EncodeForDecode);
}

TEST(EncodeForDecode, MillionPixelRowsNeedNoDeepStack) {
  CheckWideRows(&EncodedSprite::EncodeForDecode, /*reservedIsHeight=*/true);
}

}  // namespace
}  // namespace picopak
