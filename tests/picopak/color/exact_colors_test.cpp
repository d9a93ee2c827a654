// Colors kept exactly when they fit the palette; the partition when they do not; a given
// palette's own colors mapped to their own entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "picopak/color/quantizer_samples.h"
#include "tests/picopak/color/color_test_support.h"

namespace picopak {
namespace {

using testing::Build;
using testing::DistinctColors;
using testing::Entries;
using testing::Get24;
using testing::HashQuantized;
using testing::MakePalette;
using testing::Quantize;
using testing::Remap;
using testing::Row24;
using testing::ScatteredPicture;

// Three pictures, each with every third of the colors and the first color in all of them.
std::vector<std::unique_ptr<Image>> PictureSet(const std::vector<std::uint32_t>& colors) {
  std::vector<std::unique_ptr<Image>> set;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<std::uint32_t> part = {colors[0]};
    for (std::size_t i = k; i < colors.size(); i += 3) part.push_back(colors[i]);
    set.push_back(ScatteredPicture(part));
  }
  return set;
}

// The palette of kept colors: the reserved black entries, then the colors in ascending order;
// every pixel's entry holds exactly its color.
void ExpectColorsKept(const std::vector<std::uint32_t>& colors, int reserved, const Image& source,
                      const Image& result) {
  std::vector<std::uint32_t> expected(static_cast<std::size_t>(reserved), 0u);
  std::vector<std::uint32_t> sorted = colors;
  std::sort(sorted.begin(), sorted.end());
  expected.insert(expected.end(), sorted.begin(), sorted.end());
  ASSERT_TRUE(result.palette);
  EXPECT_EQ(Entries(*result.palette), expected);
  int wrong = 0;
  for (std::int32_t y = 0; y < source.height; ++y) {
    for (std::int32_t x = 0; x < source.width; ++x) {
      const int index = result.Row(y)[x];
      if (index < reserved || index >= result.palette->count ||
          result.palette->entries[index] != Get24(source, x, y)) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct FitCase {
  std::uint32_t colors;
  int count;
  bool set;                 // several pictures through one quantizer
  std::uint64_t partition;  // when the colors do not fit: the palette and pixels of the
                            // partition, hashed (recorded from the partition as specified)
};

TEST(ExactColors, KeptWhenTheyFitPartitionedWhenNot) {
  const std::vector<FitCase> cases = {
      {1, 256, false, 0},
      {1, -1, false, 0},
      {1, 256, true, 0},
      {2, 256, false, 0},
      {2, -1, true, 0},
      {236, -1, false, 0},
      {236, -1, true, 0},
      {237, -1, false, 0xc9d78d1b307d4ec8},
      {237, -1, true, 0x46763ac43e3bba7a},
      {237, 256, false, 0},
      {256, 256, false, 0},
      {256, 256, true, 0},
      {256, -1, false, 0xedc0ba6cb25934c7},
      {256, -1, true, 0x3f5948703e6594ea},
      {257, 256, false, 0x785f0234d5006044},
      {257, 256, true, 0x1c2a4664be9d4f6e},
      {257, -1, false, 0x1666d74697069e00},
      {257, -1, true, 0x9d81adaf9fb2247e},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colors << " colors, count " << c.count
                                      << (c.set ? ", a set" : ", one picture"));
    const std::vector<std::uint32_t> colors = DistinctColors(c.colors);
    const int reserved = c.count == -1 ? 10 : 0;
    std::vector<std::unique_ptr<Image>> pictures;
    std::vector<std::unique_ptr<Image>> results;
    if (c.set) {
      pictures = PictureSet(colors);
      auto quantizer = ColorQuantizer::Create();
      ASSERT_TRUE(quantizer);
      for (const auto& picture : pictures) ASSERT_TRUE(quantizer->AddImage(*picture));
      ASSERT_TRUE(quantizer->BuildPalette(c.count));
      for (const auto& picture : pictures) results.push_back(Remap(*quantizer, *picture));
    } else {
      pictures.push_back(ScatteredPicture(colors));
      results.push_back(Quantize(*pictures[0], c.count));
    }
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_TRUE(results[i]);
      if (c.partition == 0) {
        ExpectColorsKept(colors, reserved, *pictures[i], *results[i]);
      } else {
        hash = HashQuantized(*results[i], hash);
      }
    }
    if (c.partition != 0) {
      EXPECT_EQ(hash, c.partition);
    }
  }
}

TEST(ExactColors, KeptColorsOfOneLatticeCellStayApart) {
  // The 28 colors of a small sprite, several per lattice cell.
  std::vector<std::uint32_t> colors;
  for (std::uint32_t i = 0; i < 28; ++i) colors.push_back(MakeColor(40 + i, 40 + 2 * i, 90));
  auto picture = ScatteredPicture(colors);
  auto result = Quantize(*picture, 256);
  ASSERT_TRUE(result);
  ExpectColorsKept(colors, 0, *picture, *result);
}

TEST(ExactColors, ColorsNotAmongTheSamplesGoToTheNearestColor) {
  const std::uint32_t red = MakeColor(100, 0, 0), green = MakeColor(0, 100, 0),
                      blue = MakeColor(0, 0, 100);
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->AddImage(*Row24({red, green, blue})));
  ASSERT_TRUE(quantizer->BuildPalette(-1));
  // Ascending: blue (10), green (11), red (12). Black is as far from all three: the lowest of
  // them, never a reserved black entry.
  EXPECT_EQ(quantizer->LookupIndex(0, 0, 0), 10);
  EXPECT_EQ(quantizer->LookupIndex(90, 5, 0), 12);
  EXPECT_EQ(quantizer->LookupIndex(0, 60, 50), 11);
  // The same through RemapImage, with runs and colors met more than once.
  const std::vector<std::uint32_t> row = {
      0, 0, MakeColor(90, 5, 0), red, MakeColor(0, 60, 50), 0, MakeColor(90, 5, 0)};
  auto remapped = Remap(*quantizer, *Row24(row));
  ASSERT_TRUE(remapped);
  const std::vector<int> expected = {10, 10, 12, 12, 11, 10, 12};
  EXPECT_EQ(std::vector<int>(remapped->Row(0), remapped->Row(0) + row.size()), expected);
  // An 8-bit picture through its palette colors.
  auto eight = testing::Make8(3, 1, 3, MakePalette({MakeColor(90, 5, 0), green, 0}));
  eight->Row(0)[0] = 2;
  eight->Row(0)[1] = 1;
  eight->Row(0)[2] = 0;
  auto remapped8 = Remap(*quantizer, *eight);
  ASSERT_TRUE(remapped8);
  EXPECT_EQ(std::vector<int>(remapped8->Row(0), remapped8->Row(0) + 3),
            (std::vector<int>{10, 11, 12}));
}

TEST(ExactColors, GivenPaletteEntriesSharingCellsMapToThemselves) {
  // Entries 0, 1, 3 and 4 lie in one lattice cell; 4 repeats 0.
  auto given = MakePalette({MakeColor(8, 8, 8), MakeColor(15, 15, 15), MakeColor(200, 0, 0),
                            MakeColor(9, 9, 9), MakeColor(8, 8, 8)});
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->MapToPalette(*given, 256));
  struct Expect {
    std::uint32_t color;
    int index;
  };
  // That cell's box has the mean (8+15+9+8)/4 = 10: other colors of the cell go to the entry
  // nearest to it, (9,9,9).
  const std::vector<Expect> expected = {
      {MakeColor(8, 8, 8), 0},   {MakeColor(15, 15, 15), 1}, {MakeColor(200, 0, 0), 2},
      {MakeColor(9, 9, 9), 3},   {MakeColor(12, 12, 12), 3}, {MakeColor(15, 15, 14), 3},
      {MakeColor(201, 0, 0), 2},
  };
  std::vector<std::uint32_t> row;
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.color);
    EXPECT_EQ(
        quantizer->LookupIndex(static_cast<int>(RedOf(e.color)), static_cast<int>(GreenOf(e.color)),
                               static_cast<int>(BlueOf(e.color))),
        e.index);
    row.push_back(e.color);
  }
  auto remapped = Remap(*quantizer, *Row24(row));
  ASSERT_TRUE(remapped);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(remapped->Row(0)[i], expected[i].index) << i;
  }
}

TEST(ExactColors, GivenPalettesOfMoreThan256EntriesAreRefused) {
  for (std::uint32_t entries : {256u, 257u, 1000u}) {
    SCOPED_TRACE(entries);
    Palette given;
    given.count = static_cast<std::int32_t>(entries);
    given.entries = std::make_unique<std::uint32_t[]>(entries);
    const std::vector<std::uint32_t> colors = DistinctColors(entries);
    std::copy(colors.begin(), colors.end(), given.entries.get());
    auto quantizer = ColorQuantizer::Create();
    ASSERT_TRUE(quantizer);
    const Status mapped = quantizer->MapToPalette(given, 256);
    if (entries <= 256) {
      EXPECT_TRUE(mapped);
      EXPECT_EQ(quantizer->LookupIndex(static_cast<int>(RedOf(colors[255])),
                                       static_cast<int>(GreenOf(colors[255])),
                                       static_cast<int>(BlueOf(colors[255]))),
                255);
    } else {
      EXPECT_EQ(mapped.code(), StatusCode::kInvalidArgument);
      EXPECT_EQ(quantizer->palette(), nullptr);
    }
  }
}

// Adding one value many times at once rounds as the loop does, one addition at a time.
TEST(AddRepeated, RoundsAsOneAdditionAtATime) {
  struct Case {
    float sum, value;
    std::int64_t count;
  };
  std::vector<Case> cases = {
      {0, 195075, 100000},  // crosses many powers of two
      {16777000, 3, 1000},  // crosses 2^24 with an odd value: ties on every addition
      {16777216, 1, 10},    // the value rounds away
      {33554432, 3, 100},   // halfway values above 2^25
      {0, 0, 50},
      {123, 195075, 1},
      {0, 3 * 255 * 255, 5'000'000},
      {1e19f, 195075, 1000},  // far beyond any real sum: one by one
      {0x1p60f, 0x1p37f, 100},
  };
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    const auto value = static_cast<float>(random() % 195076);
    const auto start = static_cast<float>(random() % (1u << 30));
    cases.push_back({start, value, static_cast<std::int64_t>(random() % 20000)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sum << " + " << c.value << " x " << c.count);
    float loop = c.sum;
    for (std::int64_t i = 0; i < c.count; ++i) loop += c.value;
    EXPECT_EQ(AddRepeated(c.sum, c.value, c.count), loop);
  }
}

}  // namespace
}  // namespace picopak
