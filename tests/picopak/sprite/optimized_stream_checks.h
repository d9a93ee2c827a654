// Checks shared by the tests of the two optimizing encoders: the expected stream of a one-row
// image built from its records, a format checker for whole streams, and the round trip over
// many generated images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "tests/picopak/sprite/opcode_bytes.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak::optimizedchecks {

using Bytes = std::vector<std::uint8_t>;
using EncodeFn = Status (EncodedSprite::*)(const ImageView&, std::uint32_t);

// The whole stream of an image whose rows hold `rows[i]` (the records without EndOfRow).
inline Bytes StreamOf(const std::vector<Bytes>& rows, std::uint32_t reserved) {
  Bytes stream(8, 0);
  for (const Bytes& row : rows) {
    stream.insert(stream.end(), row.begin(), row.end());
    stream.push_back(EndOfRowByte);
  }
  stream.push_back(EndOfImageByte);
  StoreU32(stream.data(), static_cast<std::uint32_t>(stream.size()));
  StoreU32(stream.data() + 4, reserved);
  return stream;
}

inline Bytes DataOf(const EncodedSprite& sprite) {
  if (!sprite.data) return {};
  return Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize);
}

inline Bytes Repeat(std::uint8_t value, int count) {
  return Bytes(static_cast<std::size_t>(count), value);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The records of one row, one after another.
inline Bytes Join(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// What the format checker saw.
struct StreamStats {
  std::uint64_t records = 0;
  std::uint64_t maskedRuns = 0;
};

// Walks the stream record by record: the prefix holds the length and `reserved`; every row
// covers exactly the width; no count exceeds 255 (a byte) or falls below the format's limits;
// every SolidRun and LiteralRun covers at least 4 pixels; a 24-bit SolidRun's fourth value
// byte is 0 and an 8-bit one repeats its index; a MaskedRun's mask has exactly k set bits, none
// at or past n, and no zero byte before its terminator; the last byte is the only EndOfImage.
inline ::testing::AssertionResult CheckStreamFormat(const EncodedSprite& sprite,
                                                    std::uint32_t reserved,
                                                    StreamStats* stats = nullptr) {
  const std::uint8_t* d = sprite.data.get();
  const std::uint64_t size = sprite.dataSize;
  if (d == nullptr || size < 9) return ::testing::AssertionFailure() << "no stream";
  if (LoadU32(d) != size) return ::testing::AssertionFailure() << "streamSize " << LoadU32(d);
  if (LoadU32(d + 4) != reserved) {
    return ::testing::AssertionFailure()
           << "reserved " << LoadU32(d + 4) << ", expected " << reserved;
  }
  const std::uint64_t b = sprite.bitsPerPixel / 8;
  std::uint64_t pos = 8;
  StreamStats local;
  const auto fail = [&](const std::string& what, std::uint32_t row) {
    return ::testing::AssertionFailure() << what << " in row " << row << " at byte " << pos;
  };
  for (std::uint32_t y = 0; y < sprite.height; ++y) {
    std::uint64_t x = 0;
    for (;;) {
      if (pos >= size) return fail("stream ends", y);
      const std::uint8_t op = d[pos];
      if (op == EndOfRowByte) {
        if (x != sprite.width) return fail("row of " + std::to_string(x) + " pixels", y);
        ++pos;
        break;
      }
      if (pos + 2 > size) return fail("record cut short", y);
      const std::uint32_t n = d[pos + 1];
      ++local.records;
      switch (op) {
        case TransparentRunByte:
          if (n < 1) return fail("empty TransparentRun", y);
          if (sprite.colorKey == NoColorKey) return fail("TransparentRun without a key", y);
          pos += 2;
          break;
        case SolidRunByte:
          if (n < 4) return fail("SolidRun of " + std::to_string(n), y);
          if (pos + 6 > size) return fail("record cut short", y);
          if (b == 3 && d[pos + 5] != 0) return fail("24-bit SolidRun fourth byte not 0", y);
          if (b == 1 &&
              !(d[pos + 2] == d[pos + 3] && d[pos + 2] == d[pos + 4] && d[pos + 2] == d[pos + 5])) {
            return fail("8-bit SolidRun value not repeated", y);
          }
          pos += 6;
          break;
        case LiteralRunByte:
          if (n < 4) return fail("LiteralRun of " + std::to_string(n), y);
          pos += 2 + n * b;
          break;
        case MaskedRunByte: {
          if (pos + 3 > size) return fail("record cut short", y);
          const std::uint32_t k = d[pos + 2];
          if (n < 1 || k > n) return fail("MaskedRun counts", y);
          if (sprite.colorKey == NoColorKey && k != n) return fail("MaskedRun without key", y);
          std::uint64_t m = pos + 3 + k * b;
          std::uint32_t bits = 0;
          std::uint32_t group = 0;
          for (; m < size && d[m] != 0; ++m, ++group) {
            for (int j = 0; j < 8; ++j) {
              if ((d[m] >> j) & 1) {
                ++bits;
                if (group * 8 + j >= n) return fail("mask bit past the record", y);
              }
            }
          }
          if (m >= size) return fail("mask without terminator", y);
          if (bits != k) return fail("mask bits differ from k", y);
          ++local.maskedRuns;
          pos = m + 1;
          break;
        }
        default:
          return fail("opcode " + std::to_string(op), y);
      }
      x += n;
      if (x > sprite.width) return fail("row too long", y);
    }
  }
  if (pos + 1 != size || d[pos] != EndOfImageByte) {
    return ::testing::AssertionFailure() << "EndOfImage not the last byte";
  }
  if (stats != nullptr) *stats = local;
  return ::testing::AssertionSuccess();
}

// Encodes many generated images (every kind, both depths, with and without a key, widths
// around the record limit) and checks format, reserved word and round trip; also that the
// stream does not depend on where the image lies or how its rows are padded.
inline void CheckRoundTrips(EncodeFn encode, bool reservedIsHeight) {
  using namespace testimages;
  const std::int32_t widths[] = {1, 3, 4, 8, 9, 17, 64, 255, 256, 257, 263, 700};
  const std::int32_t heights[] = {1, 3};
  for (const std::int32_t depth : {8, 24}) {
    for (const bool withKey : {true, false}) {
      const std::uint32_t key = !withKey ? NoColorKey : depth == 8 ? 7u : 0x00FF00FFu;
      for (const ImageKind kind : kAllImageKinds) {
        for (const std::int32_t width : widths) {
          for (const std::int32_t height : heights) {
            SCOPED_TRACE(Describe(kind, width, height, depth, key));
            auto image = MakeTestImage(kind, width, height, depth, key,
                                       static_cast<std::uint64_t>(width) * 131 + height);
            EncodedSprite sprite;
            ASSERT_OK((sprite.*encode)(*image, key));
            ASSERT_TRUE(CheckStreamFormat(sprite, reservedIsHeight ? height : 0));
            EXPECT_DECODES_TO(sprite, *image, key);
            // The same pixels elsewhere with wider padding give the same stream.
            auto moved = MakeBlankImage(width + 5, height, depth);
            moved->width = width;
            for (std::int32_t y = 0; y < height; ++y) {
              std::memcpy(moved->Row(y), image->Row(y),
                          static_cast<std::size_t>(width) * (depth / 8));
            }
            EncodedSprite again;
            ASSERT_OK((again.*encode)(*moved, key));
            ASSERT_EQ(DataOf(again), DataOf(sprite));
          }
        }
      }
    }
  }
}

// With every allocation of the encoder made to fail in turn, the record gets either no data or
// exactly the stream made with enough memory, and nothing crashes or leaks.
inline void CheckAllocationFailures(EncodeFn encode) {
  using namespace testimages;
  auto image = MakeTestImage(ImageKind::FewColors, 300, 3, 24, 0x00FF00FF, 5);
  EncodedSprite reference;
  ASSERT_OK((reference.*encode)(*image, 0x00FF00FF));
  const Bytes want = DataOf(reference);
  ASSERT_FALSE(want.empty());
  int failures = 0;
  for (std::uint64_t n = 1; n <= 60; ++n) {
    EncodedSprite sprite;
    FailAllocationAt(n);
    const Status status = (sprite.*encode)(*image, 0x00FF00FF);
    FailAllocationAt(0);
    EXPECT_EQ(status.ok(), sprite.data != nullptr) << "allocation " << n;
    if (!status.ok()) {
      EXPECT_EQ(status.code(), StatusCode::kOutOfMemory) << "allocation " << n;
    }
    if (!sprite.data) {
      EXPECT_EQ(sprite.dataSize, 0u) << "allocation " << n;
      ++failures;
    } else {
      EXPECT_EQ(DataOf(sprite), want) << "allocation " << n;
    }
  }
  // The early allocations (tables, nodes, buffer, first blocks) cannot be done without.
  EXPECT_GE(failures, 4);
}

// A 1,000,000 x 2 image encodes on the default stack, keeps the format and round-trips, at 8
// and 24 bits. Row 0 repeats eight key pixels and one opaque pixel (two records per 9 pixels:
// a path of over 200,000 records), row 1 holds short runs of a few colors (many improvements).
inline void CheckWideRows(EncodeFn encode, bool reservedIsHeight) {
  using namespace testimages;
  constexpr std::int32_t kWidth = 1000000;
  for (const std::int32_t depth : {8, 24}) {
    const std::uint32_t key = depth == 8 ? 7u : 0x00FF00FFu;
    SCOPED_TRACE(std::to_string(depth) + "-bit");
    auto image = MakeTestImage(ImageKind::FewColors, kWidth, 2, depth, key, 11);
    for (std::int32_t x = 0; x < kWidth; ++x) {
      PutPixel(*image, x, 0, x % 9 != 8 ? key : 0x10 + static_cast<std::uint32_t>(x % 5));
    }
    EncodedSprite sprite;
    ASSERT_OK((sprite.*encode)(*image, key));
    StreamStats stats;
    ASSERT_TRUE(CheckStreamFormat(sprite, reservedIsHeight ? 2 : 0, &stats));
    EXPECT_GT(stats.records, 2u * (kWidth / 9));
    EXPECT_DECODES_TO(sprite, *image, key);
  }
}

}  // namespace picopak::optimizedchecks
