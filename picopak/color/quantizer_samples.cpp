#include "picopak/color/quantizer_samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "picopak/common/alloc.h"

namespace picopak {

// Below 2^24 every whole number is a float, so additions whose sum stays there are exact. From
// 2^e on (e >= 24) up to 2^(e+1) the floats are the multiples of unit = 2^(e-23), and adding
// the value rounds it to a multiple of unit the same way each time, as long as the exact sum
// stays below 2^(e+1). Only a value exactly halfway between two multiples rounds by the parity
// of the sum; such additions, and the one that crosses into the next power of two, are made
// one at a time.
float AddRepeatedSlow(float sum, float value, std::int64_t count) {
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 24;
  constexpr float kLargest = 0x1p61f;  // the sums below stay within 64 bits
  const auto whole = static_cast<std::int64_t>(value);
  while (count > 0 && whole > 0) {
    if (sum >= kLargest || value >= kLargest) {
      for (; count > 0; --count) sum += value;
      break;
    }
    const auto current = static_cast<std::int64_t>(sum);
    std::int64_t step = 0, steps = 0;
    if (current + whole <= kExactLimit) {
      step = whole;
      steps = (kExactLimit - current) / whole;
    } else if (current >= kExactLimit) {
      const int exponent = 63 - std::countl_zero(static_cast<std::uint64_t>(current));
      const std::int64_t unit = std::int64_t{1} << (exponent - 23);
      const std::int64_t top = std::int64_t{1} << (exponent + 1);
      const std::int64_t rest = whole % unit, half = unit / 2;
      if (rest != half) {
        step = whole - rest + (rest > half ? unit : 0);
        if (step == 0) return sum;  // the value rounds away: the sum never changes
        const std::int64_t room = top - 1 - current - whole;
        if (room >= 0) steps = room / step + 1;
      }
    }
    if (steps > 0) {
      steps = std::min(steps, count);
      sum = static_cast<float>(current + steps * step);
      count -= steps;
    } else {
      sum += value;
      --count;
    }
  }
  return sum;
}

ColorQuantizer::ColorTable::ColorTable() {
  std::memset(keys_, 0, sizeof keys_);
  std::memset(cellBits_, 0, sizeof cellBits_);
}

void ColorQuantizer::ColorTable::Insert(std::uint32_t color, std::uint8_t value) {
  const std::uint32_t key = color + 1;
  std::uint32_t i = Home(color);
  while (keys_[i] != 0) {
    if (keys_[i] == key) return;
    i = (i + 1) & (kSlots - 1);
  }
  keys_[i] = key;
  values_[i] = value;
  const int cell = CellOfColor(color);
  cellBits_[cell >> 3] = static_cast<std::uint8_t>(cellBits_[cell >> 3] | (1u << (cell & 7)));
}

bool ColorQuantizer::Samples::AddAndMove(std::uint32_t color, float square, std::int64_t count) {
  if (stage == Stage::kFewColors) {
    int index = colorIndex.Find(color);
    if (index < 0 && colorCount < kMaxColors) {
      index = colorCount++;
      const int cell = CellOfColor(color);
      // A cell that holds no color yet gets a new slot; else the slot of its colors.
      int slot = colorIndex.HasCell(cell) ? 0 : slotCount;
      while (slot < slotCount && cellOfSlot[slot] != cell) ++slot;
      if (slot == slotCount) {
        cellOfSlot[slot] = cell;
        squaresOfSlot[slot] = 0.0f;
        ++slotCount;
      }
      colors[index] = {color, slot, 0};
      colorIndex.Insert(color, static_cast<std::uint8_t>(index));
    }
    if (index >= 0) {
      AddToColor(colors[index], square, count);
      return true;
    }
    if (!(largePicture ? FillTables() : ListCells())) return false;
    return Add(color, square, count);
  }
  if (!FillTables()) return false;
  AddToTables(CellOfColor(color), color, square, count);
  return true;
}

// The 257th color: from now on only cell sums are kept. Each cell's float sum moves over as it
// is, so the order of its additions is kept.
bool ColorQuantizer::Samples::ListCells() {
  slotOfCell = AllocArray<std::uint16_t>(ColorQuantizer::kCells);
  cells = AllocArray<CellSums>(kMaxListedCells);
  if (!slotOfCell || !cells) {
    slotOfCell.reset();
    cells.reset();
    return false;
  }
  std::fill(std::begin(listed), std::end(listed), 0);
  ForEachCell([this](const CellSums& sums) { CellFor(sums.cell) = sums; });
  stage = Stage::kFewCells;
  return true;
}

// More cells than are listed, or a large picture: full tables from now on.
bool ColorQuantizer::Samples::FillTables() {
  table = AllocArray<CellSums>(ColorQuantizer::kCells);
  if (!table) return false;
  for (int cell = 0; cell < ColorQuantizer::kCells; ++cell) table[cell] = {0, 0, 0, 0, 0.0f, cell};
  ForEachCell([this](const CellSums& sums) { table[sums.cell] = sums; });
  stage = Stage::kAllCells;
  slotOfCell.reset();
  cells.reset();
  return true;
}

}  // namespace picopak
