/*
 * Tests how masked pictures get a key color and a palette entry for it. The helpers build small
 * 24-bit and one-row 8-bit pictures, each with an optional mask of one byte per pixel in which any
 * non-zero byte marks a transparent pixel. A key is chosen first, with ChooseKeyColor for one
 * picture or KeyColorFinder for a set. It is then written into 24-bit pixels by ApplyKeyColor, or
 * given a palette entry by QuantizeImageWithKey, by BuildPaletteWithKey followed by
 * RemapImageWithKey, or by KeepPaletteWithKey. Each test then compares the chosen color, the entry
 * index, the appended and shared flags, and which pixels ended up on the key index.
 */
#include "picopak/color/transparency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "picopak/common/alloc.h"
#include "tests/picopak/color/color_test_support.h"

namespace picopak {
namespace {

using testing::Entries;
using testing::Get24;
using testing::MakePalette;
using testing::Row24;

// The first candidate for an automatic key. The expectations below show a countdown from it
// (0xFF00FE, 0xFF00FD, ...) that skips every color an opaque pixel holds.
constexpr std::uint32_t kMagenta = 0xFF00FF;
// Any non-zero mask byte counts as transparent; later tests also use 7, 9 and 255.
constexpr std::uint8_t T = 1;  // a transparent pixel in a mask

// A 24-bit picture of one row per `rows` entry, with a mask when any pixel is transparent.
std::unique_ptr<Image> Picture24(const std::vector<std::vector<std::uint32_t>>& rows,
                                 const std::vector<std::vector<std::uint8_t>>& mask = {}) {
  // All rows must be as wide as row 0, and rows must not be empty, since rows[0] is read
  // unchecked.
  const auto width = static_cast<std::int32_t>(rows[0].size());
  const auto height = static_cast<std::int32_t>(rows.size());
  // The stride leaves two bytes after each row's pixels. The ApplyKeyColor tests read the first of
  // them and expect 0xEE, to show that keying writes nothing past a row.
  auto image = testing::Make24(width, height, 3 * width + 2);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) testing::Put24(*image, x, y, rows[y][x]);
  }
  if (!mask.empty()) {
    // The mask is packed with no padding, so row y starts at y * width, and each mask row is
    // expected to hold exactly width bytes.
    image->transparent = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width) * height);
    for (std::int32_t y = 0; y < height; ++y) {
      std::copy(mask[y].begin(), mask[y].end(), image->transparent.get() + y * width);
    }
  }
  return image;
}

// A single-row 8-bit picture with three bytes of row padding. Its indexes are not checked against
// the palette, so a test can use an index past the last entry.
std::unique_ptr<Image> Picture8(const std::vector<std::uint8_t>& indexes,
                                std::unique_ptr<Palette> palette,
                                const std::vector<std::uint8_t>& mask = {}) {
  const auto width = static_cast<std::int32_t>(indexes.size());
  auto image = testing::Make8(width, 1, width + 3, std::move(palette));
  std::copy(indexes.begin(), indexes.end(), image->Row(0));
  if (!mask.empty()) {
    // The mask must hold one byte per index.
    image->transparent = std::make_unique<std::uint8_t[]>(mask.size());
    std::copy(mask.begin(), mask.end(), image->transparent.get());
  }
  return image;
}

// Row 0's pixels that carry the key index.
std::vector<bool> KeyedPixels(const Image& image, int key) {
  // Walks every row top to bottom, so the result lines up with MaskOf for one-row pictures and
  // with the expected vectors in row-major order.
  std::vector<bool> keyed;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) keyed.push_back(image.Row(y)[x] == key);
  }
  return keyed;
}

// Turns a mask into the bool form KeyedPixels returns, so the two can be compared directly.
std::vector<bool> MaskOf(const std::vector<std::uint8_t>& mask) {
  std::vector<bool> transparent;
  for (std::uint8_t m : mask) transparent.push_back(m != 0);
  return transparent;
}

// A value-initialized request; the tests use it as the automatic choice.
KeyRequest Automatic() {
  return KeyRequest{};
}
// Only the color field matters for a named request; the location is zero.
KeyRequest NamedColor(std::uint32_t color) {
  return KeyRequest{KeyRequest::Kind::kColor, color, 0, 0};
}
// A located request takes the color of the pixel at (x, y); the color field is unused.
KeyRequest Location(std::int32_t x, std::int32_t y) {
  return KeyRequest{KeyRequest::Kind::kLocation, 0, x, y};
}

// One case of the table test: the picture, the request, and the color and named flag the choice
// should yield.
struct ChooseCase {
  const char* what;
  std::unique_ptr<Image> picture;
  KeyRequest request;
  std::uint32_t color;
  bool named;
};

// Every case expects the chosen color not to be held by an opaque pixel, which is why inUse stays
// false throughout.
TEST(ChooseKeyColor, NamedLocatedOrTheFirstColorNoOpaquePixelHas) {
  std::vector<ChooseCase> cases;
  // Magenta appears only under the mask, so it stays free and becomes the key.
  cases.push_back({"no opaque magenta", Picture24({{0x102030, kMagenta}}, {{0, T}}), Automatic(),
                   kMagenta, false});
  // An opaque magenta pixel pushes the countdown one step, to 0xFF00FE.
  cases.push_back({"opaque magenta", Picture24({{kMagenta, 0x102030}}, {{0, T}}), Automatic(),
                   0xFF00FE, false});
  // The opaque pixels hold magenta, 0xFF00FE, 0xFF00FD and 0xFF00FB. The countdown therefore stops
  // at 0xFF00FC, the first free color. The black pixel is transparent, so black does not count as
  // taken.
  cases.push_back({"the countdown skips taken colors",
                   Picture24({{kMagenta, 0xFF00FE, 0xFF00FD, 0xFF00FB, 0}}, {{0, 0, 0, 0, T}}),
                   Automatic(), 0xFF00FC, false});
  // Magenta plus every color from 0xFF0000 to 0xFF00FE is opaque. The countdown must borrow across
  // channels: one below 0xFF0000 is 0xFEFFFF.
  std::vector<std::uint32_t> pastRed = {kMagenta};
  for (std::uint32_t blue = 0; blue <= 0xFE; ++blue) pastRed.push_back(0xFF0000 | blue);
  pastRed.push_back(0x123456);
  std::vector<std::uint8_t> lastTransparent(pastRed.size(), 0);
  lastTransparent.back() = T;
  cases.push_back({"the countdown goes on below 0xFF0000", Picture24({pastRed}, {lastTransparent}),
                   Automatic(), 0xFEFFFF, false});
  // A named color is taken as given and marked named.
  cases.push_back(
      {"a color", Picture24({{kMagenta, 1}}, {{0, T}}), NamedColor(0x00FF00), 0x00FF00, true});
  // Location (0, 1) is column 0 of row 1, an opaque pixel holding 0x30, so the key is that color
  // and counts as named.
  cases.push_back({"the color at an opaque pixel",
                   Picture24({{0x10, 0x20}, {0x30, 0x40}}, {{T, 0}, {0, T}}), Location(0, 1), 0x30,
                   true});
  // The located pixel is transparent, so the choice falls back to the automatic countdown, which
  // skips the opaque magenta at x = 0.
  cases.push_back({"a transparent pixel's location", Picture24({{kMagenta, 0x20}}, {{0, T}}),
                   Location(1, 0), 0xFF00FE, false});
  // With no mask, every pixel is opaque, and the automatic choice still runs.
  cases.push_back(
      {"a picture without a mask", Picture24({{0x20, kMagenta}}), Automatic(), 0xFF00FE, false});
  // Magenta everywhere, transparent but for the very last pixel.
  std::vector<std::vector<std::uint8_t>> allButLast(2, std::vector<std::uint8_t>(20, T));
  // Only the very last of the 40 pixels is opaque. The scan must reach the end of the last row to
  // see that magenta is taken.
  allButLast[1][19] = 0;
  cases.push_back({"opaque magenta at the last pixel only",
                   Picture24(std::vector<std::vector<std::uint32_t>>(
                                 2, std::vector<std::uint32_t>(20, kMagenta)),
                             allButLast),
                   Automatic(), 0xFF00FE, false});
  // 8-bit: the colors of the opaque pixels' entries; an unused entry holding magenta, or the
  // entry of a transparent pixel, does not count.
  cases.push_back({"8-bit, magenta only where unused or transparent",
                   Picture8({1, 2}, MakePalette({kMagenta, 0x10, kMagenta}), {0, T}), Automatic(),
                   kMagenta, false});
  // Entry 1 (magenta) and entry 0 (0xFF00FE) are used by opaque pixels. Entry 2 sits under the
  // mask and does not count, so the key is 0xFF00FD.
  cases.push_back({"8-bit, opaque magenta",
                   Picture8({1, 0, 2}, MakePalette({0xFF00FE, kMagenta, 0x10}), {0, 0, T}),
                   Automatic(), 0xFF00FD, false});
  // For an 8-bit picture, a location yields the palette color of the index at that pixel.
  cases.push_back({"8-bit, the color of the located index",
                   Picture8({1, 0}, MakePalette({0x10, 0xABCDEF}), {0, T}), Location(0, 0),
                   0xABCDEF, true});
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyColor key;
    ASSERT_TRUE(ChooseKeyColor(*c.picture, c.request, key));
    EXPECT_EQ(key.color, c.color);
    EXPECT_EQ(key.named, c.named);
    EXPECT_FALSE(key.inUse);
  }
  KeyColor key;
  auto picture = Picture24({{1, 2}}, {{0, T}});
  // Locations past either edge, or negative, are refused with kInvalidArgument.
  for (KeyRequest outside : {Location(2, 0), Location(0, 1), Location(-1, 0)}) {
    EXPECT_EQ(ChooseKeyColor(*picture, outside, key).code(), StatusCode::kInvalidArgument);
  }
}

// Every 24-bit color once: no color is free. With 0xFFFFFF replaced, that is the key.
TEST(ChooseKeyColor, EveryColorTaken) {
  // 4096 x 4096 is exactly 2^24 pixels, so each 24-bit color can occupy one pixel.
  auto picture = NewPackedImage(4096, 4096, 24);
  ASSERT_TRUE(picture);
  for (std::uint32_t color = 0; color < (1u << 24); ++color) {
    // Writes straight into the packed buffer, assuming a stride of 3 * 4096, with bytes in blue,
    // green, red order.
    std::uint8_t* p = picture->pixels.get() + 3 * static_cast<std::size_t>(color);
    p[0] = static_cast<std::uint8_t>(BlueOf(color));
    p[1] = static_cast<std::uint8_t>(GreenOf(color));
    p[2] = static_cast<std::uint8_t>(RedOf(color));
  }
  KeyColor key;
  // With no free color, the choice falls back to magenta and flags it inUse.
  ASSERT_TRUE(ChooseKeyColor(*picture, Automatic(), key));
  EXPECT_EQ(key.color, kMagenta);
  EXPECT_TRUE(key.inUse);
  // Blacking out the pixel at offset 0xFFFFFF frees white, since black is already present. The
  // countdown must therefore reach colors above magenta, here 0xFFFFFF.
  std::memset(picture->pixels.get() + 3 * static_cast<std::size_t>(0xFFFFFF), 0, 3);
  ASSERT_TRUE(ChooseKeyColor(*picture, Automatic(), key));
  EXPECT_EQ(key.color, 0xFFFFFFu);
  EXPECT_FALSE(key.inUse);
}

TEST(KeyColorFinder, AutomaticKeyOverASet) {
  KeyColorFinder finder;
  // Before any picture is added, the finder's key is magenta.
  EXPECT_EQ(finder.Key().color, kMagenta);
  // Magenta is opaque in one picture, 0xFF00FE in another, 0xFF00FD only under a mask.
  auto first = Picture24({{kMagenta, 0x000001}});
  auto second = Picture8({0, 1}, MakePalette({0xFF00FE, 0xFF00FD}), {0, T});
  // The first picture has no mask, so nothing transparent has been seen yet.
  ASSERT_TRUE(finder.Add(*first));
  EXPECT_FALSE(finder.anyTransparent());
  ASSERT_TRUE(finder.Add(*second));
  EXPECT_TRUE(finder.anyTransparent());
  // Magenta is opaque in the first picture and 0xFF00FE in the second. 0xFF00FD appears only under
  // the second picture's mask, so it is the first free color across the set.
  EXPECT_EQ(finder.Key().color, 0xFF00FDu);
  EXPECT_FALSE(finder.Key().named);
  auto broken = Picture24({{1}});
  // A depth other than 8 or 24 bits is refused.
  broken->bitsPerPixel = 16;
  EXPECT_EQ(finder.Add(*broken).code(), StatusCode::kInvalidArgument);
}

TEST(HasTransparentPixels, OnlyAMaskWithAMarkedPixel) {
  EXPECT_FALSE(HasTransparentPixels(*Picture24({{1, 2}})));
  EXPECT_FALSE(HasTransparentPixels(*Picture24({{1, 2}}, {{0, 0}})));
  // A mask with any non-zero byte counts; an all-zero mask does not.
  EXPECT_TRUE(HasTransparentPixels(*Picture24({{1, 2}}, {{0, 9}})));
}

TEST(ApplyKeyColor, TransparentPixelsTakeTheKeyColor) {
  auto picture = Picture24({{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}}, {{T, 0, 0}, {0, 0, T}});
  // Keying replaces the masked pixels' colors and then drops the mask.
  ASSERT_TRUE(ApplyKeyColor(*picture, 0xFF00FE));
  EXPECT_FALSE(picture->transparent);
  const std::vector<std::uint32_t> expected = {0xFF00FE, 0x20, 0x30, 0x40, 0x50, 0xFF00FE};
  std::vector<std::uint32_t> colors;
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) colors.push_back(Get24(*picture, x, y));
  }
  EXPECT_EQ(colors, expected);
  // The padding after each row is left alone.
  EXPECT_EQ(picture->Row(0)[9], 0xEE);
  // Keying applies only to 24-bit pictures; an 8-bit one is refused.
  auto eight = Picture8({0}, MakePalette({1}), {T});
  EXPECT_EQ(ApplyKeyColor(*eight, 0).code(), StatusCode::kInvalidArgument);
}

// Rows are keyed eight pixels at a time where they can: masks of every shape over several blocks
// and a tail give what keying pixel by pixel gives (marks of any non-zero value count).
TEST(ApplyKeyColor, EveryMaskShapeAcrossBlocks) {
  // 29 = 3 * 8 + 5, so the row has three full blocks and a five-pixel tail.
  constexpr std::int32_t kWidth = 29;  // three blocks of eight and five more
  const auto pattern = [](auto mark) {
    std::vector<std::uint8_t> row(kWidth);
    for (std::int32_t x = 0; x < kWidth; ++x) row[x] = mark(x);
    return row;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> mask;
  } cases[] = {
      {"none", pattern([](int) { return 0; })},
      {"all", pattern([](int) { return 1; })},
      {"all, marks of 255", pattern([](int) { return 255; })},
      {"every other", pattern([](int x) { return x % 2; })},
      {"one block and the tail", pattern([](int x) { return x >= 8 && x < 16 ? 1 : x >= 24; })},
      {"a block but one pixel", pattern([](int x) { return x < 8 && x != 5 ? 7 : 0; })},
      {"the last pixel", pattern([](int x) { return x == kWidth - 1; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> colors(kWidth);
    // Gives each column its own color, for example x = 2 gives 0x020406, so a pixel keyed in the
    // wrong place is visible.
    for (std::int32_t x = 0; x < kWidth; ++x) colors[x] = 0x010203u * static_cast<std::uint32_t>(x);
    auto picture = Picture24({colors, colors}, {c.mask, c.mask});
    ASSERT_TRUE(ApplyKeyColor(*picture, 0xFF00FE));
    for (std::int32_t y = 0; y < 2; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        EXPECT_EQ(Get24(*picture, x, y), c.mask[x] != 0 ? 0xFF00FEu : colors[x]) << x << "," << y;
      }
    }
    // 3 * kWidth = 87 is the first byte past row 0's pixels.
    EXPECT_EQ(picture->Row(0)[3 * kWidth], 0xEE);  // the padding is left alone
  }
}

// The copy and the expansion carry the mask to the 24-bit result.
TEST(ApplyKeyColor, AfterCopyOrExpansion) {
  auto eight = Picture8({0, 1, 0}, MakePalette({0x111111, 0x222222}), {0, T, 0});
  std::unique_ptr<Image> expanded;
  // ExpandTo24 must carry the mask over; otherwise the keying would leave pixel 1 at 0x222222.
  ASSERT_TRUE(ExpandTo24(*eight, nullptr, expanded));
  ASSERT_TRUE(ApplyKeyColor(*expanded, kMagenta));
  EXPECT_EQ(Get24(*expanded, 0, 0), 0x111111u);
  EXPECT_EQ(Get24(*expanded, 1, 0), kMagenta);
  auto picture = Picture24({{0x111111, 0x222222}}, {{T, 0}});
  std::unique_ptr<Image> copy;
  // CopyImage must carry the mask over as well.
  ASSERT_TRUE(CopyImage(*picture, copy));
  ASSERT_TRUE(ApplyKeyColor(*copy, kMagenta));
  EXPECT_EQ(Get24(*copy, 0, 0), kMagenta);
  EXPECT_EQ(Get24(*copy, 1, 0), 0x222222u);
}

// One quantization case: the picture, its mask, the palette size, the request, and the pixels that
// should map to the key entry.
struct QuantizeCase {
  const char* what;
  std::unique_ptr<Image> picture;
  std::vector<std::uint8_t> mask;
  int count;
  KeyRequest request;
  std::vector<bool> keyed;  // the pixels that get the key
};

TEST(QuantizeImageWithKey, TransparentPixelsAndNamedColorsTakeTheKeyEntry) {
  std::vector<QuantizeCase> cases;
  const std::vector<std::uint8_t> mask = {0, T, 0, T, 0};
  const std::vector<std::uint32_t> row = {0x102030, kMagenta, kMagenta, 0x405060, 0x102030};
  // A count of -1 is expected to reserve ten leading entries, which the check at the loop's end
  // tests with index >= 10.
  for (int count : {256, -1}) {
    cases.push_back(
        {"24-bit, automatic", Picture24({row}, {mask}), mask, count, Automatic(), MaskOf(mask)});
    // Opaque pixels of a named color are transparent too.
    cases.push_back({"24-bit, named",
                     Picture24({row}, {mask}),
                     mask,
                     count,
                     NamedColor(0x102030),
                     {true, true, false, true, true}});
    // Location (2, 0) is an opaque magenta pixel, so magenta is named. Pixel 2 joins the
    // transparent pixels 1 and 3 on the key.
    cases.push_back({"24-bit, located on an opaque pixel",
                     Picture24({row}, {mask}),
                     mask,
                     count,
                     Location(2, 0),
                     {false, true, true, true, false}});
    // The 8-bit source holds few enough colors that every opaque pixel keeps its exact color.
    cases.push_back({"8-bit", Picture8({0, 1, 2, 1, 0}, MakePalette({0x10, kMagenta, 0x30}), mask),
                     mask, count, Automatic(), MaskOf(mask)});
  }
  for (QuantizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ", count " << c.count);
    KeyColor key;
    ASSERT_TRUE(ChooseKeyColor(*c.picture, c.request, key));
    std::unique_ptr<Image> result;
    KeyEntry entry;
    // The key has to be chosen on the same picture first, and its color is passed in here.
    ASSERT_TRUE(QuantizeImageWithKey(*c.picture, c.count, key, result, entry));
    ASSERT_TRUE(result && result->palette);
    // The key entry is the last one and holds the key color.
    EXPECT_EQ(entry.index, result->palette->count - 1);
    EXPECT_TRUE(entry.appended);
    EXPECT_FALSE(entry.shared);
    EXPECT_EQ(result->palette->entries[entry.index], key.color);
    EXPECT_EQ(KeyedPixels(*result, entry.index), c.keyed);
    // The other pixels keep their colors exactly (they fit), never in a reserved entry.
    for (std::int32_t x = 0; x < result->width; ++x) {
      const int index = result->Row(0)[x];
      if (index == entry.index) continue;
      // With count -1, no pixel may land in one of the ten reserved entries.
      EXPECT_GE(index, c.count == -1 ? 10 : 0);
      const std::uint32_t color = c.picture->bitsPerPixel == 24
                                      ? Get24(*c.picture, x, 0)
                                      : c.picture->palette->entries[c.picture->Row(0)[x]];
      EXPECT_EQ(result->palette->entries[index], color) << x;
    }
  }
}

// 255 opaque colors and the key fill 256 entries exactly; 256 opaque colors go through the
// partition into 255 entries, and still no opaque pixel gets the key.
TEST(QuantizeImageWithKey, RoomForOneColorFewer) {
  for (std::uint32_t colors : {255u, 256u, 600u}) {
    SCOPED_TRACE(colors);
    // Distinct opaque colors, followed by one transparent black pixel that must map to the key.
    std::vector<std::uint32_t> row = testing::DistinctColors(colors, 1);
    std::vector<std::uint8_t> mask(row.size(), 0);
    row.push_back(0);
    mask.push_back(T);
    auto picture = Picture24({row}, {mask});
    KeyColor key;
    ASSERT_TRUE(ChooseKeyColor(*picture, Automatic(), key));
    std::unique_ptr<Image> result;
    KeyEntry entry;
    ASSERT_TRUE(QuantizeImageWithKey(*picture, 256, key, result, entry));
    // In every case the palette fills all 256 entries: up to 255 opaque colors plus the key.
    EXPECT_EQ(result->palette->count, 256);
    EXPECT_EQ(entry.index, 255);
    EXPECT_EQ(KeyedPixels(*result, 255), MaskOf(mask));
    int exact = 0;
    for (std::uint32_t x = 0; x < colors; ++x) {
      if (result->palette->entries[result->Row(0)[x]] == row[x]) ++exact;
    }
    // Only 255 colors fit exactly beside the key. With 256 or 600, at least one color is merged in
    // the partition.
    EXPECT_EQ(exact == static_cast<int>(colors), colors == 255);
  }
}

// One palette for several pictures: one key entry for the set; transparent pixels of every
// picture map to it, opaque pixels only when their color is named.
TEST(QuantizeImageWithKey, CommonPaletteOfASet) {
  // Magenta is opaque in the first picture and 0xFF00FE in the second. 0x102030 and 0x708090 occur
  // only under a mask in one picture, though 0x708090 is opaque in the second.
  auto first = Picture24({{kMagenta, 0x102030, 0x405060}}, {{0, T, 0}});
  auto second = Picture24({{0xFF00FE, 0x405060, 0x708090}});
  auto third = Picture8({0, 1, 2}, MakePalette({0x708090, 0x111111, 0x222222}), {T, 0, 0});
  const Image* set[] = {first.get(), second.get(), third.get()};
  for (int count : {256, -1}) {
    SCOPED_TRACE(count);
    auto quantizer = ColorQuantizer::Create();
    ASSERT_TRUE(quantizer);
    KeyColorFinder finder;
    for (const Image* picture : set) {
      ASSERT_TRUE(quantizer->AddImage(*picture));
      ASSERT_TRUE(finder.Add(*picture));
    }
    ASSERT_TRUE(finder.anyTransparent());
    const KeyColor key = finder.Key();
    // The set's free color is 0xFF00FD, one below the two taken colors.
    EXPECT_EQ(key.color, 0xFF00FDu);
    std::unique_ptr<Palette> palette;
    // The key color is appended after the palette built from the sampled opaque colors.
    ASSERT_TRUE(quantizer->BuildPaletteWithKey(count, key.color, &palette));
    const int reserved = count == -1 ? 10 : 0;
    // Six opaque colors, ascending, then the key.
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(reserved), 0u);
    // 0x102030 is missing because its only pixel is transparent, and transparent pixels are not
    // sampled.
    for (std::uint32_t c : {0x111111u, 0x222222u, 0x405060u, 0x708090u, 0xFF00FEu, kMagenta}) {
      expected.push_back(c);
    }
    expected.push_back(0xFF00FD);
    EXPECT_EQ(Entries(*palette), expected);
    // keyIndex reports where the key entry went: after the reserved entries and the six colors.
    EXPECT_EQ(quantizer->keyIndex(), reserved + 6);
    const std::vector<std::vector<bool>> keyed = {
        {false, true, false}, {false, false, false}, {true, false, false}};
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<Image> result;
      // With no named color, only each picture's masked pixels map to the key.
      ASSERT_TRUE(quantizer->RemapImageWithKey(*set[i], std::nullopt, result));
      EXPECT_EQ(KeyedPixels(*result, quantizer->keyIndex()), keyed[i]) << i;
    }
    // A color named for one picture (-l on its opaque pixel) joins the key there.
    std::unique_ptr<Image> named;
    // Naming 0x405060 for the second picture sends its opaque pixel of that color to the key as
    // well.
    ASSERT_TRUE(quantizer->RemapImageWithKey(*second, 0x405060u, named));
    EXPECT_EQ(KeyedPixels(*named, quantizer->keyIndex()), (std::vector<bool>{false, true, false}));
    // A palette without a key entry has nothing to map transparent pixels to.
    auto plain = ColorQuantizer::Create();
    ASSERT_TRUE(plain->AddImage(*first));
    ASSERT_TRUE(plain->BuildPalette(count));
    // A palette built without a key reports -1, and remapping with a key is then refused.
    EXPECT_EQ(plain->keyIndex(), -1);
    EXPECT_EQ(plain->RemapImageWithKey(*first, std::nullopt, named).code(),
              StatusCode::kInvalidArgument);
  }
}

TEST(ColorQuantizer, TransparentPixelsAreNotSampled) {
  // The transparent white pixel must not be sampled.
  auto picture = Picture24({{0x102030, 0xFFFFFF, 0x405060}}, {{0, T, 0}});
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->AddImage(*picture));
  std::unique_ptr<Palette> palette;
  ASSERT_TRUE(quantizer->BuildPalette(256, &palette));
  EXPECT_EQ(Entries(*palette), (std::vector<std::uint32_t>{0x102030, 0x405060}));
  // A key palette of count 1 is refused with kInvalidArgument.
  EXPECT_EQ(quantizer->BuildPaletteWithKey(1, 0).code(), StatusCode::kInvalidArgument);
}

// One KeepPaletteWithKey case: the expected key index, whether an entry was appended or shared
// with opaque pixels, and the keyed pixels.
struct KeepCase {
  const char* what;
  std::unique_ptr<Image> picture;
  KeyRequest request;
  int index;  // the key's index
  bool appended;
  bool shared;
  std::vector<bool> keyed;
};

// A palette of 256 distinct colors whose entry 200 is 255,0,254.
std::unique_ptr<Palette> FullPalette() {
  // Entry i is the grey 0x010101 * i (entry 2 is 0x020202), except entry 200.
  auto palette = std::make_unique<Palette>();
  palette->count = 256;
  palette->entries = std::make_unique<std::uint32_t[]>(256);
  for (std::uint32_t i = 0; i < 256; ++i) palette->entries[i] = 0x010101 * i;
  palette->entries[200] = 0xFF00FE;
  return palette;
}

// Every 8-bit index once, so every entry of a 256-entry palette is used.
std::vector<std::uint8_t> EveryIndex() {
  std::vector<std::uint8_t> indexes;
  for (int i = 0; i < 256; ++i) indexes.push_back(static_cast<std::uint8_t>(i));
  return indexes;
}

TEST(KeepPaletteWithKey, AnEntryNoOpaquePixelUsesOrAppendedOrShared) {
  std::vector<KeepCase> cases;
  const std::vector<std::uint8_t> mask = {0, T, 0, 0};
  // Opaque pixels use entries 2, 0 and 3. Entries 1 and 4 are free, and the lowest, 1, becomes the
  // key.
  cases.push_back({"the lowest unused entry",
                   Picture8({2, 2, 0, 3}, MakePalette({0x10, 0x20, 0x30, 0x40, 0x50}), mask),
                   Automatic(), 1, false, false, MaskOf(mask)});
  // A free entry already holding the key color, here entry 4, wins over the lower free entry 1.
  cases.push_back({"an unused entry holding the key color first",
                   Picture8({2, 2, 0, 3}, MakePalette({0x10, 0x20, 0x30, 0x40, kMagenta}), mask),
                   Automatic(), 4, false, false, MaskOf(mask)});
  // Entry 1 is used only by the transparent pixel, so it counts as free.
  cases.push_back({"the transparent pixels' own entry when it is the lowest unused",
                   Picture8({0, 1, 2, 3}, MakePalette({0x10, 0x20, 0x30, 0x40}), mask), Automatic(),
                   1, false, false, MaskOf(mask)});
  // Entries 0 to 2 are all used by opaque pixels, so a fourth entry holding the key is appended.
  cases.push_back({"every entry used: one appended",
                   Picture8({0, 1, 2, 1}, MakePalette({0x10, 0x20, 0x30}), {0, 0, 0, T}),
                   Automatic(),
                   3,
                   true,
                   false,
                   {false, false, false, true}});
  // Entry 1 holds the named color, so opaque pixels 1 and 3 join transparent pixel 0 on it.
  cases.push_back({"a named color's entry, used by that color only",
                   Picture8({0, 1, 2, 1}, MakePalette({0x10, 0x20, 0x30}), {T, 0, 0, 0}),
                   NamedColor(0x20),
                   1,
                   false,
                   false,
                   {true, true, false, true}});
  // The named color is nowhere in the palette, so the key goes to entry 0, which only the
  // transparent pixel uses.
  cases.push_back({"a named color held nowhere: the entry only transparent pixels use",
                   Picture8({0, 1, 2, 1}, MakePalette({0x10, 0x20, 0x30}), {T, 0, 0, 0}),
                   NamedColor(0x999999),
                   0,
                   false,
                   false,
                   {true, false, false, false}});
  cases.push_back({"a named color held nowhere, every entry used: appended",
                   Picture8({0, 1, 2, 1}, MakePalette({0x10, 0x20, 0x30}), {0, 0, 0, T}),
                   NamedColor(0x999999),
                   3,
                   true,
                   false,
                   {false, false, false, true}});
  // Index 3 lies past the palette and is used: nothing can be appended.
  cases.push_back({"the next index used past the palette",
                   Picture8({0, 1, 2, 3, 0}, MakePalette({0x10, 0x20, 0x30}), {0, 0, 0, 0, T}),
                   Automatic(),
                   2,
                   false,
                   true,
                   {false, false, true, false, true}});
  // Opaque pixels use all 256 indexes, and a trailing transparent pixel uses index 0.
  std::vector<std::uint8_t> all = EveryIndex();
  all.push_back(0);
  std::vector<std::uint8_t> lastTransparent(all.size(), 0);
  lastTransparent.back() = T;
  // Every color is opaque except black: magenta is free, and nearest to it is 255,0,254.
  std::vector<bool> sharedKeyed(all.size(), false);
  sharedKeyed[200] = true;
  sharedKeyed.back() = true;
  // No entry is free and nothing can be appended. The key shares entry 200, nearest to magenta,
  // and its opaque pixel is keyed too.
  cases.push_back({"256 entries, all used: the nearest, shared",
                   Picture8(all, FullPalette(), lastTransparent), Automatic(), 200, false, true,
                   sharedKeyed});
  for (KeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyColor key;
    ASSERT_TRUE(ChooseKeyColor(*c.picture, c.request, key));
    std::unique_ptr<Image> result;
    // The result starts as a copy of the source and is changed in place by KeepPaletteWithKey.
    ASSERT_TRUE(CopyImage(*c.picture, result));
    const int count = result->palette->count;
    KeyEntry entry;
    ASSERT_TRUE(KeepPaletteWithKey(*c.picture, key, *result, entry));
    EXPECT_EQ(entry.index, c.index);
    EXPECT_EQ(entry.appended, c.appended);
    EXPECT_EQ(entry.shared, c.shared);
    // The palette grows by exactly one entry when an entry is appended, and otherwise keeps its
    // size.
    EXPECT_EQ(result->palette->count, count + (c.appended ? 1 : 0));
    if (c.appended) {
      EXPECT_EQ(result->palette->entries[entry.index], key.color);
    }
    EXPECT_EQ(KeyedPixels(*result, entry.index), c.keyed);
    // Each case expects the mask to be gone from the result.
    EXPECT_FALSE(result->transparent);
  }
}

// A given palette (-u): the key is an entry that no opaque pixel maps to.
TEST(KeepPaletteWithKey, GivenPalette) {
  auto given = MakePalette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  // Fixes the four given colors as the palette instead of building one.
  ASSERT_TRUE(quantizer->MapToPalette(*given, 256));
  auto picture = Picture24({{0xFE0101, 0x0000FF, 0x00FF00, 0x123456}}, {{0, 0, T, T}});
  std::unique_ptr<Image> result;
  // Remapping sends 0xFE0101 to red (1) and blue to 3.
  ASSERT_TRUE(quantizer->RemapImage(*picture, result));
  KeyColor key;
  ASSERT_TRUE(ChooseKeyColor(*picture, Automatic(), key));
  KeyEntry entry;
  ASSERT_TRUE(KeepPaletteWithKey(*picture, key, *result, entry));
  // Red and blue are used by opaque pixels; black and green (under a mask) are not.
  EXPECT_EQ(entry.index, 0);
  // Both transparent pixels end up on entry 0, the key.
  EXPECT_EQ(std::vector<int>(result->Row(0), result->Row(0) + 4), (std::vector<int>{1, 3, 0, 0}));
  EXPECT_EQ(result->palette->count, 4);
}

TEST(KeepPaletteWithKey, ExhaustedMemoryLeavesTheResultAsItWas) {
  auto picture = Picture8({0, 1, 2, 1}, MakePalette({0x10, 0x20, 0x30}), {0, 0, 0, T});
  // The palette's new record, its copied entries, the entries with the key: each fails in turn.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<Image> result;
    ASSERT_TRUE(CopyImage(*picture, result));
    KeyEntry entry;
    // Makes the n-th allocation from here on fail.
    FailAllocationAt(static_cast<std::uint64_t>(n));
    const Status kept = KeepPaletteWithKey(*picture, KeyColor{}, *result, entry);
    // Turns the failure off again before the checks, so their own allocations go through.
    FailAllocationAt(0);
    if (n <= 3) {
      EXPECT_EQ(kept.code(), StatusCode::kOutOfMemory);
      EXPECT_EQ(Entries(*result->palette), (std::vector<std::uint32_t>{0x10, 0x20, 0x30}));
      // On failure, the transparent pixel keeps its old index 1 and the mask stays.
      EXPECT_EQ(result->Row(0)[3], 1);
      EXPECT_TRUE(result->transparent);
    } else {
      ASSERT_TRUE(kept);
      EXPECT_EQ(entry.index, 3);
      EXPECT_EQ(result->Row(0)[3], 3);
    }
  }
}

// The result has to match the source in size and be 8-bit; otherwise the call is refused.
TEST(KeepPaletteWithKey, RefusesImagesThatDoNotMatch) {
  auto picture = Picture8({0, 1}, MakePalette({1, 2}), {0, T});
  KeyEntry entry;
  auto smaller = Picture8({0}, MakePalette({1, 2}));
  EXPECT_EQ(KeepPaletteWithKey(*picture, KeyColor{}, *smaller, entry).code(),
            StatusCode::kInvalidArgument);
  auto wide = Picture24({{1, 2}});
  EXPECT_EQ(KeepPaletteWithKey(*picture, KeyColor{}, *wide, entry).code(),
            StatusCode::kInvalidArgument);
  // The refused calls leave entry.index at -1.
  EXPECT_EQ(entry.index, -1);
}

}  // namespace
}  // namespace picopak
