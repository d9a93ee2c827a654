/*
 * Tests the decoding of an encoded sprite's pixel stream. The stream is an 8-byte prefix followed
 * by records, each an opcode byte with its operands: 0 TransparentRun, 1 SolidRun, 2 LiteralRun, 3
 * MaskedRun, 4 EndOfRow and 5 EndOfImage. MakeSprite wraps a hand-written body into a record, and
 * PixelsOf flattens a decoded image so it can be compared with the packed rows each case expects.
 * Valid streams come from hand-made cases, from random streams built together with their pixels,
 * and from every mask byte. Invalid, cut, damaged and oversized streams must be refused with a
 * given detail or decode within bounds. Allocation failures armed with FailAllocationAt are
 * disarmed with FailAllocationAt(0) straight after the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "tests/picopak/sprite/opcode_bytes.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record holding the stream prefix (streamSize = length, reserved 0) followed by `body`.
EncodedSprite MakeSprite(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                         std::uint32_t key, const Bytes& body) {
  EncodedSprite sprite;
  std::memcpy(sprite.formatId, SpriteFormatId, 16);
  sprite.width = width;
  sprite.height = height;
  sprite.bitsPerPixel = bits;
  sprite.colorKey = key;
  sprite.dataSize = static_cast<std::uint32_t>(8 + body.size());
  sprite.data = std::make_unique<std::uint8_t[]>(sprite.dataSize);
  // The prefix's first word is the whole stream length, counting its own 8 bytes, so body {5}
  // gives 9; a reserved 0 word follows it.
  StoreU32(sprite.data.get(), sprite.dataSize);
  StoreU32(sprite.data.get() + 4, 0);
  std::copy(body.begin(), body.end(), sprite.data.get() + 8);
  return sprite;
}

// Copies only width × bytes-per-pixel bytes of each row, so any padding past a row's pixels is
// left out and images compare by their pixels alone.
Bytes PixelsOf(const Image& image) {
  Bytes all;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.Row(y);
    all.insert(all.end(), row, row + image.width * image.BytesPerPixel());
  }
  return all;
}

// With height 0, EndOfImage alone is a whole stream, whatever the width. A width of 0 with two
// rows still needs one EndOfRow per row before EndOfImage.
TEST(DecodeTest, SmallestStreams) {
  struct Case {
    std::uint32_t width, height;
    Bytes body;
  };
  const Case cases[] = {{0, 0, {5}}, {0, 2, {4, 4, 5}}, {17, 0, {5}}};
  for (std::uint32_t bits : {8u, 24u}) {
    for (const Case& c : cases) {
      const EncodedSprite sprite = MakeSprite(c.width, c.height, bits, 0, c.body);
      auto image = testimages::DecodeImage(sprite);
      ASSERT_TRUE(image) << bits << "-bit " << c.width << "x" << c.height;
      EXPECT_EQ(image->width, static_cast<std::int32_t>(c.width));
      EXPECT_EQ(image->height, static_cast<std::int32_t>(c.height));
      EXPECT_EQ(image->bitsPerPixel, static_cast<std::int32_t>(bits));
    }
  }
}

struct ValidCase {
  const char* what;
  std::uint32_t width, height, bits, key;
  Bytes body;
  Bytes pixels;  // packed rows
};

TEST(DecodeTest, ValidStreamsGiveTheirPixels) {
  // Worked example: a MaskedRun of 12 pixels stores k = 3 pixels (1, 2, 3) under mask 0x15, whose
  // set bits are 0, 2 and 4, then comes the mask's 0 and EndOfRow. So pixels 0, 2 and 4 take the
  // stored values and the rest take the key 0. A SolidRun always carries four value bytes, of
  // which only the first bytes-per-pixel are used. The key fills pixels low byte first, so
  // 0x00FF0080 gives 128, 0, 255.
  const ValidCase cases[] = {
      {"worked example",
       12,
       1,
       8,
       0,
       {3, 12, 3, 1, 2, 3, 0x15, 0, 4},
       {1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"masked 0xFF 0x01: nine stored pixels, then three key pixels",
       12,
       1,
       8,
       7,
       {3, 12, 9, 1, 2, 3, 4, 5, 6, 8, 9, 10, 0xFF, 0x01, 0, 4},
       {1, 2, 3, 4, 5, 6, 8, 9, 10, 7, 7, 7}},
      {"masked with k = 0 and the mask byte 0 at once",
       10,
       1,
       8,
       7,
       {3, 10, 0, 0, 4},
       Bytes(10, 7)},
      {"mask bits past the record's pixels are counted but unused",
       10,
       1,
       8,
       7,
       {3, 10, 9, 1, 2, 3, 4, 5, 6, 8, 9, 99, 0xFF, 0x04, 0, 4},
       {1, 2, 3, 4, 5, 6, 8, 9, 7, 7}},
      {"transparent, solid and literal runs",
       14,
       1,
       8,
       3,
       {0, 2, 1, 4, 9, 9, 9, 9, 2, 4, 5, 6, 7, 8, 1, 4, 1, 0, 0, 0, 4},
       {3, 3, 9, 9, 9, 9, 5, 6, 7, 8, 1, 1, 1, 1}},
      {"two rows", 4, 2, 8, 0, {0, 4, 4, 2, 4, 1, 2, 3, 4, 4}, {0, 0, 0, 0, 1, 2, 3, 4}},
      {"24-bit solid run of 2 pixels; the fourth value byte is ignored",
       2,
       1,
       24,
       0,
       {1, 2, 10, 20, 30, 99, 4},
       {10, 20, 30, 10, 20, 30}},
      {"24-bit key red 255 green 0 blue 128 decodes to 128, 0, 255",
       3,
       1,
       24,
       0x00FF0080,
       {0, 3, 4},
       {128, 0, 255, 128, 0, 255, 128, 0, 255}},
      {"24-bit masked run",
       3,
       1,
       24,
       0x00112233,
       {3, 3, 2, 1, 2, 3, 4, 5, 6, 0x05, 0, 4},
       {1, 2, 3, 0x33, 0x22, 0x11, 4, 5, 6}},
      {"24-bit literal run",
       4,
       1,
       24,
       NoColorKey,
       {2, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 4},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes body = c.body;
    // Every case body stops after its last EndOfRow, so the EndOfImage byte is added here.
    body.push_back(EndOfImageByte);
    const EncodedSprite sprite = MakeSprite(c.width, c.height, c.bits, c.key, body);
    auto image = testimages::DecodeImage(sprite);
    ASSERT_TRUE(image);
    // Decoded rows are expected to be packed with no padding: width 3 at 24 bits gives a stride of
    // 9.
    EXPECT_EQ(image->stride, static_cast<std::ptrdiff_t>(c.width * (c.bits / 8)));
    EXPECT_EQ(PixelsOf(*image), c.pixels);
  }
}

// A valid stream of random records of every kind and of every length they may have, with the
// pixels a plain reading of each record gives: wide rows, so that records far from the end of
// the rows and records near it (where less room is left past them) are both met.
struct RandomStream {
  Bytes body;    // records and EndOfRow bytes, without EndOfImage
  Bytes pixels;  // packed rows
};

RandomStream MakeRandomStream(std::uint32_t width, std::uint32_t height, int b, std::uint32_t key,
                              std::uint32_t seed) {
  // A 32-bit linear congruential generator, so each seed gives the same stream on every run;
  // next(bound) returns 0 to bound − 1, taken from the state's upper bits.
  std::uint32_t state = seed;
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const auto randomPixel = [&](Bytes& to) {
    for (int c = 0; c < b; ++c) to.push_back(static_cast<std::uint8_t>(next(256)));
  };
  RandomStream out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width;) {
      // A count byte holds at most 255 pixels, and no record may run past the row's end.
      const std::uint32_t room = std::min<std::uint32_t>(width - x, 255);
      // Short records mostly, as pictures have them, but every length now and then.
      const std::uint32_t longest = next(4) == 0 ? room : std::min<std::uint32_t>(room, 40);
      // n lies in 1 to longest.
      std::uint32_t n = 1 + next(longest);
      const std::uint32_t kind = next(4);
      // These are the least lengths the decoder accepts. A SolidRun must cover at least 4 bytes of
      // pixels (4 pixels at 8 bits, 2 at 24), a LiteralRun at least 4 pixels, and the other kinds
      // 1.
      const std::uint32_t shortest = kind == 1 ? (b == 1 ? 4 : 2) : kind == 2 ? 4 : 1;
      if (n < shortest) {
        // x is unchanged, so the loop draws again. A TransparentRun of 1 pixel always fits, so
        // every row can still be finished.
        if (room < shortest) continue;  // another kind fits the row's end
        n = shortest;
      }
      out.body.push_back(static_cast<std::uint8_t>(kind));
      out.body.push_back(static_cast<std::uint8_t>(n));
      if (kind == 0) {
        // The key's bytes, low byte first, repeated for each pixel; push_back keeps the low 8 bits
        // of each shift.
        for (std::uint32_t i = 0; i < n * b; ++i) out.pixels.push_back(key >> (8 * (i % b)));
      } else if (kind == 1) {
        Bytes value;
        randomPixel(value);
        // One more random byte, then zero padding up to the four value bytes a SolidRun always
        // carries; only the first b bytes reach the pixels.
        value.push_back(static_cast<std::uint8_t>(next(256)));
        value.resize(4);
        out.body.insert(out.body.end(), value.begin(), value.end());
        for (std::uint32_t i = 0; i < n; ++i) {
          out.pixels.insert(out.pixels.end(), value.begin(), value.begin() + b);
        }
      } else if (kind == 2) {
        for (std::uint32_t i = 0; i < n; ++i) randomPixel(out.body);
        // The n pixels just appended to the body are this record's pixels.
        out.pixels.insert(out.pixels.end(), out.body.end() - n * b, out.body.end());
      } else {
        // Mask bytes for the first groups (none may be 0), the rest transparent.
        const std::uint32_t groups = (n + 7) / 8;
        // Draws 0 to groups mask bytes; every group after the last mask byte is wholly
        // transparent.
        const std::uint32_t maskBytes = next(groups + 1);
        Bytes mask, stored;
        for (std::uint32_t g = 0; g < maskBytes; ++g) {
          const std::uint32_t inside = std::min<std::uint32_t>(n - 8 * g, 8);
          // Draws 1 to 2^inside − 1. It is never 0, since a 0 ends the mask, and it sets no bit
          // past the record's last pixel. For n = 10, the second group has inside = 2 and gets 1
          // to 3.
          mask.push_back(static_cast<std::uint8_t>(1 + next((1u << inside) - 1)));
        }
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i / 8 < maskBytes && ((mask[i / 8] >> (i % 8)) & 1) != 0) {
            randomPixel(stored);
            out.pixels.insert(out.pixels.end(), stored.end() - b, stored.end());
          } else {
            for (int c = 0; c < b; ++c) out.pixels.push_back(key >> (8 * c));
          }
        }
        // k, the stored pixel count, equals the number of set mask bits, which the decoder
        // requires.
        out.body.push_back(static_cast<std::uint8_t>(stored.size() / b));
        out.body.insert(out.body.end(), stored.begin(), stored.end());
        out.body.insert(out.body.end(), mask.begin(), mask.end());
        // The 0 that ends the mask.
        out.body.push_back(0);
      }
      x += n;
    }
    // Each row ends with an EndOfRow byte.
    out.body.push_back(4);
  }
  return out;
}

// Widths 300 and 1000 pass the 255-pixel record limit, so their rows take several records. Each
// stream is decoded with one thread and with two, and both must give the same pixels.
TEST(DecodeTest, RandomValidStreamsGiveTheirPixels) {
  for (const std::uint32_t bits : {8u, 24u}) {
    for (const std::uint32_t width : {1u, 7u, 33u, 300u, 1000u}) {
      for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(std::to_string(bits) + "-bit, width " + std::to_string(width) + ", seed " +
                     std::to_string(seed));
        const std::uint32_t key = bits == 8 ? 0x5A : 0x00A1B2C3;
        RandomStream stream = MakeRandomStream(width, 12, bits / 8, key, seed);
        stream.body.push_back(EndOfImageByte);
        const EncodedSprite sprite = MakeSprite(width, 12, bits, key, stream.body);
        for (const int threads : {1, 2}) {
          std::unique_ptr<Image> image;
          ASSERT_TRUE(sprite.Decode(nullptr, image, threads).ok());
          EXPECT_EQ(PixelsOf(*image), stream.pixels) << threads << " threads";
        }
      }
    }
  }
}

// Each detail names the row and the offset of the offending byte, counted from the start of the
// data with the prefix included, so the first record is byte 8. A record cut short by the stream's
// end is reported at its own start: 14 after a first 8-bit record of 4 pixels, 22 after a 24-bit
// one. A missing EndOfImage is reported at the stream's length.
TEST(DecodeTest, InvalidStreamsAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t width, height, bits;
    Bytes body;          // after the prefix; the whole stream as given
    const char* detail;  // which rule broke, and where
  };
  // clang-format off
  const Case cases[] = {
      {"depth other than 8 or 24", 1, 1, 16, {1, 4, 1, 1, 1, 1, 4, 5},
       "16 bits per pixel (8 or 24 are decoded)"},
      {"opcode above 5", 0, 1, 8, {6, 4, 5},
       "row 0, byte 8: unknown opcode"},
      {"TransparentRun of 0 pixels", 1, 1, 8, {0, 0, 0, 1, 4, 5},
       "row 0, byte 8: TransparentRun of 0 pixels"},
      {"SolidRun of 3 pixels, 8-bit", 3, 1, 8, {1, 3, 1, 1, 1, 1, 4, 5},
       "row 0, byte 8: SolidRun shorter than 4 bytes of pixels"},
      {"SolidRun of 1 pixel, 24-bit", 1, 1, 24, {1, 1, 1, 1, 1, 0, 4, 5},
       "row 0, byte 8: SolidRun shorter than 4 bytes of pixels"},
      {"LiteralRun of 3 pixels", 3, 1, 8, {2, 3, 1, 2, 3, 4, 5},
       "row 0, byte 8: LiteralRun of fewer than 4 pixels"},
      {"MaskedRun with k > n", 2, 1, 8, {3, 2, 3, 1, 2, 3, 0x03, 0, 4, 5},
       "row 0, byte 8: MaskedRun stores more pixels than it covers"},
      {"MaskedRun of 0 pixels", 0, 1, 8, {3, 0, 0, 0, 4, 5},
       "row 0, byte 8: MaskedRun of 0 pixels"},
      {"mask with more set bits than k", 2, 1, 8, {3, 2, 1, 1, 0x03, 0, 4, 5},
       "row 0, byte 8: the MaskedRun's mask does not set one bit per stored pixel"},
      {"mask with fewer set bits than k", 2, 1, 8, {3, 2, 2, 1, 2, 0x01, 0, 4, 5},
       "row 0, byte 8: the MaskedRun's mask does not set one bit per stored pixel"},
      {"empty group before an opaque one", 24, 1, 8, {3, 24, 2, 1, 2, 0x01, 0, 0x01, 0, 4, 5},
       "row 0, byte 8: the MaskedRun's mask does not set one bit per stored pixel"},
      {"bytes after EndOfImage", 0, 1, 8, {4, 5, 5},
       "row 1, byte 9: bytes follow EndOfImage"},
      {"missing EndOfImage", 4, 1, 8, {2, 4, 1, 2, 3, 4, 4},
       "row 1, byte 15: the stream ends without EndOfImage"},
      {"one row too few", 4, 2, 8, {2, 4, 1, 2, 3, 4, 4, 5},
       "row 1, byte 15: EndOfImage before the last row ended"},
      {"one row too many", 0, 1, 8, {4, 4, 5},
       "row 1, byte 9: EndOfRow after the last row"},
      {"row one pixel short", 8, 1, 8, {0, 7, 4, 5},
       "row 0, byte 10: the row does not hold exactly the sprite's width"},
      {"row one pixel long", 8, 1, 8, {0, 9, 4, 5},
       "row 0, byte 8: the record runs past the sprite's width"},
      {"record carries x beyond width", 8, 1, 8, {0, 7, 0, 7, 4, 5},
       "row 0, byte 10: the record runs past the sprite's width"},
      {"pixel record after the last row", 1, 1, 8, {0, 1, 4, 0, 1, 5},
       "row 1, byte 11: a pixel record after the last row"},
      // Records cut off by the end of the stream, after a first record of 4 pixels.
      {"count byte beyond the stream", 8, 1, 8, {2, 4, 1, 2, 3, 4, 0},
       "row 0, byte 14: the record is cut short by the end of the stream"},
      {"SolidRun value beyond the stream", 8, 1, 8, {2, 4, 1, 2, 3, 4, 1, 4, 1, 1},
       "row 0, byte 14: the record is cut short by the end of the stream"},
      {"LiteralRun pixels beyond the stream", 8, 1, 8, {2, 4, 1, 2, 3, 4, 2, 4, 1, 2, 3},
       "row 0, byte 14: the record is cut short by the end of the stream"},
      {"MaskedRun k beyond the stream", 8, 1, 8, {2, 4, 1, 2, 3, 4, 3, 4},
       "row 0, byte 14: the record is cut short by the end of the stream"},
      {"MaskedRun stored pixels beyond the stream", 8, 1, 24,
       {2, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 3, 4, 4, 1, 2, 3},
       "row 0, byte 22: the record is cut short by the end of the stream"},
      {"mask without its 0 inside the stream", 8, 1, 8,
       {2, 4, 1, 2, 3, 4, 3, 4, 4, 1, 2, 3, 4, 0x0F},
       "row 0, byte 14: the MaskedRun's mask has no terminating 0"},
      {"stream of exactly the prefix", 0, 0, 8, {},
       "a stream of 8 bytes is not longer than its 8-byte prefix"},
      {"width beyond 31 bits", 0x80000000u, 1, 8, {0, 255, 4, 5},
       "a stream of 12 bytes cannot hold 2147483648 x 1 pixels"},
      {"rows the stream cannot cover", 1, 1000000, 8, {0, 1, 4, 5},
       "a stream of 12 bytes cannot hold 1 x 1000000 pixels"},
      {"row width the stream cannot cover", 256, 1, 8, {0, 255, 4, 5},
       "a stream of 12 bytes cannot hold 256 x 1 pixels"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The verdict must not depend on the key, so each case is tried with key 0 and with
    // NoColorKey.
    for (std::uint32_t key : {0u, NoColorKey}) {
      const EncodedSprite sprite = MakeSprite(c.width, c.height, c.bits, key, c.body);
      std::unique_ptr<Image> image;
      const Status status = sprite.Decode(nullptr, image);
      EXPECT_EQ(status.code(), StatusCode::kInvalidData) << c.what << ", key " << key;
      EXPECT_STREQ(status.detail(), c.detail) << c.what;
      EXPECT_FALSE(image) << c.what;
    }
  }
}

TEST(DecodeTest, RecordWithoutDataOrWithShortDataSizeIsRefused) {
  EncodedSprite sprite = MakeSprite(0, 0, 8, 0, {5});
  std::unique_ptr<Image> image;
  // dataSize decides here, not the prefix's length word. Sizes 0, 1 and 8 leave no byte past the
  // prefix and are refused, while 9 covers the body's EndOfImage and decodes.
  for (std::uint32_t size : {0u, 1u, 8u}) {
    sprite.dataSize = size;
    const Status status = sprite.Decode(nullptr, image);
    EXPECT_EQ(status.code(), StatusCode::kInvalidData) << size;
    EXPECT_EQ(status.detail(), "a stream of " + std::to_string(size) +
                                   " bytes is not longer than its 8-byte prefix");
  }
  sprite.dataSize = 9;
  EXPECT_TRUE(testimages::DecodeImage(sprite));
  // With the buffer gone, the record is refused even though dataSize is still 9.
  sprite.data.reset();
  const Status status = sprite.Decode(nullptr, image);
  EXPECT_EQ(status.code(), StatusCode::kInvalidData);
  EXPECT_STREQ(status.detail(), "the record holds no stream");
  EXPECT_FALSE(image);
}

TEST(DecodeTest, DecodingStopsAtDataSize) {
  // The stream's last byte is EndOfImage only inside a larger buffer: dataSize ends it early.
  EncodedSprite sprite = MakeSprite(4, 1, 8, 0, {2, 4, 1, 2, 3, 4, 4, 5});
  // The prefix still holds the full length; only dataSize shrinks, and that alone makes the decode
  // fail.
  sprite.dataSize -= 1;
  EXPECT_FALSE(testimages::DecodeImage(sprite));
}

TEST(DecodeTest, UncoverableSizesAreRefusedBeforeAllocating) {
  // Huge sizes whose buffer would dwarf the stream: refused without any allocation, so the
  // failure armed here is still pending afterwards.
  const EncodedSprite sprites[] = {
      MakeSprite(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {0, 255, 4, 5}),
      MakeSprite(4000000, 4000000, 8, 0, {0, 255, 4, 5}),
  };
  for (const EncodedSprite& sprite : sprites) {
    // Arms a failure on the next allocation. If Decode allocated nothing, the AllocArray below is
    // that allocation and must fail. FailAllocationAt(0) then disarms it for the next sprite.
    FailAllocationAt(1);
    EXPECT_FALSE(testimages::DecodeImage(sprite));
    EXPECT_FALSE(AllocArray<std::uint8_t>(1)) << "Decode allocated for " << sprite.width;
    FailAllocationAt(0);
  }
}

TEST(DecodeTest, FailedAllocationGivesNoImage) {
  const EncodedSprite sprite = MakeSprite(4, 1, 8, 0, {0, 4, 4, 5});
  Palette palette;
  palette.entries = std::make_unique<std::uint32_t[]>(2);
  palette.count = 2;
  // The image record, its pixels, its palette record and the palette's entries: a failure of
  // any of them gives no image; a failure armed further away is not reached.
  for (std::uint64_t n = 1; n <= 5; ++n) {
    FailAllocationAt(n);
    std::unique_ptr<Image> image;
    const Status status = sprite.Decode(&palette, image);
    // Disarmed at once, so that no later allocation in the loop meets the armed failure.
    FailAllocationAt(0);
    EXPECT_EQ(image != nullptr, n == 5) << "failing allocation " << n;
    EXPECT_EQ(status.code(), n == 5 ? StatusCode::kOk : StatusCode::kOutOfMemory) << n;
  }
}

TEST(DecodeTest, EightBitImageGetsACopyOfThePalette) {
  Palette palette;
  palette.entries = std::make_unique<std::uint32_t[]>(3);
  palette.count = 3;
  palette.entries[0] = 0x112233;
  palette.entries[1] = 0x445566;
  palette.entries[2] = 0x778899;
  const EncodedSprite sprite = MakeSprite(1, 1, 8, 0, {0, 1, 4, 5});
  auto image = testimages::DecodeImage(sprite, &palette);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->palette);
  ASSERT_EQ(image->palette->count, 3);
  // The image's palette is a copy with its own entries, not the caller's buffer.
  EXPECT_NE(image->palette->entries.get(), palette.entries.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(image->palette->entries[i], palette.entries[i]);
  EXPECT_EQ(palette.count, 3);  // the given palette is not taken over
  ASSERT_TRUE(palette.entries);

  // An empty palette still gives the image a palette record, with count 0.
  const Palette empty;
  auto withEmpty = testimages::DecodeImage(sprite, &empty);
  ASSERT_TRUE(withEmpty);
  ASSERT_TRUE(withEmpty->palette);
  EXPECT_EQ(withEmpty->palette->count, 0);

  // A 24-bit image gets no palette even when one is given.
  const EncodedSprite sprite24 = MakeSprite(1, 1, 24, 0, {0, 1, 4, 5});
  auto image24 = testimages::DecodeImage(sprite24, &palette);
  ASSERT_TRUE(image24);
  EXPECT_FALSE(image24->palette);
}

TEST(DecodeTest, DamagedStreamsFailOrDecodeWithinBounds) {
  // Valid streams with bytes changed, inserted or cut off: every decode either fails or gives
  // an image of the record's size. Under the sanitizers this also shows that no damaged
  // stream makes the decoder read or write outside its buffers (each stream is allocated to
  // its exact length).
  testimages::TestRng rng(77);
  for (std::int32_t bits : {8, 24}) {
    for (testimages::ImageKind kind : testimages::kAllImageKinds) {
      const std::uint32_t key = bits == 8 ? 0x2A : 0xFF00FF;
      auto image = testimages::MakeTestImage(kind, 40, 3, bits, key, 9);
      EncodedSprite good;
      EXPECT_OK(good.EncodeFast(*image, key));
      ASSERT_TRUE(good.data);
      const Bytes stream(good.data.get(), good.data.get() + good.dataSize);
      for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = stream;
        // at lies in 8 to size − 1, so only the body is damaged. MakeSprite below rebuilds the
        // prefix to match the new length.
        const std::size_t at = 8 + rng.Below(static_cast<std::uint32_t>(damaged.size() - 8));
        // Trials rotate through three kinds of damage: a byte replaced at random, a byte of 0 to 5
        // (an opcode's range) inserted, or the stream cut at at.
        switch (trial % 3) {
          case 0:
            damaged[at] = static_cast<std::uint8_t>(rng.Next());
            break;
          case 1:
            damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                           static_cast<std::uint8_t>(rng.Below(6)));
            break;
          default:
            damaged.resize(at);
        }
        const EncodedSprite sprite = MakeSprite(good.width, good.height, good.bitsPerPixel, key,
                                                Bytes(damaged.begin() + 8, damaged.end()));
        auto decoded = testimages::DecodeImage(sprite, image->palette.get());
        // Failing is allowed; a decode that succeeds must keep the record's 40 × 3 size.
        if (decoded) {
          EXPECT_EQ(decoded->width, 40);
          EXPECT_EQ(decoded->height, 3);
        }
      }
    }
  }
}

// Every mask byte, in whole groups, in groups cut short by the record's end (with mask bits
// past it) and followed by transparent groups, on 8-bit and 24-bit rows with records after it:
// each pixel is the next stored pixel where its bit is set and the key elsewhere.
TEST(DecodeTest, MaskedRunsTakeTheirPixelsForEveryMaskByte) {
  for (const std::uint32_t bits : {8u, 24u}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    const std::uint32_t b = bits / 8;
    const std::uint32_t key = bits == 8 ? 200 : 0x00C8C9CA;
    // One row holds four MaskedRuns of 8, 12, 16 and 5 pixels and a LiteralRun of 4 pixels: 45
    // pixels in all.
    constexpr std::uint32_t kWidth = 8 + 12 + 16 + 5 + 4;
    Bytes body, expected;
    // A MaskedRun of `n` pixels with `maskBytes`, its stored pixel bytes counting up from
    // `first`.
    const auto masked = [&](std::uint32_t n, const Bytes& maskBytes, std::uint8_t first) {
      // Stored pixels follow the set bits of every mask byte, including bits past n, since k must
      // count them all.
      Bytes stored;
      for (const std::uint8_t m : maskBytes) {
        for (int j = 0; j < 8; ++j) {
          if ((m >> j) & 1) {
            for (std::uint32_t c = 0; c < b; ++c) {
              stored.push_back(static_cast<std::uint8_t>(first + stored.size()));
            }
          }
        }
      }
      body.push_back(MaskedRunByte);
      body.push_back(static_cast<std::uint8_t>(n));
      body.push_back(static_cast<std::uint8_t>(stored.size() / b));
      body.insert(body.end(), stored.begin(), stored.end());
      body.insert(body.end(), maskBytes.begin(), maskBytes.end());
      body.push_back(0);
      // Pixel i takes the next stored pixel where its bit is set and the key, low byte first,
      // elsewhere. Bits past n are never reached here, so the stored pixels they stand for go
      // unused.
      std::size_t next = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const bool opaque = i / 8 < maskBytes.size() && ((maskBytes[i / 8] >> (i % 8)) & 1);
        for (std::uint32_t c = 0; c < b; ++c) {
          expected.push_back(opaque ? stored[next++] : static_cast<std::uint8_t>(key >> (8 * c)));
        }
      }
    };
    // One row for each mask value from 1 to 255, which is why the sprite below has 255 rows.
    for (int m = 1; m < 256; ++m) {
      const auto mask = static_cast<std::uint8_t>(m);
      masked(8, {mask}, 1);
      // ~mask | 0x01 keeps the second byte nonzero, since a 0 there would end the mask after the
      // first group.
      masked(12, {mask, static_cast<std::uint8_t>(~mask | 0x01)}, 60);  // bits 4 to 7 unused
      // One mask byte covering 16 pixels, so pixels 8 to 15 are all transparent.
      masked(16, {mask}, 120);
      // Bit 7 unused (set where it leaves no more stored pixels than the record's 5).
      const auto low = static_cast<std::uint8_t>(mask & 0x1F);
      // For example, mask 0x1F keeps its five bits, while mask 0x20 gives low = 0 and the byte
      // 0x80. That is a nonzero mask with one stored pixel that goes unused, and all five pixels
      // keyed.
      masked(5, {static_cast<std::uint8_t>(low == 0x1F ? low : low | 0x80)}, 180);
      // A LiteralRun after the masked runs shows that reading resumes at the right byte after each
      // mask's terminating 0.
      body.insert(body.end(), {LiteralRunByte, 4});
      for (std::uint32_t i = 0; i < 4 * b; ++i) {
        body.push_back(static_cast<std::uint8_t>(9 + i));
        expected.push_back(static_cast<std::uint8_t>(9 + i));
      }
      body.push_back(EndOfRowByte);
    }
    body.push_back(EndOfImageByte);
    const EncodedSprite sprite = MakeSprite(kWidth, 255, bits, key, body);
    auto image = testimages::DecodeImage(sprite);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), expected);
  }
}

// Decoding reads the record only: its bytes and its colorKey are the same afterwards.
TEST(DecodeTest, RecordIsNotChanged) {
  const EncodedSprite sprite = MakeSprite(4, 1, 8, 9, {0, 4, 4, 5});
  const Bytes before(sprite.data.get(), sprite.data.get() + sprite.dataSize);
  ASSERT_TRUE(testimages::DecodeImage(sprite));
  EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize), before);
  EXPECT_EQ(sprite.colorKey, 9u);
}

}  // namespace
}  // namespace picopak
