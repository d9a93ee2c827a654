#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_encoder.h"
#include "tests/picopak/sprite/naive_row_encoder.h"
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
  Bytes row;                   // 8-bit pixels
  std::uint32_t key;           // K or NoColorKey
  std::vector<Bytes> records;  // the records of the row, EndOfRow not included
};

TEST(EncodeSmall, RowExamples) {
  const Bytes eight1 = Repeat(1, 8);
  const RowCase cases[] = {
      {"300 key pixels", Repeat(K, 300), K, {{0, 255}, {0, 45}}},
      {"300 equal opaque pixels", Repeat(3, 300), K, {{1, 255, 3, 3, 3, 3}, {1, 45, 3, 3, 3, 3}}},
      {"5 6 7 and eight more 7",
       Concat({{5, 6}, Repeat(7, 9)}),
       K,
       {{2, 4, 5, 6, 7, 7}, {1, 7, 7, 7, 7, 7}}},
      {"four equal opaque pixels: literal, not solid", Repeat(3, 4), K, {{2, 4, 3, 3, 3, 3}}},
      {"first literal never lengthened",
       Concat({{1, 2}, Repeat(3, 8), {4}}),
       NoColorKey,
       {{2, 4, 1, 2, 3, 3}, {2, 7, 3, 3, 3, 3, 3, 3, 4}}},
      {"K K 1 K 2 K", {K, K, 1, K, 2, K}, K, {{3, 6, 2, 1, 2, 0x14, 0}}},
      {"1 2 3 and eight K",
       Concat({{1, 2, 3}, Repeat(K, 8)}),
       K,
       {{3, 3, 3, 1, 2, 3, 0x07, 0}, {0, 8}}},
      {"masked candidate lengthened to the row's end",
       Concat({{K, 2}, eight1, {3, 1, 1, 2, K, 1}}),
       K,
       {{0, 1}, Concat({{3, 15, 14, 2}, Repeat(1, 7), {1, 3, 1, 1, 2, 1, 0xFF, 0x5F, 0}})}},
      {"K K K 1: one masked run", {K, K, K, 1}, K, {{3, 4, 1, 1, 0x08, 0}}},
      {"2 2 2 2 1 1 1 1: one literal",
       {2, 2, 2, 2, 1, 1, 1, 1},
       K,
       {{2, 8, 2, 2, 2, 2, 1, 1, 1, 1}}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = ImageFromRow8(c.row);
    EncodedSprite sprite;
    EXPECT_OK(sprite.EncodeSmall(*image, c.key));
    EXPECT_EQ(DataOf(sprite), StreamOf({Join(c.records)}, 0));
    EXPECT_EQ(sprite.dataSize, DataOf(sprite).size());
  }
}

TEST(EncodeSmall, TwentyFourBitRowsCountStoredPixelsOnceAndZeroTheSpareValueByte) {
  // 300 equal pixels: SolidRun 255 and 45, value blue, green, red, 0.
  auto solid = ImageFromRow24(std::vector<std::uint32_t>(300, 0x00102030));
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeSmall(*solid, 0x00FF00FF));
  EXPECT_EQ(DataOf(sprite),
            StreamOf({Join({{1, 255, 0x30, 0x20, 0x10, 0}, {1, 45, 0x30, 0x20, 0x10, 0}})}, 0));
  // Four equal pixels: the LiteralRun (cost 6, not 14) still ties with the SolidRun and wins.
  auto four = ImageFromRow24(std::vector<std::uint32_t>(4, 0x00010203));
  EXPECT_OK(sprite.EncodeSmall(*four, NoColorKey));
  EXPECT_EQ(DataOf(sprite), StreamOf({{2, 4, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}}, 0));
}

TEST(EncodeSmall, EmptyImagesAndOtherDepths) {
  auto noRows = testimages::MakeBlankImage(5, 0, 8);
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeSmall(*noRows, K));
  EXPECT_EQ(DataOf(sprite), (Bytes{9, 0, 0, 0, 0, 0, 0, 0, EndOfImageByte}));
  auto noColumns = testimages::MakeBlankImage(0, 3, 24);
  EXPECT_OK(sprite.EncodeSmall(*noColumns, NoColorKey));
  EXPECT_EQ(DataOf(sprite), StreamOf({{}, {}, {}}, 0));
  EXPECT_EQ(sprite.height, 3u);
  // A 16-bit image gets no data; neither does one whose pixels are missing.
  auto other = testimages::MakeBlankImage(4, 2, 8);
  other->bitsPerPixel = 16;
  EXPECT_EQ(sprite.EncodeSmall(*other, K).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(sprite.data, nullptr);
  EXPECT_EQ(sprite.dataSize, 0u);
  EXPECT_EQ(sprite.bitsPerPixel, 16u);
  auto missing = testimages::MakeBlankImage(4, 2, 8);
  missing->pixels.reset();
  EXPECT_EQ(sprite.EncodeSmall(*missing, K).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(sprite.data, nullptr);
}

TEST(EncodeSmall, GeneratedImagesKeepTheFormatAndRoundTrip) {
  CheckRoundTrips(&EncodedSprite::EncodeSmall, /*reservedIsHeight=*/false);
}

TEST(EncodeSmall, ExhaustedMemoryGivesNoDataOrTheWholeStream) {
  CheckAllocationFailures(&EncodedSprite::EncodeSmall);
}

TEST(EncodeSmall, NeverLargerThanTheFastEncoderOnTypicalImages) {
  // Not guaranteed by the heuristic in general; on these images a clear regression signal.
  for (const auto kind : testimages::kAllImageKinds) {
    SCOPED_TRACE(testimages::ImageKindName(kind));
    auto image = testimages::MakeTestImage(kind, 320, 8, 8, 7, 3);
    EncodedSprite small, fast;
    EXPECT_OK(small.EncodeSmall(*image, 7));
    EXPECT_OK(fast.EncodeFast(*image, 7));
    EXPECT_LE(small.dataSize, fast.dataSize);
  }
}

TEST(EncodeSmall, MillionPixelRowsNeedNoDeepStack) {
  CheckWideRows(&EncodedSprite::EncodeSmall, /*reservedIsHeight=*/false);
}

TEST(RowPixels, SegmentMeasuresMatchTheirDefinitions) {
  testimages::TestRng rng(77);
  for (int round = 0; round < 400; ++round) {
    const std::int32_t b = round % 2 == 0 ? 1 : 3;
    const bool withKey = round % 4 < 2;
    const std::int32_t width = static_cast<std::int32_t>(rng.Below(90));
    // Few values, long and short runs, so that every stop condition occurs.
    std::vector<std::uint8_t> pixels;
    while (static_cast<std::int32_t>(pixels.size()) < width * b) {
      const std::uint8_t v = static_cast<std::uint8_t>(rng.Below(3));
      const std::uint32_t run = rng.Chance(20) ? 8 + rng.Below(12) : 1 + rng.Below(4);
      for (std::uint32_t i = 0; i < run * b; ++i) pixels.push_back(v);
    }
    pixels.resize(static_cast<std::size_t>(width) * b);
    const std::uint32_t key = withKey ? 0u : NoColorKey;  // value 0 is the key
    RowPixels measures;
    ASSERT_TRUE(measures.Init(width, b, key));
    measures.LoadRow(pixels.data());
    const std::uint8_t keyBytes[4] = {0, 0, 0, 0};
    naiverow::NaiveMeasures naive{PixelSpan(pixels.data(), b, width),
                                  withKey ? PixelSpan(keyBytes, b, 1) : PixelSpan(), width};
    SCOPED_TRACE("round " + std::to_string(round));
    for (std::int32_t p = 0; p <= width; ++p) {
      ASSERT_EQ(measures.IsKey(p), naive.IsKey(p)) << p;
      for (std::int32_t limit = 0; limit <= width - p; ++limit) {
        ASSERT_EQ(measures.RunLength(p, limit), naive.RunLength(p, limit)) << p << " " << limit;
        ASSERT_EQ(measures.OpaqueCount(p, limit), naive.OpaqueCount(p, limit)) << p;
        const std::int32_t literal = naive.LiteralLength(p, limit);
        const std::int32_t masked = naive.MaskedLength(p, limit);
        ASSERT_EQ(measures.LiteralLength(p, limit), literal) << p << " " << limit;
        ASSERT_EQ(measures.MaskedLength(p, limit), masked) << p << " " << limit;
        for (const std::int32_t cap : {1, 3, 4, 7, 20}) {
          ASSERT_EQ(measures.LiteralLengthUpTo(p, limit, cap), std::min(literal, cap));
          ASSERT_EQ(measures.MaskedLengthUpTo(p, limit, cap), std::min(masked, cap));
        }
      }
      // A MaskedRun over the rest of the row: k stored pixels, then mask bytes up to the last
      // opaque pixel's group.
      const std::int32_t n = width - p;
      if (n > 0) {
        const std::int32_t k = naive.OpaqueCount(p, n);
        std::int32_t last = -1;
        for (std::int32_t i = 0; i < n; ++i) {
          if (!naive.IsKey(p + i)) last = i;
        }
        const std::size_t maskBytes = last < 0 ? 0 : static_cast<std::size_t>(last / 8 + 1);
        EXPECT_EQ(measures.WriteRecordAt(Opcode::MaskedRun, p, n, nullptr),
                  3 + static_cast<std::size_t>(k) * b + maskBytes + 1);
      }
    }
  }
}

// Rows where key pixels and long runs lie several 64-pixel words apart, so that the measures
// must look past whole words without a stop, up to a record's 255 pixels.
TEST(RowPixels, SegmentMeasuresReachAcrossWordsWithoutStops) {
  testimages::TestRng rng(91);
  for (int round = 0; round < 40; ++round) {
    const std::int32_t b = round % 2 == 0 ? 1 : 3;
    const std::int32_t width = 300 + static_cast<std::int32_t>(rng.Below(500));
    // Values 1 and 2 alternate (no run reaches 8); now and then a key pixel (0) or a run of 9
    // to 20 equal pixels.
    std::vector<std::uint8_t> pixels;
    std::uint8_t v = 1;
    while (static_cast<std::int32_t>(pixels.size()) < width * b) {
      std::uint32_t run = 1 + rng.Below(3);
      std::uint8_t value = v = static_cast<std::uint8_t>(3 - v);
      if (rng.Chance(1)) value = 0;
      if (rng.Chance(1)) run = 9 + rng.Below(12);
      for (std::uint32_t i = 0; i < run * b; ++i) pixels.push_back(value);
    }
    pixels.resize(static_cast<std::size_t>(width) * b);
    RowPixels measures;
    ASSERT_TRUE(measures.Init(width, b, 0u));
    measures.LoadRow(pixels.data());
    const std::uint8_t keyBytes[4] = {0, 0, 0, 0};
    naiverow::NaiveMeasures naive{PixelSpan(pixels.data(), b, width), PixelSpan(keyBytes, b, 1),
                                  width};
    SCOPED_TRACE("round " + std::to_string(round));
    for (std::int32_t p = 0; p <= width; ++p) {
      for (const std::int32_t limit :
           {width - p, std::min(width - p, 255), std::min(width - p, 70)}) {
        const std::int32_t literal = naive.LiteralLength(p, limit);
        const std::int32_t masked = naive.MaskedLength(p, limit);
        for (const std::int32_t cap : {255, 130}) {
          ASSERT_EQ(measures.LiteralLengthUpTo(p, limit, cap), std::min(literal, cap))
              << p << " " << limit;
          ASSERT_EQ(measures.MaskedLengthUpTo(p, limit, cap), std::min(masked, cap))
              << p << " " << limit;
        }
      }
    }
  }
}

TEST(EncodeRows, RefusesStreamsAndRowsTooLargeToCountExactly) {
  // The largest stream counts the prefix, the worst record bytes of every pixel (a MaskedRun of
  // one stored pixel), one EndOfRow per row and EndOfImage, and refuses what 64 bits cannot hold.
  std::uint64_t bytes = 0;
  ASSERT_TRUE(LargestStream(10, 3, 1, bytes));
  EXPECT_EQ(bytes, 8u + 3u * (10u * 6u + 1u) + 1u);
  ASSERT_TRUE(LargestStream(10, 3, 3, bytes));
  EXPECT_EQ(bytes, 8u + 3u * (10u * 8u + 1u) + 1u);
  ASSERT_TRUE(LargestStream(0, 0, 1, bytes));
  EXPECT_EQ(bytes, 9u);
  EXPECT_FALSE(LargestStream(INT32_MAX, INT32_MAX, 3, bytes));
  // A stream whose rows pass 32 bits is refused when it is finished.
  ReservedStream stream;
  stream.data = AllocArray<std::uint8_t>(16);
  stream.reserved = 16;
  const EncodedStream tooLarge = FinishStream(stream, std::uint64_t{UINT32_MAX});
  EXPECT_EQ(tooLarge.status.code(), StatusCode::kTooLarge);
  EXPECT_FALSE(tooLarge.data);
  // A row so wide that path costs could overflow is refused before any pixel is read.
  Image wide;
  wide.width = kMaxOptimizedRowWidth + 1;
  wide.height = 1;
  wide.bitsPerPixel = 8;
  wide.stride = wide.width;
  wide.pixels = std::make_unique<std::uint8_t[]>(1);
  EncodedSprite sprite;
  EXPECT_EQ(sprite.EncodeSmall(wide, NoColorKey).code(), StatusCode::kTooLarge);
  EXPECT_EQ(sprite.data, nullptr);
  EXPECT_EQ(sprite.dataSize, 0u);
  EXPECT_EQ(sprite.EncodeForDecode(wide, NoColorKey).code(), StatusCode::kTooLarge);
  EXPECT_EQ(sprite.data, nullptr);
  EXPECT_EQ(sprite.dataSize, 0u);
}

// A cost model that counts records, for driving the row encoder's parts directly: any model
// will do, only the emitted row's size matters here.
struct RecordCount {
  static std::int32_t Transparent(std::int32_t) { return 1; }
  static std::int32_t Solid(std::int32_t) { return 1; }
  static std::int32_t Literal(std::int32_t) { return 1; }
  static std::int32_t Masked(std::int32_t, std::int32_t) { return 1; }
};

TEST(EncodeRows, EmitRowWritesTheRowOnlyWhereItFits) {
  // A searched row of 300 distinct pixels, whose records are first written with room for the
  // largest row, then with exactly their room, then with a byte less.
  std::vector<std::uint8_t> pixels(300);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  RowGraph<RecordCount> graph;
  ASSERT_TRUE(graph.Prepare(300, 1, NoColorKey));
  graph.LoadRow(pixels.data());
  ASSERT_TRUE(graph.Search());
  PodArray<std::int32_t> path;
  std::vector<std::uint8_t> largest(LargestRow(300, 1));
  std::uint64_t rowBytes = 0;
  ASSERT_OK(EmitRow(graph, path, largest.data(), largest.size(), rowBytes));
  ASSERT_GT(rowBytes, 300u);
  EXPECT_EQ(largest[rowBytes - 1], EndOfRowByte);

  for (const std::uint64_t room : {rowBytes, rowBytes - 1}) {
    SCOPED_TRACE(room);
    std::vector<std::uint8_t> out(room + 1, 0xAA);  // a guard byte after the room
    std::uint64_t written = 99;
    const Status status = EmitRow(graph, path, out.data(), room, written);
    if (room == rowBytes) {
      ASSERT_OK(status);
      EXPECT_EQ(written, rowBytes);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(rowBytes),
                             largest.begin()));
    } else {
      EXPECT_EQ(status.code(), StatusCode::kTooLarge);
      EXPECT_EQ(out[0], 0xAA);  // nothing written
    }
    EXPECT_EQ(out[room], 0xAA);
  }
  graph.ResetRow();
}

}  // namespace
}  // namespace picopak
