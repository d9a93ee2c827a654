#include "picopak/color/color_quantizer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "picopak/common/alloc.h"
#include "tests/picopak/color/color_test_support.h"

namespace picopak {
namespace {

using testing::Build;
using testing::Entries;
using testing::MakePalette;
using testing::Remap;
using testing::Row24;

std::unique_ptr<ColorQuantizer> QuantizerWith(const std::vector<std::uint32_t>& colors) {
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer) return nullptr;
  for (std::uint32_t c : colors) {
    quantizer->AddColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                        static_cast<int>(BlueOf(c)));
  }
  return quantizer;
}

int Lookup(const ColorQuantizer& quantizer, std::uint32_t c) {
  return quantizer.LookupIndex(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                               static_cast<int>(BlueOf(c)));
}

std::vector<std::uint32_t> Reserved(std::vector<std::uint32_t> colors) {
  colors.insert(colors.begin(), 10, 0u);
  return colors;
}

TEST(ColorQuantizer, OneCellGivesOneEntryHoldingTheTruncatedMean) {
  // All three colors lie in the cell of red 0..7, green 8..15, blue 16..23. With room for fewer
  // than three colors the partition runs, and cannot cut a single cell.
  const std::vector<std::uint32_t> colors = {MakeColor(1, 9, 17), MakeColor(6, 14, 22),
                                             MakeColor(7, 15, 23)};
  const std::uint32_t mean = MakeColor(14 / 3, 38 / 3, 62 / 3);
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    auto quantizer = QuantizerWith(colors);
    ASSERT_TRUE(quantizer);
    auto palette = Build(*quantizer, count);
    ASSERT_TRUE(palette);
    EXPECT_EQ(Entries(*palette), std::vector<std::uint32_t>{mean});
    ASSERT_TRUE(quantizer->palette());
    EXPECT_EQ(Entries(*quantizer->palette()), std::vector<std::uint32_t>{mean});
    EXPECT_NE(quantizer->palette(), palette.get());
    for (std::uint32_t c : colors) EXPECT_EQ(Lookup(*quantizer, c), 0);
  }
}

TEST(ColorQuantizer, TwoColorsInDifferentCellsComeOutExactly) {
  const std::uint32_t first = MakeColor(10, 200, 30), second = MakeColor(250, 5, 128);
  for (int count : {256, 2, -1}) {
    SCOPED_TRACE(count);
    auto quantizer = QuantizerWith({second, first, first});
    ASSERT_TRUE(quantizer);
    auto palette = Build(*quantizer, count);
    ASSERT_TRUE(palette);
    // The lower part along red stays in box 0.
    const std::vector<std::uint32_t> boxes = {first, second};
    EXPECT_EQ(Entries(*palette), count == -1 ? Reserved(boxes) : boxes);
    const int base = count == -1 ? 10 : 0;
    EXPECT_EQ(Lookup(*quantizer, first), base);
    EXPECT_EQ(Lookup(*quantizer, second), base + 1);
  }
}

TEST(ColorQuantizer, PaletteHoldsOnlyTheSeparableColors) {
  const std::vector<std::uint32_t> colors = {MakeColor(0, 0, 0), MakeColor(255, 255, 255),
                                             MakeColor(200, 16, 16), MakeColor(16, 200, 16),
                                             MakeColor(16, 16, 200)};
  auto quantizer = QuantizerWith(colors);
  ASSERT_TRUE(quantizer);
  auto palette = Build(*quantizer, 256);
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->count, 5);
  const std::vector<std::uint32_t> entries = Entries(*palette);
  EXPECT_EQ(std::set<std::uint32_t>(entries.begin(), entries.end()),
            std::set<std::uint32_t>(colors.begin(), colors.end()));
  for (std::uint32_t c : colors) EXPECT_EQ(palette->entries[Lookup(*quantizer, c)], c);
}

TEST(ColorQuantizer, WithoutSamplesThePaletteIsBlack) {
  for (int count : {256, -1}) {
    SCOPED_TRACE(count);
    auto quantizer = ColorQuantizer::Create();
    ASSERT_TRUE(quantizer);
    auto palette = Build(*quantizer, count);
    ASSERT_TRUE(palette);
    EXPECT_EQ(Entries(*palette), std::vector<std::uint32_t>(count == -1 ? 11 : 1, 0u));
    EXPECT_EQ(quantizer->LookupIndex(255, 128, 0), count == -1 ? 10 : 0);
  }
}

// `count` samples of each color, in order.
std::vector<std::uint32_t> Repeated(std::initializer_list<std::pair<int, std::uint32_t>> runs) {
  std::vector<std::uint32_t> colors;
  for (const auto& [count, color] : runs) colors.insert(colors.end(), count, color);
  return colors;
}

// Each case is built so that the rule under test decides between two different palettes.
struct TieCase {
  const char* rule;
  std::vector<std::uint32_t> colors;
  int count;
  std::vector<std::uint32_t> expected;
};

TEST(ColorQuantizer, TieRulesDecideThePalette) {
  const std::vector<TieCase> cases = {
      // Cuts below 64 and below 128 are worth the same: the lowest position wins, so 0 is
      // alone (not 128).
      {"lowest cut position",
       {MakeColor(0, 0, 0), MakeColor(64, 0, 0), MakeColor(128, 0, 0)},
       2,
       {MakeColor(0, 0, 0), MakeColor(96, 0, 0)}},
      // Cutting off red or cutting off green is worth the same: red wins.
      {"red before green",
       {MakeColor(0, 0, 0), MakeColor(128, 0, 0), MakeColor(0, 128, 0)},
       2,
       {MakeColor(0, 64, 0), MakeColor(128, 0, 0)}},
      {"green before blue",
       {MakeColor(0, 0, 0), MakeColor(0, 128, 0), MakeColor(0, 0, 128)},
       2,
       {MakeColor(0, 0, 64), MakeColor(0, 128, 0)}},
      // Blue only when it is strictly the best.
      {"blue when strictly better",
       {MakeColor(0, 0, 0), MakeColor(0, 0, 128), MakeColor(0, 64, 0)},
       2,
       {MakeColor(0, 32, 0), MakeColor(0, 0, 128)}},
      // Cutting between the two colors along red or along green makes the same halves, worth
      // 24,272,821 + 130,649 either way. Along red the lower half is the heavy one: its
      // quotient rounds to the float 24,272,820 before the other is added, so green's cut
      // (lower half 130,649, exact) wins by one and the light color stays in box 0.
      // Two of the heavy color's samples are moved one red step either way (same cell, same
      // sums) so that three colors do not fit two entries and the partition decides.
      {"lower quotient rounded to single precision",
       Repeated({{287, MakeColor(6, 217, 192)},
                 {1, MakeColor(5, 217, 192)},
                 {1, MakeColor(7, 217, 192)},
                 {1, MakeColor(221, 212, 192)}}),
       2,
       {MakeColor(221, 212, 192), MakeColor(6, 217, 192)}},
      // The first cut leaves {0, 32} and {192, 224}, both of variance 512: box 0 is split next.
      {"lowest box number",
       {MakeColor(0, 0, 0), MakeColor(32, 0, 0), MakeColor(192, 0, 0), MakeColor(224, 0, 0)},
       3,
       {MakeColor(0, 0, 0), MakeColor(208, 0, 0), MakeColor(32, 0, 0)}},
  };
  for (const TieCase& c : cases) {
    SCOPED_TRACE(c.rule);
    auto quantizer = QuantizerWith(c.colors);
    ASSERT_TRUE(quantizer);
    auto palette = Build(*quantizer, c.count);
    ASSERT_TRUE(palette);
    EXPECT_EQ(Entries(*palette), c.expected);
  }
}

// A palette's entries folded into one number (FNV-1a).
std::uint64_t Digest(const Palette& palette) {
  std::uint64_t hash = 14695981039346656037u;
  for (std::uint32_t entry : Entries(palette)) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash = (hash ^ ((entry >> shift) & 0xFF)) * 1099511628211u;
    }
  }
  return hash;
}

// A large picture of more than 256 colors fills cumulative tables of every sum; the same
// samples added color by color are kept per cell (at most 1,024 cells), and their cuts come from
// the list of cells instead. Both ways must give the same palette and map. The picture: 65,536
// pixels of 800 colors in at most 400 cells, of very uneven counts, so that many boxes are cut and
// close contests between cuts and between boxes arise; the digests pin its palettes.
TEST(ColorQuantizer, CellListAndTablesGiveTheSamePalette) {
  std::uint32_t state = 7;
  auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  std::vector<std::uint32_t> colors;
  for (int cell = 0; cell < 400; ++cell) {
    const std::uint32_t red = 8 * next(32), green = 8 * next(32), blue = 8 * next(32);
    for (int i = 0; i < 2; ++i) {
      colors.push_back(MakeColor(red + next(8), green + next(8), blue + next(8)));
    }
  }
  constexpr std::int32_t kSize = 256;
  auto picture = testing::Make24(kSize, kSize, 3 * kSize);
  auto whole = ColorQuantizer::Create();
  auto perColor = ColorQuantizer::Create();
  ASSERT_TRUE(whole && perColor);
  for (std::int32_t y = 0; y < kSize; ++y) {
    for (std::int32_t x = 0; x < kSize; ++x) {
      const std::uint32_t color = colors[next(800) * next(800) / 800];
      testing::Put24(*picture, x, y, color);
      perColor->AddColor(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                         static_cast<int>(BlueOf(color)));
    }
  }
  ASSERT_TRUE(whole->AddImage(*picture));
  const struct {
    int count;
    std::uint64_t digest;
  } cases[] = {
      {256, 2588048169322375953u}, {-1, 7445712469422880167u}, {17, 11680489174131587507u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto fromTables = Build(*whole, c.count);
    auto fromCells = Build(*perColor, c.count);
    ASSERT_TRUE(fromTables && fromCells);
    EXPECT_EQ(fromTables->count, c.count == -1 ? 246 : c.count);
    EXPECT_EQ(Entries(*fromTables), Entries(*fromCells));
    EXPECT_EQ(Digest(*fromCells), c.digest);
    EXPECT_EQ(testing::LookupDifferences(*whole, *perColor), 0);
  }
}

TEST(ColorQuantizer, MeansAreTruncated) {
  auto quantizer = QuantizerWith({MakeColor(0, 0, 0), MakeColor(1, 1, 1)});
  ASSERT_TRUE(quantizer);
  auto palette = Build(*quantizer, 1);
  ASSERT_TRUE(palette);
  EXPECT_EQ(Entries(*palette), std::vector<std::uint32_t>{MakeColor(0, 0, 0)});
}

TEST(ColorQuantizer, SumsBeyondThirtyTwoBitsStayExact) {
  // 9,000,000 white samples: their channel sums exceed 2^31. Three colors, so that one or two
  // entries come from the partition's sums.
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  for (int i = 0; i < 9'000'000; ++i) quantizer->AddColor(255, 255, 255);
  quantizer->AddColor(0, 0, 0);
  quantizer->AddColor(1, 1, 1);
  auto two = Build(*quantizer, 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(Entries(*two),
            (std::vector<std::uint32_t>{MakeColor(0, 0, 0), MakeColor(255, 255, 255)}));
  // 2,295,000,001 / 9,000,002 = 254.99...
  auto one = Build(*quantizer, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(Entries(*one), std::vector<std::uint32_t>{MakeColor(254, 254, 254)});
}

TEST(ColorQuantizer, OutOfRangeChannelsAreClamped) {
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  quantizer->AddColor(300, -5, 255);
  auto palette = Build(*quantizer, 256);
  ASSERT_TRUE(palette);
  EXPECT_EQ(Entries(*palette), std::vector<std::uint32_t>{MakeColor(255, 0, 255)});
  EXPECT_EQ(quantizer->LookupIndex(-1000, 1000, 70000), 0);
}

TEST(ColorQuantizer, RefusesColorCountsOutsideTheArrays) {
  for (int count : {0, -2, 257, 100000}) {
    SCOPED_TRACE(count);
    auto quantizer = QuantizerWith({MakeColor(1, 2, 3)});
    ASSERT_TRUE(quantizer);
    EXPECT_FALSE(Build(*quantizer, count));
    EXPECT_EQ(quantizer->palette(), nullptr);
    auto given = MakePalette({MakeColor(1, 2, 3)});
    EXPECT_FALSE(quantizer->MapToPalette(*given, count));
    EXPECT_EQ(quantizer->palette(), nullptr);
  }
}

TEST(ColorQuantizer, SamplesAfterThePaletteAreIgnoredAndRebuildingRepeatsIt) {
  auto quantizer = QuantizerWith({MakeColor(0, 0, 0), MakeColor(64, 0, 0), MakeColor(128, 0, 0)});
  ASSERT_TRUE(quantizer);
  auto first = Build(*quantizer, 3);
  ASSERT_TRUE(first);
  quantizer->AddColor(255, 255, 255);
  ASSERT_TRUE(quantizer->AddImage(*Row24({MakeColor(0, 255, 0)})));
  auto second = Build(*quantizer, 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(Entries(*second), Entries(*first));
  EXPECT_EQ(Entries(*first), (std::vector<std::uint32_t>{MakeColor(0, 0, 0), MakeColor(64, 0, 0),
                                                         MakeColor(128, 0, 0)}));
}

TEST(ColorQuantizer, MapToPaletteCountsRepeatedColorsAndPicksTheLowerIndex) {
  const std::uint32_t red = MakeColor(255, 0, 0), green = MakeColor(0, 255, 0);
  auto given = MakePalette({red, green, red});
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->MapToPalette(*given, 256));
  EXPECT_EQ(Lookup(*quantizer, red), 0);
  EXPECT_EQ(Lookup(*quantizer, green), 1);
  ASSERT_TRUE(quantizer->palette());
  EXPECT_EQ(Entries(*quantizer->palette()), Entries(*given));

  // One box: its mean is (0+0+120+40+60)/5 = 44 with black counted twice, nearest to 40 (3);
  // counted once it would be 55, nearest to 60 (4). Black itself is an entry: it keeps index 0.
  auto weighted = MakePalette({MakeColor(0, 0, 0), MakeColor(0, 0, 0), MakeColor(120, 0, 0),
                               MakeColor(40, 0, 0), MakeColor(60, 0, 0)});
  auto single = ColorQuantizer::Create();
  ASSERT_TRUE(single);
  ASSERT_TRUE(single->MapToPalette(*weighted, 1));
  EXPECT_EQ(single->LookupIndex(1, 0, 0), 3);
  EXPECT_EQ(single->LookupIndex(255, 255, 255), 3);
  EXPECT_EQ(single->LookupIndex(0, 0, 0), 0);
}

TEST(ColorQuantizer, MapToPaletteWithTheWindowsCountReservesNothing) {
  auto given = MakePalette({MakeColor(10, 10, 10), MakeColor(240, 240, 240)});
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->MapToPalette(*given, -1));
  EXPECT_EQ(Entries(*quantizer->palette()), Entries(*given));
  EXPECT_EQ(quantizer->LookupIndex(10, 10, 10), 0);
  EXPECT_EQ(quantizer->LookupIndex(240, 240, 240), 1);
}

TEST(ColorQuantizer, MapToAnEmptyPaletteMarks255) {
  Palette empty;
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->MapToPalette(empty, 256));
  ASSERT_TRUE(quantizer->palette());
  EXPECT_EQ(quantizer->palette()->count, 0);
  EXPECT_EQ(quantizer->LookupIndex(1, 2, 3), 255);
}

TEST(ColorQuantizer, MapToItsOwnPalette) {
  auto source = QuantizerWith({MakeColor(0, 0, 0), MakeColor(200, 100, 50)});
  ASSERT_TRUE(source);
  ASSERT_TRUE(Build(*source, 256));
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  ASSERT_TRUE(quantizer->MapToPalette(*source->palette(), 256));
  ASSERT_TRUE(quantizer->MapToPalette(*quantizer->palette(), 256));
  EXPECT_EQ(Entries(*quantizer->palette()), Entries(*source->palette()));
}

TEST(ColorQuantizer, ExhaustedMemoryGivesNone) {
  FailAllocationAt(1);
  EXPECT_FALSE(ColorQuantizer::Create());
  FailAllocationAt(0);
  // Each allocation fails in turn; one past the last, the operation succeeds.
  struct BuildCase {
    const char* what;
    std::vector<std::uint32_t> colors;
    int count;
    int allocations;
  };
  // Colors in 1,100 different cells: more cells than are kept per cell, so cumulative tables.
  std::vector<std::uint32_t> manyCells;
  for (std::uint32_t i = 0; i < 1100; ++i) {
    manyCells.push_back(MakeColor(i % 32 * 8, i / 32 % 32 * 8, i / 1024 * 8));
  }
  const std::vector<BuildCase> cases = {
      // The palette record, its entries, the exact color table, the copy's record and entries.
      {"colors kept", {MakeColor(0, 0, 0), MakeColor(255, 0, 0)}, 256, 5},
      // The lattice record, its table of squares, the cells' sums and levels, their order and
      // the room for cutting, the palette record, its entries, the map, the copy's record and
      // entries.
      {"partition", {MakeColor(0, 0, 0), MakeColor(255, 0, 0), MakeColor(0, 255, 0)}, 2, 11},
      // The lattice record, its five tables, and the same six after them.
      {"partition from tables", manyCells, 2, 11},
  };
  for (const BuildCase& c : cases) {
    for (int n = 1; n <= c.allocations + 1; ++n) {
      SCOPED_TRACE(::testing::Message() << c.what << " failing allocation " << n);
      auto quantizer = QuantizerWith(c.colors);
      ASSERT_TRUE(quantizer);
      FailAllocationAt(static_cast<std::uint64_t>(n));
      auto palette = Build(*quantizer, c.count);
      FailAllocationAt(0);
      if (n <= c.allocations) {
        EXPECT_FALSE(palette);
        EXPECT_EQ(quantizer->palette(), nullptr);
        EXPECT_FALSE(Remap(*quantizer, *Row24({MakeColor(0, 0, 0)})));
      } else {
        EXPECT_TRUE(palette);
      }
    }
  }
  // The copy of the given palette (record, entries), the lattice record and its five arrays,
  // the map and the exact color table.
  for (int n = 1; n <= 11; ++n) {
    SCOPED_TRACE(n);
    auto given = MakePalette({MakeColor(1, 2, 3)});
    auto quantizer = ColorQuantizer::Create();
    ASSERT_TRUE(quantizer);
    FailAllocationAt(static_cast<std::uint64_t>(n));
    const bool mapped = quantizer->MapToPalette(*given, 256).ok();
    FailAllocationAt(0);
    EXPECT_EQ(mapped, n > 10);
    EXPECT_EQ(quantizer->palette() != nullptr, mapped);
  }
  // Gathering more than 256 colors takes the cell tables; without them the samples are
  // incomplete and building refuses.
  auto quantizer = ColorQuantizer::Create();
  ASSERT_TRUE(quantizer);
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 0; i < 300; ++i) many.push_back(MakeColor(i % 256, i / 256, 7));
  FailAllocationAt(1);
  EXPECT_EQ(quantizer->AddImage(*Row24(many)).code(), StatusCode::kOutOfMemory);
  FailAllocationAt(0);
  EXPECT_EQ(quantizer->BuildPalette(256).code(), StatusCode::kOutOfMemory);
  EXPECT_EQ(quantizer->palette(), nullptr);
}

struct NearestCase {
  const char* what;
  std::vector<std::uint32_t> entries;
  std::uint32_t color;
  int expected;
};

TEST(FindNearestColor, PicksTheLowestIndexAmongTheNearest) {
  const std::vector<NearestCase> cases = {
      {"empty palette", {}, 0x000000, -1},
      {"exact match", {0x000000, 0x102030, 0xFFFFFF}, 0x102030, 1},
      {"equal entries: lower index", {0xFFFFFF, 0x405060, 0x405060}, 0x405060, 1},
      {"equal distances: lower index", {0x000000, 0x0A0000, 0x000A00}, 0x050505, 0},
      {"equal distances in reverse order", {0x400000, 0x000000}, 0x200000, 0},
      {"reserved byte of the entries ignored", {0xFF102030, 0x00102030}, 0x102030, 0},
      {"reserved byte of the color ignored", {0x000000, 0x102030}, 0xAB102030, 1},
      {"largest distance", {0x000000, 0xFFFFFF}, 0xFF7F7F, 1},
      {"every channel counts", {0x100000, 0x001000, 0x000011}, 0x000000, 0},
  };
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(c.what);
    Palette palette;
    palette.count = static_cast<std::int32_t>(c.entries.size());
    if (!c.entries.empty()) {
      palette.entries = std::make_unique<std::uint32_t[]>(c.entries.size());
      std::copy(c.entries.begin(), c.entries.end(), palette.entries.get());
    }
    EXPECT_EQ(FindNearestColor(palette, c.color), c.expected);
  }
}

}  // namespace
}  // namespace picopak
