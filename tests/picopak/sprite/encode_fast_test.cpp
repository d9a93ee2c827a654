#include "picopak/sprite/encode_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "tests/picopak/sprite/big_pixels.h"
#include "tests/picopak/sprite/opcode_bytes.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

using testimages::ImageFromRow24;
using testimages::ImageFromRow8;
using testimages::ImageKind;
using testimages::MakeTestImage;
using Bytes = std::vector<std::uint8_t>;

// A whole stream: prefix (streamSize, reserved 0), the body as given, EndOfImage.
Bytes Stream(const Bytes& body) {
  Bytes stream(8 + body.size() + 1, 0);
  std::copy(body.begin(), body.end(), stream.begin() + 8);
  stream.back() = EndOfImageByte;
  StoreU32(stream.data(), static_cast<std::uint32_t>(stream.size()));
  return stream;
}

Bytes DataOf(const EncodedSprite& sprite) {
  if (!sprite.data) return {};
  return Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize);
}

Bytes Repeat(std::size_t n, std::uint8_t value) {
  return Bytes(n, value);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The bytes of one MaskedRun over `pixels` (24-bit values) with the given key, built from the
// record's definition.
Bytes MaskedRecord24(const std::vector<std::uint32_t>& pixels, std::uint32_t key) {
  Bytes stored, mask;
  for (std::size_t g = 0; g < pixels.size(); g += 8) {
    std::uint8_t bits = 0;
    for (std::size_t j = 0; j < 8 && g + j < pixels.size(); ++j) {
      const std::uint32_t p = pixels[g + j];
      if (p != key) {
        bits |= static_cast<std::uint8_t>(1u << j);
        stored.push_back(static_cast<std::uint8_t>(p));
        stored.push_back(static_cast<std::uint8_t>(p >> 8));
        stored.push_back(static_cast<std::uint8_t>(p >> 16));
      }
    }
    if (g + 8 <= pixels.size() || bits != 0) mask.push_back(bits);
  }
  Bytes record = {MaskedRunByte, static_cast<std::uint8_t>(pixels.size()),
                  static_cast<std::uint8_t>(stored.size() / 3)};
  return Concat({record, stored, mask, {0}});
}

// The fast encoder written as plainly as its rules read, pixel by pixel, for comparison with
// the real one, whose look-ahead is organised for speed.
class ReferenceEncoder {
 public:
  ReferenceEncoder(const Image& image, std::uint32_t key) : image_(image), key_(key) {}

  Bytes Encode() {
    out_.assign(8, 0);
    for (row_ = 0; row_ < image_.height; ++row_) {
      std::int32_t x = 0;
      while (x < image_.width) x += Choose(x);
      out_.push_back(EndOfRowByte);
    }
    out_.push_back(EndOfImageByte);
    StoreU32(out_.data(), static_cast<std::uint32_t>(out_.size()));
    return out_;
  }

 private:
  std::uint32_t Pixel(std::int32_t x) const { return testimages::GetPixel(image_, x, row_); }
  bool IsKey(std::int32_t x) const {
    const std::uint32_t mask = image_.bitsPerPixel == 8 ? 0xFF : 0xFFFFFF;
    return key_ != NoColorKey && Pixel(x) == (key_ & mask);
  }
  std::int32_t KeyRun(std::int32_t x) const {
    std::int32_t n = 0;
    while (x + n < image_.width && IsKey(x + n)) ++n;
    return n;
  }
  std::int32_t EqualRun(std::int32_t x) const {
    std::int32_t n = 0;
    while (x + n < image_.width && Pixel(x + n) == Pixel(x)) ++n;
    return n;
  }
  std::int32_t OpaqueRun(std::int32_t x) const {
    std::int32_t n = 0;
    while (x + n < image_.width && !IsKey(x + n)) ++n;
    return n;
  }
  void PushPixel(std::int32_t x) {
    const std::uint32_t p = Pixel(x);
    out_.push_back(static_cast<std::uint8_t>(p));
    if (image_.bitsPerPixel == 24) {
      out_.push_back(static_cast<std::uint8_t>(p >> 8));
      out_.push_back(static_cast<std::uint8_t>(p >> 16));
    }
  }

  std::int32_t Choose(std::int32_t x) {
    const std::int32_t m = image_.width - x;
    if (IsKey(x)) {
      const std::int32_t run = KeyRun(x);
      if (run >= 7) {
        for (std::int32_t left = run; left > 0; left -= 255) {
          out_.push_back(TransparentRunByte);
          out_.push_back(static_cast<std::uint8_t>(left > 255 ? 255 : left));
        }
        return run;
      }
      return Masked(x, m);
    }
    const std::int32_t equal = EqualRun(x);
    if (equal >= 8) {
      Pieces(equal, [&](std::int32_t n, std::int32_t) {
        const std::uint32_t p = Pixel(x);
        const Bytes value = image_.bitsPerPixel == 8 ? Bytes(4, static_cast<std::uint8_t>(p))
                                                     : Bytes{static_cast<std::uint8_t>(p),
                                                             static_cast<std::uint8_t>(p >> 8),
                                                             static_cast<std::uint8_t>(p >> 16), 0};
        out_.push_back(SolidRunByte);
        out_.push_back(static_cast<std::uint8_t>(n));
        out_.insert(out_.end(), value.begin(), value.end());
      });
      return equal;
    }
    if (OpaqueRun(x) >= 8) {
      std::int32_t length = 8;
      while (length < m && !IsKey(x + length) && EqualRun(x + length) < 8) ++length;
      Pieces(length, [&](std::int32_t n, std::int32_t offset) {
        out_.push_back(LiteralRunByte);
        out_.push_back(static_cast<std::uint8_t>(n));
        for (std::int32_t i = 0; i < n; ++i) PushPixel(x + offset + i);
      });
      return length;
    }
    return Masked(x, m);
  }

  // Solid and literal pieces: 255 at a time, the last one at least 8.
  template <class Emit>
  void Pieces(std::int32_t length, Emit emit) {
    std::int32_t offset = 0;
    while (length > 255) {
      const std::int32_t n = length - 255 < 8 ? length - 8 : 255;
      emit(n, offset);
      offset += n;
      length -= n;
    }
    emit(length, offset);
  }

  std::int32_t Masked(std::int32_t x, std::int32_t m) {
    std::int32_t length = m;
    if (m > 8) {
      length = 8;
      while (length < m) {
        const std::int32_t p = x + length;
        if (IsKey(p) && KeyRun(p) >= 7) break;
        if (!IsKey(p) && OpaqueRun(p) >= 8) break;
        ++length;
      }
    }
    for (std::int32_t start = 0; start < length; start += 255) {
      const std::int32_t n = length - start > 255 ? 255 : length - start;
      Bytes mask;
      out_.push_back(MaskedRunByte);
      out_.push_back(static_cast<std::uint8_t>(n));
      const std::size_t kAt = out_.size();
      out_.push_back(0);
      std::uint8_t k = 0;
      for (std::int32_t g = 0; g < n; g += 8) {
        std::uint8_t bits = 0;
        for (std::int32_t j = 0; j < 8 && g + j < n; ++j) {
          if (!IsKey(x + start + g + j)) {
            bits |= static_cast<std::uint8_t>(1 << j);
            PushPixel(x + start + g + j);
            ++k;
          }
        }
        if (g + 8 <= n || bits != 0) mask.push_back(bits);
      }
      out_[kAt] = k;
      out_.insert(out_.end(), mask.begin(), mask.end());
      out_.push_back(0);
    }
    return length;
  }

  const Image& image_;
  std::uint32_t key_;
  std::int32_t row_ = 0;
  Bytes out_;
};

TEST(EncodeFastTest, WorkedExampleIsEighteenBytes) {
  auto image = ImageFromRow8({1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0});
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeFast(*image, 0));
  const Bytes expected = {18, 0, 0, 0, 0, 0, 0, 0, 3, 12, 3, 1, 2, 3, 0x15, 0, 4, 5};
  EXPECT_EQ(DataOf(sprite), expected);
  EXPECT_EQ(sprite.dataSize, 18u);
  EXPECT_EQ(0, std::memcmp(sprite.formatId, SpriteFormatId, 16));
  EXPECT_EQ(sprite.width, 12u);
  EXPECT_EQ(sprite.height, 1u);
  EXPECT_EQ(sprite.bitsPerPixel, 8u);
  EXPECT_EQ(sprite.colorKey, 0u);
}

struct Row8Case {
  const char* what;
  Bytes row;
  std::uint32_t key;
  Bytes records;  // the row's records, before EndOfRow
};

TEST(EncodeFastTest, RowsOf8BitPixelsGiveTheirExactRecords) {
  Bytes noisy20;
  for (int i = 0; i < 20; ++i) noisy20.push_back(static_cast<std::uint8_t>(10 + i % 3));
  Bytes distinct270, distinct262;
  for (int i = 0; i < 270; ++i) distinct270.push_back(static_cast<std::uint8_t>(1 + i % 200));
  distinct262.assign(distinct270.begin(), distinct270.begin() + 262);

  const Row8Case cases[] = {
      {"6 key pixels", Repeat(6, 0), 0, {3, 6, 0, 0}},
      {"7 key pixels", Repeat(7, 0), 0, {0, 7}},
      {"10 equal pixels, no key", Repeat(10, 5), NoColorKey, {1, 10, 5, 5, 5, 5}},
      {"7 equal pixels, no key", Repeat(7, 5), NoColorKey, {3, 7, 7, 5, 5, 5, 5, 5, 5, 5, 0x7F, 0}},
      {"8 equal pixels", Repeat(8, 9), 0, {1, 8, 9, 9, 9, 9}},
      {"300 equal pixels", Repeat(300, 9), 0, {1, 255, 9, 9, 9, 9, 1, 45, 9, 9, 9, 9}},
      {"260 equal pixels", Repeat(260, 9), 0, {1, 252, 9, 9, 9, 9, 1, 8, 9, 9, 9, 9}},
      {"600 key pixels", Repeat(600, 7), 7, {0, 255, 0, 255, 0, 90}},
      {"255 key pixels", Repeat(255, 7), 7, {0, 255}},
      {"256 key pixels", Repeat(256, 7), 7, {0, 255, 0, 1}},
      {"20 pixels, no 8 neighbours equal", noisy20, NoColorKey, Concat({{2, 20}, noisy20})},
      {"270 distinct pixels", distinct270, NoColorKey,
       Concat({{2, 255},
               Bytes(distinct270.begin(), distinct270.begin() + 255),
               {2, 15},
               Bytes(distinct270.begin() + 255, distinct270.end())})},
      {"262 distinct pixels", distinct262, NoColorKey,
       Concat({{2, 254},
               Bytes(distinct262.begin(), distinct262.begin() + 254),
               {2, 8},
               Bytes(distinct262.begin() + 254, distinct262.end())})},
      {"literal ended by 7 key pixels",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0},
       0,
       {2, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 7}},
      {"literal ended by 8 equal pixels",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 6, 6, 6, 6, 6, 6, 6},
       0,
       {2, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 8, 6, 6, 6, 6}},
      {"literal keeps a single key pixel out",
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 9},
       0,
       {2, 8, 1, 2, 3, 4, 5, 6, 7, 8, 3, 2, 1, 9, 0x02, 0}},
      {"masked ended by 8 opaque pixels",
       {1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12},
       0,
       {3, 8, 4, 1, 2, 3, 4, 0x55, 0, 2, 8, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"masked ended by 7 key pixels",
       {1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       {3, 8, 4, 1, 2, 3, 4, 0x55, 0, 0, 7}},
      {"masked goes on over 6 key pixels",
       {1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0},
       0,
       {3, 14, 4, 1, 2, 3, 4, 0x55, 0}},
      {"short key run inside a masked stretch",
       {1, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 4},
       0,
       {3, 16, 4, 1, 2, 3, 4, 0x81, 0x81, 0}},
      {"7 equal opaque pixels then the key",
       {3, 3, 3, 3, 3, 3, 3, 0},
       0,
       {3, 8, 7, 3, 3, 3, 3, 3, 3, 3, 0x7F, 0}},
      {"trailing key pixels of an incomplete group", {5, 0, 0}, 0, {3, 3, 1, 5, 0x01, 0}},
      {"a single pixel", {5}, NoColorKey, {3, 1, 1, 5, 0x01, 0}},
  };
  for (const Row8Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = ImageFromRow8(c.row);
    EncodedSprite sprite;
    EXPECT_OK(sprite.EncodeFast(*image, c.key));
    EXPECT_EQ(DataOf(sprite), Stream(Concat({c.records, {EndOfRowByte}})));
  }
}

TEST(EncodeFastTest, RowsOf24BitPixelsGiveTheirExactRecords) {
  constexpr std::uint32_t kKey = 0xFF00FF;
  // A masked stretch of 300 pixels: every third pixel is the key, so no run ever reaches a
  // threshold; it is cut into 255 pixels and 45 pixels, each built on its own.
  std::vector<std::uint32_t> masked300;
  for (std::uint32_t i = 0; i < 300; ++i)
    masked300.push_back(i % 3 == 2 ? kKey : (0x010203 * i) & 0xFFFFFF);
  const std::vector<std::uint32_t> first(masked300.begin(), masked300.begin() + 255);
  const std::vector<std::uint32_t> rest(masked300.begin() + 255, masked300.end());

  struct Case {
    const char* what;
    std::vector<std::uint32_t> row;
    std::uint32_t key;
    Bytes records;
  };
  const Case cases[] = {
      {"10 equal pixels: value bytes blue, green, red, then 0",
       std::vector<std::uint32_t>(10, 0x123456),
       kKey,
       {1, 10, 0x56, 0x34, 0x12, 0}},
      {"7 key pixels", std::vector<std::uint32_t>(7, kKey), kKey, {0, 7}},
      {"6 key pixels", std::vector<std::uint32_t>(6, kKey), kKey, {3, 6, 0, 0}},
      {"pixel equal to the key in two bytes only",
       {0xFF00FE, kKey},
       kKey,
       {3, 2, 1, 0xFE, 0x00, 0xFF, 0x01, 0}},
      {"no key: the key's color is an ordinary pixel", std::vector<std::uint32_t>(7, kKey),
       NoColorKey, MaskedRecord24(std::vector<std::uint32_t>(7, kKey), NoColorKey)},
      {"300-pixel masked stretch", masked300, kKey,
       Concat({MaskedRecord24(first, kKey), MaskedRecord24(rest, kKey)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = ImageFromRow24(c.row);
    EncodedSprite sprite;
    EXPECT_OK(sprite.EncodeFast(*image, c.key));
    EXPECT_EQ(DataOf(sprite), Stream(Concat({c.records, {EndOfRowByte}})));
    EXPECT_DECODES_TO(sprite, *image, c.key);
  }
  // The 255-pixel piece of the stretch above ends with a 7-pixel group.
  EXPECT_EQ(MaskedRecord24(first, kKey)[1], 255);
  EXPECT_EQ(MaskedRecord24(rest, kKey)[1], 45);
}

TEST(EncodeFastTest, EmptyRowsAndImages) {
  struct Case {
    std::int32_t width, height;
    Bytes stream;
  };
  const Case cases[] = {
      {5, 0, {9, 0, 0, 0, 0, 0, 0, 0, 5}},
      {0, 0, {9, 0, 0, 0, 0, 0, 0, 0, 5}},
      {0, 2, {11, 0, 0, 0, 0, 0, 0, 0, 4, 4, 5}},
  };
  for (int bits : {8, 24}) {
    for (const Case& c : cases) {
      auto image = testimages::MakeBlankImage(c.width, c.height, bits);
      EncodedSprite sprite;
      EXPECT_OK(sprite.EncodeFast(*image, 0));
      EXPECT_EQ(DataOf(sprite), c.stream) << bits << "-bit " << c.width << "x" << c.height;
    }
  }
}

TEST(EncodeFastTest, OtherDepthsGetHeaderButNoData) {
  auto image = MakeTestImage(ImageKind::Noise, 4, 4, 8, 0);
  image->bitsPerPixel = 16;
  EncodedSprite sprite;
  // Some data to release.
  ASSERT_OK(sprite.EncodeFast(*MakeTestImage(ImageKind::Noise, 4, 4, 8, 0), 0));
  ASSERT_TRUE(sprite.data);
  EXPECT_EQ(sprite.EncodeFast(*image, 3).code(), StatusCode::kInvalidArgument);
  EXPECT_FALSE(sprite.data);
  EXPECT_EQ(sprite.dataSize, 0u);
  EXPECT_EQ(sprite.bitsPerPixel, 16u);
  EXPECT_EQ(sprite.colorKey, 3u);
  EXPECT_EQ(sprite.width, 4u);
}

TEST(EncodeFastTest, FailedAllocationLeavesNoData) {
  auto image = MakeTestImage(ImageKind::Blobs, 40, 10, 24, 0xFF00FF);
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeFast(*image, 0xFF00FF));
  ASSERT_TRUE(sprite.data);
  FailAllocationAt(1);
  EXPECT_EQ(sprite.EncodeFast(*image, 0xFF00FF).code(), StatusCode::kOutOfMemory);
  FailAllocationAt(0);
  EXPECT_FALSE(sprite.data);
  EXPECT_EQ(sprite.dataSize, 0u);
}

// Walks a stream written by the fast encoder and checks what the format leaves to the writer:
// the reserved word and the fourth value byte of 24-bit SolidRuns are 0, and the pieces of
// solid and literal stretches hold at least 8 pixels.
void ExpectWriterDetails(const EncodedSprite& sprite) {
  ASSERT_TRUE(sprite.data);
  const std::uint8_t* s = sprite.data.get();
  const std::uint32_t b = sprite.bitsPerPixel / 8;
  EXPECT_EQ(LoadU32(s), sprite.dataSize);
  EXPECT_EQ(LoadU32(s + 4), 0u);
  std::uint32_t pos = 8;
  while (pos < sprite.dataSize && s[pos] != EndOfImageByte) {
    switch (s[pos]) {
      case TransparentRunByte:
        pos += 2;
        break;
      case SolidRunByte:
        EXPECT_GE(s[pos + 1], 8) << "at " << pos;
        if (b == 3) {
          EXPECT_EQ(s[pos + 5], 0) << "at " << pos;
        }
        pos += 6;
        break;
      case LiteralRunByte:
        EXPECT_GE(s[pos + 1], 8) << "at " << pos;
        pos += 2 + s[pos + 1] * b;
        break;
      case MaskedRunByte:
        pos += 3 + s[pos + 2] * b;
        while (pos < sprite.dataSize && s[pos] != 0) ++pos;
        ++pos;
        break;
      default:
        ++pos;
    }
  }
  EXPECT_EQ(pos + 1, sprite.dataSize);
}

TEST(EncodeFastTest, RoundTripOverGeneratedImages) {
  const std::int32_t widths[] = {0,   1,   2,   3,   5,   7,   8,   9,   15,  16,  17,
                                 31,  33,  64,  100, 127, 254, 255, 256, 257, 262, 263,
                                 300, 509, 510, 511, 512, 513, 640, 699, 700};
  for (std::int32_t bits : {8, 24}) {
    for (std::uint32_t key : {bits == 8 ? 0x2Au : 0xFF00FFu, NoColorKey}) {
      for (ImageKind kind : testimages::kAllImageKinds) {
        for (std::int32_t width : widths) {
          for (std::uint64_t seed : {1u, 2u}) {
            const std::int32_t height = 1 + static_cast<std::int32_t>((width + seed) % 5);
            SCOPED_TRACE(testimages::Describe(kind, width, height, bits, key) + " seed " +
                         std::to_string(seed));
            auto image = MakeTestImage(kind, width, height, bits, key, seed);
            EncodedSprite sprite;
            EXPECT_OK(sprite.EncodeFast(*image, key));
            ASSERT_TRUE(sprite.data);
            EXPECT_DECODES_TO(sprite, *image, key);
            ExpectWriterDetails(sprite);

            // The counting pass and the writing pass agree, and the writing pass stays inside
            // the counted length.
            const auto encode = bits == 8 ? FastEncode8 : FastEncode24;
            const std::uint64_t counted =
                encode(image->pixels.get(), image->stride, width, height, key, nullptr);
            EXPECT_EQ(counted, sprite.dataSize);
            Bytes buffer(counted + 16, 0xA5);
            EXPECT_EQ(encode(image->pixels.get(), image->stride, width, height, key, buffer.data()),
                      counted);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + counted), DataOf(sprite));
            EXPECT_EQ(Bytes(buffer.begin() + counted, buffer.end()), Repeat(16, 0xA5));
          }
        }
      }
    }
  }
}

// On every vector path this build and machine have (the scalar build has only the scalar one),
// so that each is checked where it runs. Rows before the last are judged with vector loads that
// reach past their end into the picture's later rows; the last row's end from a padded copy.
// Rows of up to 64 pixels take their own loop; widths around the vector units' groups of 16
// and 32 pixels are among them, and rows longer than the chunk of 1,024 pixels whose masks
// wider rows compute at once, so that runs and stretches cross from one chunk to the next. Counting
// the stream and writing it into a destination of exactly its length agree with the reference too,
// and write nothing past that length.
TEST(EncodeFastTest, MatchesThePlainReadingOfItsRulesOnEveryVectorPath) {
  const VectorPath before = FastEncoderPath();
  int pathsRun = 0;
  for (const VectorPath path :
       {VectorPath::kScalar, VectorPath::kSse2, VectorPath::kAvx2, VectorPath::kAvx512}) {
    if (!VectorPathAvailable(path)) continue;
    ASSERT_EQ(UseFastEncoderPath(path), path);
    ++pathsRun;
    for (std::int32_t bits : {8, 24}) {
      for (std::uint32_t key : {bits == 8 ? 0x2Au : 0xFF00FFu, NoColorKey}) {
        for (ImageKind kind : testimages::kAllImageKinds) {
          for (std::int32_t width :
               {1,  2,  7,   8,   9,   15,  16,  17,  31,   32,   33,   48,   63,
                64, 65, 200, 255, 256, 263, 520, 700, 1023, 1024, 1025, 1100, 2111}) {
            const std::int32_t height = width < 100 ? 12 : 4;
            for (std::uint64_t seed : {3u, 4u, 5u}) {
              SCOPED_TRACE(testimages::Describe(kind, width, height, bits, key) + " seed " +
                           std::to_string(seed) + " path " +
                           std::to_string(static_cast<int>(path)));
              auto image = MakeTestImage(kind, width, height, bits, key, seed);
              const Bytes expected = ReferenceEncoder(*image, key).Encode();
              EncodedSprite sprite;
              EXPECT_OK(sprite.EncodeFast(*image, key));
              ASSERT_EQ(DataOf(sprite), expected);

              const auto encode = bits == 8 ? FastEncode8 : FastEncode24;
              const std::uint8_t* pixels = image->pixels.get();
              ASSERT_EQ(encode(pixels, image->stride, width, height, key, nullptr),
                        expected.size());
              Bytes buffer(expected.size() + 16, 0xA5);
              EXPECT_EQ(encode(pixels, image->stride, width, height, key, buffer.data()),
                        expected.size());
              EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + expected.size()), expected);
              EXPECT_EQ(Bytes(buffer.begin() + expected.size(), buffer.end()), Repeat(16, 0xA5));
            }
          }
        }
      }
    }
  }
  UseFastEncoderPath(before);
#if defined(PICOPAK_SCALAR_CODEC)
  EXPECT_TRUE(VectorPathAvailable(VectorPath::kScalar));
#elif defined(__x86_64__)
  EXPECT_TRUE(VectorPathAvailable(VectorPath::kSse2));  // the baseline of x86-64
  EXPECT_EQ(VectorPathAvailable(VectorPath::kAvx2), __builtin_cpu_supports("avx2") != 0);
  const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                      __builtin_cpu_supports("bmi2");
  EXPECT_EQ(VectorPathAvailable(VectorPath::kAvx512), avx512);
#endif
  EXPECT_GE(pathsRun, 1);
}

TEST(EncodeFastTest, EncodingReplacesPreviousData) {
  EncodedSprite sprite;
  EXPECT_OK(
      sprite.EncodeFast(*MakeTestImage(ImageKind::Noise, 300, 20, 24, NoColorKey), NoColorKey));
  auto small = ImageFromRow8({1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_OK(sprite.EncodeFast(*small, 0));
  EXPECT_EQ(sprite.dataSize, 18u);
  EXPECT_EQ(sprite.bitsPerPixel, 8u);
  EXPECT_DECODES_TO(sprite, *small, 0u);
}

TEST(EncodeFastTest, StreamLengthIsCountedInSixtyFourBits) {
  // 24-bit rows of 2^20 pixels alternating two colors without a key become literal runs of
  // about 3 bytes a pixel; 1,400 such rows (one row's memory shown at every row) need more than
  // 2^32 bytes. The length must not wrap, and such an image gets no data.
  constexpr std::int32_t kWidth = 1 << 20;
  constexpr std::int32_t kHeight = 1400;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i % 7);
  const auto pixels = testimages::BigPixels::Tiled(row, row.size(), kHeight);
  ASSERT_TRUE(pixels.Ok());
  ImageView image;
  image.pixels = pixels.Data();
  image.stride = static_cast<std::ptrdiff_t>(row.size());
  image.width = kWidth;
  image.height = kHeight;
  image.bitsPerPixel = 24;
  // Had the length wrapped, the encoder would allocate the wrapped length and write past it.
  EncodedSprite sprite;
  const Status status = sprite.EncodeFast(image, NoColorKey);
  EXPECT_EQ(status.code(), StatusCode::kTooLarge);
  const std::string detail = status.detail();
  EXPECT_EQ(detail.rfind("the stream would take ", 0), 0u) << detail;
  EXPECT_NE(detail.find(" bytes (4 GiB at most)"), std::string::npos) << detail;
  EXPECT_FALSE(sprite.data);
  EXPECT_EQ(sprite.dataSize, 0u);
  EXPECT_EQ(sprite.height, static_cast<std::uint32_t>(kHeight));
}

// The records the fast encoder gives a stretch of `length` equal pixels: TransparentRun pieces
// for the key, SolidRun pieces otherwise (8-bit value 0).
Bytes RunRecords(std::int64_t length, bool key) {
  Bytes records;
  while (length > 0) {
    std::int64_t n = length > 255 ? 255 : length;
    if (!key && length > 255 && length - 255 < 8) n = length - 8;
    if (key) {
      records.insert(records.end(), {TransparentRunByte, static_cast<std::uint8_t>(n)});
    } else {
      records.insert(records.end(), {SolidRunByte, static_cast<std::uint8_t>(n), 0, 0, 0, 0});
    }
    length -= n;
  }
  return records;
}

TEST(EncodeFastTest, RowsOfInt32MaxPixels) {
  // A row of INT32_MAX 8-bit pixels, zeros but for the last few, which hold every kind of
  // record: the look-ahead, the window slides and the stretch searches all run at positions
  // next to 2^31. The zeros take one tile of memory.
  constexpr std::int32_t kWidth = INT32_MAX;
  auto pixels = testimages::BigPixels::Zeros(static_cast<std::size_t>(kWidth));
  ASSERT_TRUE(pixels.Ok());
  Bytes tail;
  for (int i = 0; i < 40; ++i) tail.push_back(static_cast<std::uint8_t>(1 + i % 5));  // literal
  tail.insert(tail.end(), 20, 9);                                                     // solid
  for (int i = 0; i < 30; ++i) tail.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 4));
  tail.insert(tail.end(), 70, 0);  // key (transparent with a key)
  for (int i = 0; i < 150; ++i) tail.push_back(static_cast<std::uint8_t>(i % 2 ? 0 : 1 + i % 7));
  tail.insert(tail.end(), {3, 0, 2, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
  std::uint8_t* tailPixels = pixels.Writable(kWidth - tail.size(), tail.size());
  ASSERT_NE(tailPixels, nullptr);
  std::memcpy(tailPixels, tail.data(), tail.size());

  ImageView view;
  view.pixels = pixels.Data();
  view.stride = kWidth;
  view.width = kWidth;
  view.height = 1;
  view.bitsPerPixel = 8;
  for (const std::uint32_t key : {0u, NoColorKey}) {
    SCOPED_TRACE(key == 0 ? "key 0" : "no key");
    // Choices depend only on the pixels from the current one to the row's end, and the zeros
    // end where the tail begins: the row's records are the zeros' run records followed by
    // those of the tail on its own.
    auto tailImage = ImageFromRow8(tail);
    EncodedSprite tailSprite;
    ASSERT_OK(tailSprite.EncodeFast(*tailImage, key));
    EXPECT_DECODES_TO(tailSprite, *tailImage, key);
    const Bytes tailStream = DataOf(tailSprite);
    const Bytes tailRecords(tailStream.begin() + 8, tailStream.end() - 2);

    EncodedSprite sprite;
    ASSERT_OK(sprite.EncodeFast(view, key));
    const Bytes expected =
        Stream(Concat({RunRecords(kWidth - static_cast<std::int64_t>(tail.size()), key == 0),
                       tailRecords,
                       {EndOfRowByte}}));
    EXPECT_EQ(sprite.dataSize, expected.size());
    ASSERT_TRUE(DataOf(sprite) == expected);
  }
}

}  // namespace
}  // namespace picopak
