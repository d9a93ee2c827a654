// What every encoder refuses, and with which status: views that break their promises, rows too
// wide for the search, exhausted memory. A refused image leaves the record with its header and
// without data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/common/image_view.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "tests/picopak/sprite/opcode_bytes.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

struct NamedEncoder {
  const char* name;
  Encoder encoder;
  bool optimizing;
};

constexpr NamedEncoder kEncoders[] = {
    {"fast", Encoder::kFast, false},
    {"small", Encoder::kSmall, true},
    {"for decode", Encoder::kForDecode, true},
};

// A 6 x 2 8-bit view over exactly `bytes` (no slack, so that a read past it is caught by the
// sanitizers).
ImageView ViewOver(const std::vector<std::uint8_t>& bytes, std::ptrdiff_t stride) {
  ImageView view;
  view.pixels = bytes.data();
  view.stride = stride;
  view.width = 6;
  view.height = 2;
  view.bitsPerPixel = 8;
  return view;
}

TEST(EncodeTest, EachNameReachesItsEncoder) {
  // Four equal pixels: a MaskedRun for the fast encoder, a LiteralRun for the size encoder
  // (it ties with the SolidRun and comes first), a SolidRun for the decode encoder, whose
  // prefix also carries the height.
  using Bytes = std::vector<std::uint8_t>;
  const auto stream = [](const Bytes& records, std::uint8_t reserved) {
    Bytes all(8, 0);
    all[4] = reserved;
    for (const std::uint8_t byte : records) all.push_back(byte);
    all.push_back(EndOfRowByte);
    all.push_back(EndOfImageByte);
    all[0] = static_cast<std::uint8_t>(all.size());
    return all;
  };
  const Bytes expected[] = {
      stream({MaskedRunByte, 4, 4, 3, 3, 3, 3, 0x0F, 0}, 0),
      stream({LiteralRunByte, 4, 3, 3, 3, 3}, 0),
      stream({SolidRunByte, 4, 3, 3, 3, 3}, 1),
  };
  auto image = testimages::ImageFromRow8({3, 3, 3, 3});
  for (std::size_t i = 0; i < std::size(kEncoders); ++i) {
    SCOPED_TRACE(kEncoders[i].name);
    EncodedSprite sprite;
    ASSERT_OK(sprite.Encode(*image, 9, kEncoders[i].encoder));
    EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize), expected[i]);
  }
  EncodedSprite sprite;
  const Status status = sprite.Encode(*image, 9, static_cast<Encoder>(3));
  EXPECT_EQ(status.code(), StatusCode::kInvalidArgument);
  EXPECT_STREQ(status.detail(), "no encoder number 3");
  EXPECT_FALSE(sprite.data);
}

TEST(EncodeTest, RefusedViewsAreReportedByEveryEncoder) {
  // Two rows of 5 bytes: a stride of 5 under rows of 6 pixels would make the last row read one
  // byte past the buffer.
  const std::vector<std::uint8_t> ten(10, 1);
  const std::uint32_t palette[2] = {0, 0xFFFFFF};
  struct Case {
    const char* what;
    ImageView view;
  };
  std::vector<Case> cases;
  cases.push_back({"stride shorter than a row", ViewOver(ten, 5)});
  cases.push_back({"negative stride", ViewOver(ten, -5)});
  ImageView depth = ViewOver(ten, 5);
  depth.width = 2;
  depth.bitsPerPixel = 16;
  cases.push_back({"16 bits per pixel", depth});
  ImageView negative = ViewOver(ten, 5);
  negative.width = -1;
  cases.push_back({"negative width", negative});
  ImageView noPixels = ViewOver(ten, 6);
  noPixels.pixels = nullptr;
  cases.push_back({"no pixels", noPixels});
  ImageView rows = ViewOver(ten, PTRDIFF_MAX / 2);
  rows.height = 3;
  cases.push_back({"rows beyond the address space", rows});
  ImageView bigPalette = ViewOver(ten, 6);
  bigPalette.palette = palette;
  bigPalette.paletteCount = 300;
  cases.push_back({"a palette of 300 entries", bigPalette});

  for (const Case& c : cases) {
    const Status expected = ValidateView(c.view);
    ASSERT_FALSE(expected.ok()) << c.what;
    for (const NamedEncoder& e : kEncoders) {
      SCOPED_TRACE(std::string(c.what) + ", " + e.name);
      EncodedSprite sprite;
      ASSERT_OK(sprite.EncodeFast(*testimages::ImageFromRow8({1, 2, 3}), 2));  // data to release
      const Status status = sprite.Encode(c.view, 7, e.encoder);
      EXPECT_EQ(status.code(), StatusCode::kInvalidArgument);
      EXPECT_STREQ(status.detail(), expected.detail());
      EXPECT_FALSE(sprite.data);
      EXPECT_EQ(sprite.dataSize, 0u);
      EXPECT_EQ(sprite.colorKey, 7u);
      EXPECT_EQ(sprite.bitsPerPixel, static_cast<std::uint32_t>(c.view.bitsPerPixel));
    }
  }
}

TEST(EncodeTest, OptimizingEncodersNameTheirRowLimit) {
  // Refused before a pixel is read: one byte stands for the whole row.
  const std::uint8_t pixel = 0;
  ImageView wide;
  wide.pixels = &pixel;
  wide.width = INT32_MAX / 32 + 1;
  wide.stride = wide.width;
  wide.height = 1;
  wide.bitsPerPixel = 8;
  const std::string detail = "rows of " + std::to_string(wide.width) +
                             " pixels; the optimizing encoders take at most " +
                             std::to_string(INT32_MAX / 32);
  for (const NamedEncoder& e : kEncoders) {
    if (!e.optimizing) continue;
    SCOPED_TRACE(e.name);
    EncodedSprite sprite;
    const Status status = sprite.Encode(wide, NoColorKey, e.encoder);
    EXPECT_EQ(status.code(), StatusCode::kTooLarge);
    EXPECT_EQ(status.detail(), detail);
    EXPECT_FALSE(sprite.data);
    EXPECT_EQ(sprite.width, static_cast<std::uint32_t>(wide.width));
  }
}

TEST(EncodeTest, ExhaustedMemoryIsOutOfMemory) {
  auto image = testimages::MakeTestImage(testimages::ImageKind::Blobs, 40, 6, 24, 0xFF00FF);
  for (const NamedEncoder& e : kEncoders) {
    SCOPED_TRACE(e.name);
    EncodedSprite sprite;
    FailAllocationAt(1);
    const Status status = sprite.Encode(*image, 0xFF00FF, e.encoder);
    FailAllocationAt(0);
    EXPECT_EQ(status.code(), StatusCode::kOutOfMemory);
    EXPECT_FALSE(sprite.data);
    EXPECT_EQ(sprite.dataSize, 0u);
  }
}

}  // namespace
}  // namespace picopak
