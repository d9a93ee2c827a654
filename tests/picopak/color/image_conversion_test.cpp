/*
 * Tests quantizing, remapping, expanding, copying and palette replacement on small images built by
 * the support header, where 24-bit rows are padded with 0xEE. Each operation runs through a
 * wrapper that returns null when its status fails, so `ASSERT_TRUE(result)` checks success and
 * `EXPECT_FALSE` checks refusal. The checks cover result shape (8-bit results are packed, with
 * stride equal to width), palette contents, the ten reserved entries a count of -1 adds, and
 * refusal of unsupported depths. The last test counts each operation's allocations through
 * `FailAllocationAt`, which must be reset to 0 after each run.
 */
#include "picopak/color/image_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/common/alloc.h"
#include "tests/picopak/color/color_test_support.h"

namespace picopak {
namespace {

using testing::Build;
using testing::Copy;
using testing::Entries;
using testing::Expand;
using testing::Get24;
using testing::Make24;
using testing::Make8;
using testing::MakePalette;
using testing::Put24;
using testing::Quantize;
using testing::Remap;
using testing::Row24;

// A 24-bit image of width 5 and height 3 whose rows are padded to 16 bytes, as read from a BMP.
std::unique_ptr<Image> PaddedPicture() {
  // Five 3-byte pixels need 15 bytes, so each 16-byte row ends in one 0xEE padding byte: 48 bytes
  // in all.
  auto image = Make24(5, 3, 16);
  const std::uint32_t colors[] = {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255)};
  for (std::int32_t y = 0; y < 3; ++y) {
    // (x + y) % 3 shifts the red, green, blue cycle by one each row, so all three colors appear
    // and fit any palette.
    for (std::int32_t x = 0; x < 5; ++x) Put24(*image, x, y, colors[(x + y) % 3]);
  }
  return image;
}

TEST(QuantizeImage, GivesPackedRowsAndThePalettesOwnColors) {
  auto source = PaddedPicture();
  // A count of -1 puts ten reserved entries before the kept colors, so three colors give 13
  // entries and no pixel uses an index below 10.
  for (int count : {256, -1}) {
    SCOPED_TRACE(count);
    auto result = Quantize(*source, count);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bitsPerPixel, 8);
    EXPECT_EQ(result->width, 5);
    EXPECT_EQ(result->height, 3);
    // The source stride is 16, but the result keeps no padding: stride equals the width of 5.
    EXPECT_EQ(result->stride, 5);
    ASSERT_TRUE(result->palette);
    // Never padded: three colors give three entries (after the ten reserved ones).
    EXPECT_EQ(result->palette->count, count == -1 ? 13 : 3);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        const int index = result->Row(y)[x];
        ASSERT_LT(index, result->palette->count);
        if (count == -1) {
          EXPECT_GE(index, 10);
        }
        // Three colors fit, so every pixel's entry must equal its source color exactly, not an
        // approximation.
        EXPECT_EQ(result->palette->entries[index], Get24(*source, x, y));
      }
    }
  }
}

TEST(QuantizeImage, EmptyImagesGiveEmptyResultsWithABlackPalette) {
  struct Size {
    std::int32_t width, height;
  };
  for (Size size : {Size{0, 3}, Size{4, 0}, Size{0, 0}}) {
    for (int count : {256, -1}) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " " << count);
      // A stride of 3 × width gives stride 0 when the width is 0; Make24 still allocates one byte
      // for an empty buffer.
      auto source = Make24(size.width, size.height, 3 * size.width);
      auto result = Quantize(*source, count);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->width, size.width);
      EXPECT_EQ(result->height, size.height);
      EXPECT_EQ(result->stride, size.width);
      ASSERT_TRUE(result->palette);
      // With no pixels, the palette is one black entry, or eleven (ten reserved plus one) for
      // count -1.
      EXPECT_EQ(Entries(*result->palette), std::vector<std::uint32_t>(count == -1 ? 11 : 1, 0u));
    }
  }
}

TEST(QuantizeImage, ColorsOfOneLatticeCellGetOneIndexWhenTheyDoNotFit) {
  // (8,8,8) and (15,15,15) share a cell; 300 shades of blue make the colors too many to keep.
  std::vector<std::uint32_t> colors = {MakeColor(8, 8, 8), MakeColor(200, 200, 200),
                                       MakeColor(15, 15, 15)};
  // i / 256 is 0 or 1, so the 300 blues are distinct; with the other three that makes 303 colors,
  // too many to keep.
  for (std::uint32_t i = 0; i < 300; ++i) colors.push_back(MakeColor(0, i / 256, i % 256));
  auto source = Row24(colors);
  auto result = Quantize(*source, 256);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Row(0)[0], result->Row(0)[2]);
  EXPECT_NE(result->Row(0)[0], result->Row(0)[1]);
  // (8 + 15) / 2 = 11.5, and the shared entry is expected to be 11.
  EXPECT_EQ(result->palette->entries[result->Row(0)[0]], MakeColor(11, 11, 11));
}

TEST(QuantizeImage, EightBitSourcesAreQuantizedThroughTheirPaletteColors) {
  // Indexes 0 and 3 hold the same color; index 200 lies past the palette and reads as black.
  auto source = Make8(4, 2, 8,
                      MakePalette({MakeColor(90, 10, 10), MakeColor(0, 0, 0),
                                   MakeColor(10, 10, 250), MakeColor(90, 10, 10)}));
  // Index 200 lies past the four entries and reads as black, so bottom[1] must match top[1], which
  // is real black.
  const std::uint8_t indexes[2][4] = {{0, 1, 2, 3}, {3, 200, 2, 0}};
  for (int y = 0; y < 2; ++y) std::memcpy(source->Row(y), indexes[y], 4);
  auto result = Quantize(*source, -1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stride, 4);
  ASSERT_TRUE(result->palette);
  // 10 reserved plus 3 distinct colors: the repeated color at index 3 and the out-of-range black
  // add no entries.
  EXPECT_EQ(result->palette->count, 13);
  const std::uint8_t* top = result->Row(0);
  const std::uint8_t* bottom = result->Row(1);
  EXPECT_EQ(top[0], top[3]);
  EXPECT_EQ(top[0], bottom[3]);
  EXPECT_EQ(top[1], bottom[1]);
  EXPECT_EQ(result->palette->entries[top[0]], MakeColor(90, 10, 10));
  EXPECT_EQ(result->palette->entries[top[1]], MakeColor(0, 0, 0));
  EXPECT_EQ(result->palette->entries[top[2]], MakeColor(10, 10, 250));
  for (int x = 0; x < 4; ++x) EXPECT_GE(top[x], 10);
}

TEST(QuantizeImage, OtherDepthsGiveNone) {
  auto source = Row24({MakeColor(1, 2, 3)});
  // Only the depth field changes and the buffer stays the same, so the refusal depends on the
  // depth alone.
  source->bitsPerPixel = 16;
  EXPECT_FALSE(Quantize(*source, 256));
}

TEST(RemapImage, MapsEightBitImagesByColorNotByIndex) {
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  quantizer->AddColor(250, 250, 250);
  quantizer->AddColor(5, 5, 5);
  quantizer->AddColor(5, 5, 250);
  // Three colors fit in 256, so each one gets its own entry and the lookups below are exact.
  ASSERT_TRUE(Build(*quantizer, 256));
  // Indexes 1 and 6 share a color; the source's indexes mean nothing to the common palette.
  auto source = Make8(3, 2, 4,
                      MakePalette({MakeColor(5, 5, 250), MakeColor(250, 250, 250), 0, 0, 0, 0,
                                   MakeColor(250, 250, 250)}));
  // Indexes 1 and 6 are white and 0 is blue; entries 2 to 5 are never used.
  const std::uint8_t indexes[2][3] = {{1, 6, 0}, {0, 1, 6}};
  for (int y = 0; y < 2; ++y) std::memcpy(source->Row(y), indexes[y], 3);
  auto result = Remap(*quantizer, *source);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stride, 3);
  // The expected indexes come from LookupIndex, so the test depends only on mapping by color and
  // not on palette order.
  const int white = quantizer->LookupIndex(250, 250, 250);
  const int blue = quantizer->LookupIndex(5, 5, 250);
  EXPECT_NE(white, blue);
  const std::uint8_t expected[2][3] = {
      {static_cast<std::uint8_t>(white), static_cast<std::uint8_t>(white),
       static_cast<std::uint8_t>(blue)},
      {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(white),
       static_cast<std::uint8_t>(white)}};
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(result->Row(y), expected[y], 3), 0);
  // The result carries its own copy of the quantizer's palette.
  ASSERT_TRUE(result->palette);
  // The pointers differ while the entries are equal: the result owns a separate copy of the
  // palette.
  EXPECT_NE(result->palette.get(), quantizer->palette());
  EXPECT_EQ(Entries(*result->palette), Entries(*quantizer->palette()));
}

TEST(RemapImage, RefusesBeforeAPaletteAndForOtherDepths) {
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  auto source = PaddedPicture();
  // Before any palette is built, remapping fails even for a valid 24-bit source.
  EXPECT_FALSE(Remap(*quantizer, *source));
  ASSERT_TRUE(quantizer->AddImage(*source));
  ASSERT_TRUE(Build(*quantizer, 256));
  auto remapped = Remap(*quantizer, *source);
  ASSERT_TRUE(remapped);
  // The 16-byte padded source rows come out packed to the width of 5.
  EXPECT_EQ(remapped->stride, 5);
  source->bitsPerPixel = 32;
  EXPECT_FALSE(Remap(*quantizer, *source));
}

TEST(ExpandTo24, WritesPackedRowsFromTheChosenPalette) {
  auto source = Make8(5, 2, 8, MakePalette({MakeColor(1, 2, 3), MakeColor(40, 50, 60)}));
  // Index 9 is past both two-entry palettes, so the expected color there is black.
  const std::uint8_t indexes[2][5] = {{0, 1, 1, 0, 1}, {1, 0, 0, 1, 9}};
  for (int y = 0; y < 2; ++y) std::memcpy(source->Row(y), indexes[y], 5);
  // A null palette means the source's own palette is used; the 24-bit result carries no palette.
  auto own = Expand(*source, nullptr);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->bitsPerPixel, 24);
  // 3 × 5 = 15 bytes: packed, not the source's 8-byte stride scaled by three.
  EXPECT_EQ(own->stride, 15);
  EXPECT_FALSE(own->palette);
  auto given = MakePalette({MakeColor(200, 0, 0), MakeColor(0, 200, 0)});
  auto explicitPalette = Expand(*source, given.get());
  ASSERT_TRUE(explicitPalette);
  EXPECT_EQ(explicitPalette->stride, 15);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int index = indexes[y][x];
      // Index 9 lies past both palettes: black.
      EXPECT_EQ(Get24(*own, x, y), index < 2 ? source->palette->entries[index] : 0u);
      EXPECT_EQ(Get24(*explicitPalette, x, y), index < 2 ? given->entries[index] : 0u);
    }
  }
  // Bytes are stored blue, green, red, so MakeColor(1, 2, 3) gives 3 at offset 0 and 1 at offset
  // 2.
  EXPECT_EQ(own->Row(0)[0], 3);  // blue first
  EXPECT_EQ(own->Row(0)[2], 1);
}

TEST(ExpandTo24, EmptyAndWrongDepth) {
  // Width 0 with height 4: the result keeps the height and has stride 0.
  auto empty = Make8(0, 4, 0, MakePalette({0}));
  auto result = Expand(*empty, nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->width, 0);
  EXPECT_EQ(result->height, 4);
  EXPECT_EQ(result->stride, 0);
  // ExpandTo24 takes only 8-bit input, so a 24-bit source fails.
  EXPECT_FALSE(Expand(*Row24({0}), nullptr));
}

TEST(CopyImage, IsDeepAndKeepsTheStride) {
  auto source = Make8(5, 2, 8, MakePalette({MakeColor(1, 2, 3), MakeColor(4, 5, 6)}));
  // 16 bytes = stride 8 × 2 rows, so the padding gets nonzero values (91, 98, 105 at offsets 13 to
  // 15).
  for (int i = 0; i < 16; ++i) source->pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto copy = Copy(*source);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, 5);
  EXPECT_EQ(copy->height, 2);
  EXPECT_EQ(copy->stride, 8);
  EXPECT_EQ(copy->bitsPerPixel, 8);
  // Everything up to the last row's last pixel is copied; the filler after it is zero.
  EXPECT_EQ(std::memcmp(copy->pixels.get(), source->pixels.get(), 13), 0);
  EXPECT_EQ(copy->pixels[13] | copy->pixels[14] | copy->pixels[15], 0);
  ASSERT_TRUE(copy->palette);
  EXPECT_NE(copy->palette.get(), source->palette.get());
  EXPECT_EQ(Entries(*copy->palette), Entries(*source->palette));
  // Changing the copy's pixels and palette must leave the source untouched.
  copy->pixels[0] = 99;
  copy->palette->entries[0] = 0;
  EXPECT_EQ(source->pixels[0], 0);
  EXPECT_EQ(source->palette->entries[0], MakeColor(1, 2, 3));

  // A 24-bit image has no palette, an empty palette stays an empty palette.
  auto picture = PaddedPicture();
  auto pictureCopy = Copy(*picture);
  ASSERT_TRUE(pictureCopy);
  EXPECT_FALSE(pictureCopy->palette);
  EXPECT_EQ(pictureCopy->stride, 16);
  // Row 2 ends its pixels at 32 + 15 = 47 bytes; byte 47 is 0xEE in the source but zero in the
  // copy.
  EXPECT_EQ(std::memcmp(pictureCopy->pixels.get(), picture->pixels.get(), 47), 0);
  EXPECT_EQ(pictureCopy->pixels[47], 0);
  // An empty palette must be copied as a non-null palette of zero entries, not dropped.
  source->palette = std::make_unique<Palette>();
  auto emptyPalette = Copy(*source);
  ASSERT_TRUE(emptyPalette);
  ASSERT_TRUE(emptyPalette->palette);
  EXPECT_EQ(emptyPalette->palette->count, 0);
}

TEST(SetPalette, ReplacesWithACopyAlsoOfTheImagesOwn) {
  auto image = Make8(1, 1, 1, MakePalette({MakeColor(1, 1, 1)}));
  auto given = MakePalette({MakeColor(7, 8, 9), MakeColor(10, 11, 12)});
  ASSERT_TRUE(SetPalette(*image, *given));
  ASSERT_TRUE(image->palette);
  EXPECT_NE(image->palette.get(), given.get());
  EXPECT_EQ(Entries(*image->palette), Entries(*given));
  // The source palette here is the image's own, which the call replaces; the entries must survive.
  ASSERT_TRUE(SetPalette(*image, *image->palette));
  EXPECT_EQ(Entries(*image->palette), Entries(*given));
  ASSERT_TRUE(SetPalette(*image, Palette{}));
  ASSERT_TRUE(image->palette);
  EXPECT_EQ(image->palette->count, 0);
}

TEST(ImageConversion, ExhaustedMemoryGivesNone) {
  auto source = PaddedPicture();
  auto eight = Make8(5, 3, 8, MakePalette({MakeColor(1, 2, 3)}));
  std::vector<std::uint32_t> colors;
  // i % 256 and i / 256 make 300 distinct colors, more than 256, so quantizing takes the partition
  // path.
  for (std::uint32_t i = 0; i < 300; ++i) colors.push_back(MakeColor(i % 256, 7, i / 256));
  auto many = Row24(colors);
  // Each allocation of an operation fails in turn; one past its last, it succeeds.
  struct Operation {
    const char* name;
    int allocations;
    std::function<bool()> run;
  };
  // These counts are exact: if an operation gains or loses an allocation, its count here must
  // change.
  const std::vector<Operation> operations = {
      // Few colors: the samples, the palette record and entries, the exact color table, the
      // image (2) and its palette (2).
      {"QuantizeImage", 8, [&] { return Quantize(*source, 256) != nullptr; }},
      // Many colors: the samples, their cell tables (2), the lattice record and its five arrays
      // (the table of squares, and the cells in use listed: sums, levels, order, room to
      // reorder), the palette record and entries, the map, the image (2) and its palette (2).
      {"QuantizeImage of many colors", 16, [&] { return Quantize(*many, 256) != nullptr; }},
      {"ExpandTo24", 2, [&] { return Expand(*eight, nullptr) != nullptr; }},
      {"CopyImage", 4, [&] { return Copy(*eight) != nullptr; }},
  };
  for (const Operation& op : operations) {
    // Failing allocation n for n up to the count must fail the operation, and n = count + 1 must
    // succeed, which pins the count exactly.
    for (int n = 1; n <= op.allocations + 1; ++n) {
      SCOPED_TRACE(::testing::Message() << op.name << " failing allocation " << n);
      FailAllocationAt(static_cast<std::uint64_t>(n));
      const bool made = op.run();
      // The reset comes before the expectation, so gtest's own allocations and later iterations
      // are not failed.
      FailAllocationAt(0);
      EXPECT_EQ(made, n > op.allocations);
    }
  }
  auto image = Make8(1, 1, 1, MakePalette({MakeColor(1, 1, 1)}));
  FailAllocationAt(1);
  EXPECT_FALSE(SetPalette(*image, *MakePalette({MakeColor(2, 2, 2)})));
  FailAllocationAt(0);
  // After a failed SetPalette, the image has no palette rather than its old one.
  EXPECT_FALSE(image->palette);
}

}  // namespace
}  // namespace picopak
