// Bands of rows: every encoder gives the one-band stream whatever the number of bands, the
// decoder gives the one-band image and reports the one-band failure for every number of bands,
// and the public calls choose bands only for pictures big enough to share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/stream_encoders.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct NamedEncoder {
  const char* name;
  Encoder encoder;
};

constexpr NamedEncoder kEncoders[] = {
    {"fast", Encoder::kFast},
    {"small", Encoder::kSmall},
    {"for decode", Encoder::kForDecode},
};

Bytes BytesOf(const EncodedStream& stream) {
  return Bytes(stream.data.get(), stream.data.get() + stream.size);
}

TEST(BandOf, SharesRowsEvenlyAndInOrder) {
  for (const std::int32_t height : {1, 2, 7, 9, 100}) {
    for (int bands = 1; bands <= std::min(height, 9); ++bands) {
      std::int32_t next = 0;
      for (int b = 0; b < bands; ++b) {
        const RowBand band = BandOf(height, bands, b);
        EXPECT_EQ(band.first, next) << height << " rows, band " << b << " of " << bands;
        EXPECT_GE(band.end - band.first, height / bands);
        EXPECT_LE(band.end - band.first, height / bands + 1);
        next = band.end;
      }
      EXPECT_EQ(next, height);
    }
  }
}

TEST(BandCount, SmallPicturesStayInOneBand) {
  struct Case {
    int threads;
    std::int32_t width, height;
    int bands;
  };
  const Case cases[] = {
      {1, 4096, 4096, 1}, {0, 4096, 4096, 1}, {-3, 4096, 4096, 1}, {2, 4096, 4096, 2},
      {8, 4096, 4096, 8}, {4, 64, 64, 1},     {4, 1024, 512, 2},   {4, 1 << 20, 3, 3},
      {4, 1 << 20, 1, 1}, {4, 0, 1 << 20, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BandCount(c.threads, c.width, c.height), c.bands)
        << c.threads << " threads, " << c.width << " x " << c.height;
  }
}

TEST(EncodeInBands, EveryBandCountGivesTheOneBandStream) {
  for (const std::int32_t bits : {8, 24}) {
    for (const auto kind : testimages::kAllImageKinds) {
      const std::uint32_t key = bits == 8 ? 7u : 0x00112233u;
      auto image = testimages::MakeTestImage(kind, 150, 9, bits, key, 5);
      for (const NamedEncoder& e : kEncoders) {
        SCOPED_TRACE(std::string(e.name) + ", " + testimages::ImageKindName(kind) + ", " +
                     std::to_string(bits) + " bits");
        const EncodedStream one = EncodeStreamInBands(*image, key, e.encoder, 1);
        ASSERT_TRUE(one.data) << one.status.detail();
        for (int bands = 2; bands <= 9; ++bands) {
          const EncodedStream many = EncodeStreamInBands(*image, key, e.encoder, bands);
          ASSERT_TRUE(many.data) << bands << " bands: " << many.status.detail();
          EXPECT_EQ(BytesOf(many), BytesOf(one)) << bands << " bands";
        }
        // More bands than rows are as many bands as rows.
        EXPECT_EQ(BytesOf(EncodeStreamInBands(*image, key, e.encoder, 50)), BytesOf(one));
      }
    }
  }
}

TEST(EncodeInBands, PublicCallsGiveTheSameStreamOnAnyNumberOfThreads) {
  // Big enough for BandCount to share it among 2 and 3 threads.
  auto image = testimages::MakeTestImage(testimages::ImageKind::Blobs, 1024, 768, 8, 0, 3);
  ASSERT_GT(BandCount(3, 1024, 768), 1);
  for (const NamedEncoder& e : kEncoders) {
    SCOPED_TRACE(e.name);
    EncodedSprite one, many;
    ASSERT_OK(one.Encode(*image, 0, e.encoder));
    for (const int threads : {2, 3}) {
      ASSERT_OK(many.Encode(*image, 0, e.encoder, threads));
      ASSERT_EQ(many.dataSize, one.dataSize);
      EXPECT_EQ(std::memcmp(many.data.get(), one.data.get(), one.dataSize), 0);
      std::unique_ptr<Image> decoded;
      ASSERT_OK(many.Decode(image->palette.get(), decoded, threads));
      testimages::ExpectDecodesTo(many, *image, 0);
    }
  }
}

// A view whose pixels are given up: the encoders hand back the rows they have encoded, piece by
// piece, and make the stream they make of a view that keeps its pixels.
TEST(EncodeInBands, ReleasableViewGivesTheSameStreamAndHandsItsRowsBack) {
  constexpr std::int32_t kWidth = 1536, kHeight = 2048;  // 9 MiB of rows: encoded in pieces
  constexpr std::uint32_t kKey = 0xFF00FF;               // a background of bytes other than 0
  const auto make = [] {
    return testimages::MakeTestImage(testimages::ImageKind::Blobs, kWidth, kHeight, 24, kKey, 5);
  };
  const auto original = make();
  const ImageView kept(*original);
  ASSERT_GT(RowsPerReleasePiece([&] {
              ImageView view = kept;
              view.releasable = true;
              return view;
            }()),
            0);
  const auto allZero = [](const std::uint8_t* row, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
      if (row[i] != 0) return false;
    return true;
  };
  const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * 3;
  // Rows well inside a piece of the first and of the second half (the two bands of 2 threads).
  const std::int32_t inside[] = {kHeight / 4 + 3, kHeight * 3 / 4 + 3};
  for (const std::int32_t y : inside) ASSERT_FALSE(allZero(original->Row(y), rowBytes));
  for (const NamedEncoder& e : kEncoders) {
    EncodedSprite whole;
    ASSERT_OK(whole.Encode(kept, kKey, e.encoder));
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::string(e.name) + ", threads " + std::to_string(threads));
      const auto given = make();
      ImageView view(*given);
      view.releasable = true;
      EncodedSprite released;
      ASSERT_OK(released.Encode(view, kKey, e.encoder, threads));
      ASSERT_EQ(released.dataSize, whole.dataSize);
      EXPECT_EQ(std::memcmp(released.data.get(), whole.data.get(), whole.dataSize), 0);
      for (const std::int32_t y : inside) EXPECT_TRUE(allZero(given->Row(y), rowBytes)) << y;
    }
  }
}

TEST(DecodeInBands, EveryBandCountGivesTheOneBandImage) {
  for (const std::int32_t bits : {8, 24}) {
    for (const NamedEncoder& e : kEncoders) {
      SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(bits) + " bits");
      const std::uint32_t key = bits == 8 ? 3u : 0x00FF00FFu;
      auto image = testimages::MakeTestImage(testimages::ImageKind::Blobs, 97, 11, bits, key, 2);
      EncodedSprite sprite;
      ASSERT_OK(sprite.Encode(*image, key, e.encoder));
      std::unique_ptr<Image> one;
      ASSERT_OK(DecodeInBands(sprite, image->palette.get(), one, 1));
      for (int bands = 2; bands <= 11; ++bands) {
        std::unique_ptr<Image> many;
        ASSERT_OK(DecodeInBands(sprite, image->palette.get(), many, bands));
        ASSERT_EQ(many->stride, one->stride);
        EXPECT_EQ(std::memcmp(many->pixels.get(), one->pixels.get(),
                              static_cast<std::size_t>(one->stride) * one->height),
                  0)
            << bands << " bands";
      }
    }
  }
}

// Decoding that consumes its stream gives the image of a plain decode, hands back the records
// it has decoded (in whole huge-page blocks: each band's records hold one such block of zeros
// afterwards), and leaves the record without data.
TEST(DecodeInBands, ReleasingTheStreamGivesTheSameImage) {
  constexpr std::uint32_t kKey = 0xFF00FF;
  auto image = testimages::MakeTestImage(testimages::ImageKind::Noise, 2048, 2048, 24, kKey, 9);
  EncodedSprite sprite;
  ASSERT_OK(sprite.Encode(*image, kKey, Encoder::kFast));
  // Each half (a band's records, with two bands) spans at least one whole block.
  ASSERT_GT(sprite.dataSize, 4 * kHugePageBytes);
  std::unique_ptr<Image> plain;
  ASSERT_OK(sprite.Decode(nullptr, plain));
  const auto copyOf = [&sprite] {
    EncodedSprite copy;
    std::memcpy(copy.formatId, sprite.formatId, sizeof copy.formatId);
    copy.width = sprite.width;
    copy.height = sprite.height;
    copy.bitsPerPixel = sprite.bitsPerPixel;
    copy.colorKey = sprite.colorKey;
    copy.dataSize = sprite.dataSize;
    copy.data.reset(new std::uint8_t[sprite.dataSize]);
    std::memcpy(copy.data.get(), sprite.data.get(), sprite.dataSize);
    return copy;
  };
  const auto longestZeros = [](const std::uint8_t* p, std::size_t n) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i < n; ++i) {
      run = p[i] == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  };
  const std::size_t half = sprite.dataSize / 2;
  ASSERT_LT(longestZeros(sprite.data.get(), sprite.dataSize), std::size_t{1} << 16);
  const std::size_t imageBytes = static_cast<std::size_t>(plain->stride) * plain->height;
  for (const int bands : {1, 2}) {
    SCOPED_TRACE(std::to_string(bands) + " bands");
    EncodedSprite given = copyOf();
    std::unique_ptr<Image> decoded;
    ASSERT_OK(DecodeInBands(given, nullptr, decoded, bands, true));
    EXPECT_EQ(std::memcmp(decoded->pixels.get(), plain->pixels.get(), imageBytes), 0);
    EXPECT_GE(longestZeros(given.data.get(), half), kHugePageBytes);
    EXPECT_GE(longestZeros(given.data.get() + half, sprite.dataSize - half), kHugePageBytes);
  }
  EncodedSprite consumed = copyOf();
  std::unique_ptr<Image> decoded;
  ASSERT_OK(consumed.DecodeConsuming(nullptr, decoded, 2));
  EXPECT_EQ(std::memcmp(decoded->pixels.get(), plain->pixels.get(), imageBytes), 0);
  EXPECT_EQ(consumed.data, nullptr);
  EXPECT_EQ(consumed.dataSize, 0u);
}

TEST(DecodeInBands, DamagedStreamsFailAsInOneBand) {
  // Every single-byte change of a stream whose rows lie in several bands: the outcome (success
  // with the same pixels, or the same failure, row and byte) does not depend on the bands.
  auto image = testimages::MakeTestImage(testimages::ImageKind::FewColors, 23, 7, 8, 1, 4);
  EncodedSprite sprite;
  ASSERT_OK(sprite.EncodeSmall(*image, 1));
  const Bytes original(sprite.data.get(), sprite.data.get() + sprite.dataSize);
  for (std::size_t at = 8; at < original.size(); ++at) {
    for (const std::uint8_t value : {0, 1, 3, 4, 5, 9, 255}) {
      std::memcpy(sprite.data.get(), original.data(), original.size());
      sprite.data[at] = value;
      std::unique_ptr<Image> one;
      const Status oneStatus = DecodeInBands(sprite, nullptr, one, 1);
      for (const int bands : {2, 3, 7}) {
        std::unique_ptr<Image> many;
        const Status manyStatus = DecodeInBands(sprite, nullptr, many, bands);
        ASSERT_EQ(manyStatus.code(), oneStatus.code()) << "byte " << at << " = " << int(value);
        ASSERT_STREQ(manyStatus.detail(), oneStatus.detail()) << "byte " << at;
        if (oneStatus.ok()) {
          EXPECT_EQ(std::memcmp(many->pixels.get(), one->pixels.get(),
                                static_cast<std::size_t>(one->stride) * one->height),
                    0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace picopak
