// The row encoder against the optimizing encoders as their definitions read (virtual nodes and
// edges, measures pixel by pixel, FindBestPath): on many generated rows both choose the same
// records, for both cost models, both depths, with and without a key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_walk.h"
#include "tests/picopak/sprite/naive_row_encoder.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

using Records = std::vector<std::pair<Opcode, std::int32_t>>;

// The (kind, pixels) of the records of the only row of `sprite`'s stream.
Records RecordsOfRow(const EncodedSprite& sprite, std::int32_t b) {
  Records records;
  const std::uint8_t* s = sprite.data.get();
  std::uint64_t pos = kStreamPrefixSize;
  while (s[pos] != OpcodeByte(Opcode::EndOfRow)) {
    records.emplace_back(static_cast<Opcode>(s[pos]), s[pos + 1]);
    pos = RecordEnd(s, sprite.dataSize, pos, static_cast<std::uint32_t>(b));
    EXPECT_NE(pos, 0u);
    if (pos == 0) break;
  }
  return records;
}

TEST(RowEncoder, ChoosesTheRecordsOfThePlainDefinition) {
  testimages::TestRng rng(2026);
  for (int round = 0; round < 5000; ++round) {
    const std::int32_t b = round % 2 == 0 ? 1 : 3;
    const bool withKey = round % 3 != 0;
    const std::int32_t width =
        static_cast<std::int32_t>(round % 10 == 0 ? rng.Below(900) : rng.Below(80));
    const std::uint32_t alphabet = 1 + rng.Below(5);
    // Runs of every length around the thresholds (4, 7, 8) and past a record's 255 pixels.
    std::vector<std::uint8_t> pixels;
    while (static_cast<std::int32_t>(pixels.size()) < width * b) {
      const std::uint8_t v = static_cast<std::uint8_t>(rng.Below(alphabet));
      const std::uint32_t run =
          rng.Chance(25) ? 1 + rng.Below(rng.Chance(10) ? 400 : 20) : 1 + rng.Below(3);
      for (std::uint32_t i = 0; i < run * b; ++i) pixels.push_back(v);
    }
    pixels.resize(static_cast<std::size_t>(width) * b);
    const std::uint8_t keyBytes[4] = {0, 0, 0, 0};  // pixel value 0 is the key
    auto image = testimages::ImageFromBytes(width, 1, b * 8, pixels);
    SCOPED_TRACE("round " + std::to_string(round) + ", width " + std::to_string(width));
    EncodedSprite small, forDecode;
    ASSERT_OK(small.EncodeSmall(*image, withKey ? 0u : NoColorKey));
    ASSERT_OK(forDecode.EncodeForDecode(*image, withKey ? 0u : NoColorKey));
    const std::uint8_t* key = withKey ? keyBytes : nullptr;
    ASSERT_EQ(RecordsOfRow(small, b),
              naiverow::BestRecords<naiverow::SizePrices>(pixels.data(), b, width, key));
    ASSERT_EQ(RecordsOfRow(forDecode, b),
              naiverow::BestRecords<naiverow::DecodePrices>(pixels.data(), b, width, key));
  }
}

}  // namespace
}  // namespace picopak
