// What a ColorQuantizer gathers before it builds a palette (internal).
//
// A picture's samples are kept in the cheapest form that still gives every sum the partition
// needs, bit for bit as if every sample had been added to a full lattice table one by one:
// - while at most 256 distinct colors were seen: each color with its number of samples, and for
//   each lattice cell in use the single-precision sum of its samples' squares (the only sum
//   whose value depends on the order of the samples);
// - then, while at most 1,024 cells are in use: the sums of each of those cells;
// - then, or at once for a large picture (where clearing them costs little beside its
//   pixels): the sums of every cell of the lattice, one read and write per sample.
// Nothing is allocated or cleared for the cells no sample falls into before the last stage.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/color/color_quantizer.h"

namespace picopak {

// `sum` plus `value` added `count` times, rounded to single precision after every addition
// exactly as the loop would, for a sum and a value that are whole numbers, not negative, as
// sums of squares of channels are. Runs of additions that round alike are taken at once, so a
// long run of one color costs a few steps instead of one per sample.
float AddRepeatedSlow(float sum, float value, std::int64_t count);
inline float AddRepeated(float sum, float value, std::int64_t count) {
  if (count == 1) return sum + value;
  // Up to 2^24 every whole number is a float: the additions are exact (a double holds the
  // product exactly).
  const double exact =
      static_cast<double>(sum) + static_cast<double>(value) * static_cast<double>(count);
  if (exact <= 16777216.0) return static_cast<float>(exact);
  return AddRepeatedSlow(sum, value, count);
}

// Lattice cell of a color 0x00RRGGBB.
inline int CellOfColor(std::uint32_t color) {
  constexpr int kLevels = ColorQuantizer::kLevels;
  return static_cast<int>(((color >> 19) & 31) + 1) * (kLevels * kLevels) +
         static_cast<int>(((color >> 11) & 31) + 1) * kLevels +
         static_cast<int>(((color >> 3) & 31) + 1);
}

// A set of up to 256 colors, each with a byte of its own (an index): open addressing in four
// times as many slots as colors, so that a probe seldom goes past its first slot. A bit per
// lattice cell tells whether a color of that cell is held.
class ColorQuantizer::ColorTable {
 public:
  static constexpr int kMaxColors = 256;
  static constexpr std::uint32_t kSlots = 4 * kMaxColors;

  ColorTable();

  // The byte stored with `color`, or -1 when the color is not held.
  int Find(std::uint32_t color) const {
    const std::uint32_t key = color + 1;
    for (std::uint32_t i = Home(color);; i = (i + 1) & (kSlots - 1)) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == 0) return -1;
    }
  }
  // Adds `color` with `value` unless it is held already (its first value stays). At most
  // kMaxColors colors may be added.
  void Insert(std::uint32_t color, std::uint8_t value);
  // Whether a color of this lattice cell is held.
  bool HasCell(int cell) const { return ((cellBits_[cell >> 3] >> (cell & 7)) & 1) != 0; }

 private:
  static std::uint32_t Home(std::uint32_t color) { return (color * 0x9E3779B1u) >> 22; }

  std::uint32_t keys_[kSlots];  // color + 1; 0 for an empty slot
  std::uint8_t values_[kSlots];
  std::uint8_t cellBits_[(ColorQuantizer::kCells + 7) / 8];
};

// The sums of one lattice cell.
struct CellSums {
  std::int64_t weight;
  std::int64_t red;
  std::int64_t green;
  std::int64_t blue;
  float squares;
  std::int32_t cell;
};

struct ColorQuantizer::Samples {
  static constexpr int kMaxColors = ColorTable::kMaxColors;
  static constexpr int kMaxListedCells = 1024;

  enum class Stage { kFewColors, kFewCells, kAllCells };

  struct ColorCount {
    std::uint32_t color;
    std::int32_t cellSlot;  // index into cellOfSlot / squaresOfSlot
    std::int64_t count;
  };

  // Adds `count` samples of `color`, whose sum of squares is `square`. False when memory for
  // the cell sums runs out.
  [[nodiscard]] bool Add(std::uint32_t color, float square, std::int64_t count) {
    if (stage == Stage::kAllCells) {
      AddToTables(CellOfColor(color), color, square, count);
      return true;
    }
    if (stage == Stage::kFewCells &&
        (IsListed(CellOfColor(color)) || cellCount < kMaxListedCells)) {
      AddToCell(color, square, count);
      return true;
    }
    if (stage == Stage::kFewColors) {
      if (const int index = colorIndex.Find(color); index >= 0) {
        AddToColor(colors[index], square, count);
        return true;
      }
    }
    return AddAndMove(color, square, count);
  }
  // Calls visit(const CellSums&) once for each cell in use.
  template <class Visit>
  void ForEachCell(Visit visit) const;

  Samples() {}  // the arrays are read only as far as their counts say

  Stage stage = Stage::kFewColors;
  bool failed = false;        // memory ran out while samples were added
  bool largePicture = false;  // the picture being added leaves kFewColors for kAllCells

  // kFewColors: the distinct colors, and per cell in use its float sum.
  ColorTable colorIndex;  // color -> index into colors
  ColorCount colors[kMaxColors];
  int colorCount = 0;
  std::int32_t cellOfSlot[kMaxColors];
  float squaresOfSlot[kMaxColors];
  int slotCount = 0;

  // kFewCells: the sums of each cell in use. A cell's slot is read only where its bit is set,
  // so that only the bits need clearing.
  std::uint64_t listed[(ColorQuantizer::kCells + 63) / 64];
  std::unique_ptr<std::uint16_t[]> slotOfCell;  // per listed cell: index into cells
  std::unique_ptr<CellSums[]> cells;
  int cellCount = 0;

  // kAllCells: the sums of every cell of the lattice, indexed by cell.
  static constexpr std::int64_t kLargePicture = 1 << 16;  // pixels
  std::unique_ptr<CellSums[]> table;

 private:
  // Adds a sample that the present stage has no room for, moving on to the next stage first.
  [[nodiscard]] bool AddAndMove(std::uint32_t color, float square, std::int64_t count);
  [[nodiscard]] bool ListCells();
  [[nodiscard]] bool FillTables();
  void AddToColor(ColorCount& entry, float square, std::int64_t count) {
    entry.count += count;
    squaresOfSlot[entry.cellSlot] = AddRepeated(squaresOfSlot[entry.cellSlot], square, count);
  }
  bool IsListed(int cell) const { return ((listed[cell >> 6] >> (cell & 63)) & 1) != 0; }
  CellSums& CellFor(int cell) {
    if (!IsListed(cell)) {
      listed[cell >> 6] |= std::uint64_t{1} << (cell & 63);
      slotOfCell[cell] = static_cast<std::uint16_t>(cellCount);
      cells[cellCount++] = {0, 0, 0, 0, 0.0f, cell};
    }
    return cells[slotOfCell[cell]];
  }
  void AddToCell(std::uint32_t color, float square, std::int64_t count) {
    CellSums& sums = CellFor(CellOfColor(color));
    sums.weight += count;
    sums.red += count * static_cast<std::int64_t>(RedOf(color));
    sums.green += count * static_cast<std::int64_t>(GreenOf(color));
    sums.blue += count * static_cast<std::int64_t>(BlueOf(color));
    sums.squares = AddRepeated(sums.squares, square, count);
  }
  void AddToTables(int cell, std::uint32_t color, float square, std::int64_t count) {
    CellSums& sums = table[cell];
    sums.weight += count;
    sums.red += count * static_cast<std::int64_t>(RedOf(color));
    sums.green += count * static_cast<std::int64_t>(GreenOf(color));
    sums.blue += count * static_cast<std::int64_t>(BlueOf(color));
    sums.squares = AddRepeated(sums.squares, square, count);
  }
};

template <class Visit>
void ColorQuantizer::Samples::ForEachCell(Visit visit) const {
  if (stage == Stage::kAllCells) {
    for (int cell = 0; cell < ColorQuantizer::kCells; ++cell) {
      if (table[cell].weight != 0) visit(table[cell]);
    }
    return;
  }
  if (stage == Stage::kFewCells) {
    for (int i = 0; i < cellCount; ++i) visit(cells[i]);
    return;
  }
  CellSums sums[kMaxColors];
  for (int s = 0; s < slotCount; ++s) sums[s] = {0, 0, 0, 0, squaresOfSlot[s], cellOfSlot[s]};
  for (int i = 0; i < colorCount; ++i) {
    const ColorCount& c = colors[i];
    CellSums& cell = sums[c.cellSlot];
    cell.weight += c.count;
    cell.red += c.count * static_cast<std::int64_t>(RedOf(c.color));
    cell.green += c.count * static_cast<std::int64_t>(GreenOf(c.color));
    cell.blue += c.count * static_cast<std::int64_t>(BlueOf(c.color));
  }
  for (int s = 0; s < slotCount; ++s) visit(sums[s]);
}

}  // namespace picopak
