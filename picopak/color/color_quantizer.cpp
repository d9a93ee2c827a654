#include "picopak/color/color_quantizer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "picopak/color/image_conversion.h"
#include "picopak/color/pixel_runs.h"
#include "picopak/color/quantizer_samples.h"
#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr int kTopLevel = ColorQuantizer::kLevels - 1;  // 32
constexpr int kRedStep = ColorQuantizer::kLevels * ColorQuantizer::kLevels;
constexpr int kGreenStep = ColorQuantizer::kLevels;

int ClampChannel(int value) {
  return std::clamp(value, 0, 255);
}

// Running sums of one table over blue (line) and over green and blue (area), added onto the
// previous red plane, so that each cell ends up holding the sum of the box from the origin.
// `sizes` are the levels of each axis with the margin.
template <class T>
void AccumulateTable(T* table, const int (&sizes)[3]) {
  const int greenStep = sizes[2];
  const int redStep = sizes[1] * sizes[2];
  for (int r = 1; r < sizes[0]; ++r) {
    T area[ColorQuantizer::kLevels] = {};
    for (int g = 1; g < sizes[1]; ++g) {
      T line = 0;
      for (int b = 1; b < sizes[2]; ++b) {
        const int i = r * redStep + g * greenStep + b;
        line += table[i];
        area[b] += line;
        table[i] = table[i - redStep] + area[b];
      }
    }
  }
}

// The index of the entry nearest to `color` by squared RGB distance, the lowest on ties; -1
// when there are no entries.
int NearestEntry(const std::uint32_t* entries, int count, std::uint32_t color) {
  const int red = static_cast<int>(RedOf(color));
  const int green = static_cast<int>(GreenOf(color));
  const int blue = static_cast<int>(BlueOf(color));
  int nearest = -1;
  int nearestDistance = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t entry = entries[i];
    const int dr = static_cast<int>(RedOf(entry)) - red;
    const int dg = static_cast<int>(GreenOf(entry)) - green;
    const int db = static_cast<int>(BlueOf(entry)) - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (nearest < 0 || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  return nearest;
}

const Status kNoMemory(StatusCode::kOutOfMemory);

// Each channel value's part of its lattice cell's index.
struct CellParts {
  std::int32_t red[256], green[256], blue[256];
};
constexpr CellParts MakeCellParts() {
  CellParts parts{};
  for (int v = 0; v < 256; ++v) {
    parts.red[v] = ((v >> 3) + 1) * kRedStep;
    parts.green[v] = ((v >> 3) + 1) * kGreenStep;
    parts.blue[v] = (v >> 3) + 1;
  }
  return parts;
}
constexpr CellParts kCellPart = MakeCellParts();

}  // namespace

// The sums of the samples in a part of the lattice. In 32 bits (CellMoments) for cells whose
// samples are few enough (see kSmallTotal): 16 bytes, which the compiler adds as one vector
// where the target has them.
template <class T>
struct ColorQuantizer::SampleSums {
  T weight, red, green, blue;

  void Add(const SampleSums& other) {
    weight += other.weight;
    red += other.red;
    green += other.green;
    blue += other.blue;
  }
  SampleSums Minus(const SampleSums& other) const {
    return {weight - other.weight, red - other.red, green - other.green, blue - other.blue};
  }
  Moments Wide() const { return {weight, red, green, blue}; }
};

namespace {

// A total weight up to which every sum of channel values fits 32 bits.
constexpr std::int64_t kSmallTotal = std::numeric_limits<std::int32_t>::max() / 255;

}  // namespace

// Cells with r0 < red level <= r1 (likewise green, blue); volume = number of cells. `sums`
// are the sums of its samples; with a list of cells, the box's cells are those of
// order[first..end).
struct ColorQuantizer::ColorBox {
  std::int32_t r0, r1, g0, g1, b0, b1, volume;
  std::int32_t first, end;
  Moments sums;
};

// The best cut of MaximizeSplit: its summed value and position, -1 when none.
struct ColorQuantizer::SplitChoice {
  float best;
  int cut;
};

// The cumulative tables over the levels lo..hi of each axis that hold samples, with a zero
// margin before them. A level below lo reads the margin and a level above hi reads hi: the
// cumulative sums there are those values, bit for bit, since the cells outside hold nothing.
// The sums of squares always have a table. The other sums have tables when the samples fill
// many cells or are very many; when they were kept per cell (at most 1,024 cells) and every sum
// fits 32 bits, the cells in use are listed instead, and the sums of a box's slices are added up
// from the box's cells, which costs less than building the tables and reading them slice by
// slice. Both give the same sums, so the same cuts.
struct ColorQuantizer::Lattice {
  int sizes[3] = {1, 1, 1};
  std::int32_t offsets[3][kLevels] = {};  // the part of the table index of each level
  std::unique_ptr<float[]> sumSquares;
  std::unique_ptr<std::int64_t[]> weight;  // null with a list of cells
  std::unique_ptr<std::int64_t[]> sumRed;
  std::unique_ptr<std::int64_t[]> sumGreen;
  std::unique_ptr<std::int64_t[]> sumBlue;
  // The list of cells that hold samples, null with tables: their sums, and their red, green and
  // blue levels (three bytes a cell); the order that keeps each box's cells together, and room
  // for the upper part of a box while it is cut.
  std::unique_ptr<CellMoments[]> cellSums;
  std::unique_ptr<std::uint8_t[]> cellLevels;
  std::unique_ptr<std::uint16_t[]> order;
  std::unique_ptr<std::uint16_t[]> scratch;
  int cellCount = 0;
  Moments total = {0, 0, 0, 0};

  int At(int r, int g, int b) const { return offsets[0][r] + offsets[1][g] + offsets[2][b]; }
};

ColorQuantizer::ColorQuantizer() {
  for (int i = 0; i < 256; ++i) squares_[i] = i * i;
}

std::unique_ptr<ColorQuantizer> ColorQuantizer::Create() {
  std::unique_ptr<ColorQuantizer> quantizer(new (std::nothrow) ColorQuantizer());
  if (!quantizer) return nullptr;
  quantizer->samples_ = AllocObject<Samples>();
  if (!quantizer->samples_) return nullptr;
  return quantizer;
}

ColorQuantizer::~ColorQuantizer() = default;

const Palette* ColorQuantizer::palette() const {
  return palette_.get();
}

int ColorQuantizer::keyIndex() const {
  return keyIndex_;
}

inline void ColorQuantizer::AddRun(std::uint32_t color, std::int64_t count) {
  const auto square = static_cast<float>(squares_[RedOf(color)] + squares_[GreenOf(color)] +
                                         squares_[BlueOf(color)]);
  if (!samples_->Add(color, square, count)) samples_->failed = true;
}

void ColorQuantizer::AddColor(int red, int green, int blue) {
  if (frozen_ || samples_->failed) return;
  AddRun(MakeColor(static_cast<std::uint32_t>(ClampChannel(red)),
                   static_cast<std::uint32_t>(ClampChannel(green)),
                   static_cast<std::uint32_t>(ClampChannel(blue))),
         1);
}

// Runs of one color (sprite backgrounds, solid fills) are added at once. Once the samples
// fill whole tables (large pictures of many colors), rows go straight into them.
template <int kBytes, class ColorOf>
void ColorQuantizer::AddRows(const ImageView& image, ColorOf colorOf) {
  Samples& samples = *samples_;
  samples.largePicture = std::int64_t{image.width} * image.height >= Samples::kLargePicture;
  std::int32_t y = 0;
  for (; y < image.height && samples.stage != Samples::Stage::kAllCells && !samples.failed; ++y) {
    ForEachRun<kBytes>(
        image.Row(y), MaskRow(image, y), image.width,
        [&](const std::uint8_t* pixel, std::int64_t count) { AddRun(colorOf(pixel), count); });
  }
  if (samples.failed) return;
  CellSums* const table = samples.table.get();
  const std::int32_t* const squares = squares_;
  // One pixel at a time where colors vary; runs at once.
  auto add = [&](const std::uint8_t* pixel, std::int64_t count) {
    const std::uint32_t color = colorOf(pixel);
    const std::uint32_t red = RedOf(color), green = GreenOf(color), blue = BlueOf(color);
    CellSums& sums = table[CellOfColor(color)];
    const auto square = static_cast<float>(squares[red] + squares[green] + squares[blue]);
    if (count == 1) {
      sums.weight += 1;
      sums.red += red;
      sums.green += green;
      sums.blue += blue;
      sums.squares += square;
      return;
    }
    sums.weight += count;
    sums.red += count * red;
    sums.green += count * green;
    sums.blue += count * blue;
    sums.squares = AddRepeatedSlow(sums.squares, square, count);
  };
  for (; y < image.height; ++y) {
    const std::uint8_t* mask = MaskRow(image, y);
    if (mask != nullptr) {
      ForEachRun<kBytes>(image.Row(y), mask, image.width, add);
      continue;
    }
    const std::uint8_t* pixel = image.Row(y);
    const std::uint8_t* const end = pixel + static_cast<std::ptrdiff_t>(image.width) * kBytes;
    while (pixel != end) {
      const std::uint8_t* next = pixel + kBytes;
      if (next == end || !SamePixel<kBytes>(next, pixel)) {
        add(pixel, 1);
      } else {
        std::int64_t count = 2;
        for (next += kBytes; next != end && SamePixel<kBytes>(next, pixel); next += kBytes) {
          ++count;
        }
        add(pixel, count);
      }
      pixel = next;
    }
  }
}

Status ColorQuantizer::AddImage(const ImageView& image) {
  if (Status valid = ValidateView(image); !valid) return valid;
  if (frozen_ || image.width <= 0 || image.height <= 0) return Status();
  if (image.bitsPerPixel == 24) {
    AddRows<3>(image, [](const std::uint8_t* pixel) { return ColorAt(pixel); });
  } else {
    std::uint32_t colors[256];
    IndexColors(image, colors);
    AddRows<1>(image, [&colors](const std::uint8_t* pixel) { return colors[*pixel]; });
  }
  return samples_->failed ? kNoMemory : Status();
}

// Builds the cumulative tables over the part of the lattice that holds samples, or the table of
// the sums of squares and the list of cells in use when the samples were few enough to be kept
// per cell.
bool ColorQuantizer::ComputeMoments() {
  int lo[3] = {kLevels, kLevels, kLevels};
  int hi[3] = {0, 0, 0};
  int cellCount = 0;
  std::int64_t totalWeight = 0;
  samples_->ForEachCell([&](const CellSums& sums) {
    const int levels[3] = {sums.cell / kRedStep, sums.cell / kGreenStep % kLevels,
                           sums.cell % kLevels};
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] = std::min(lo[axis], levels[axis]);
      hi[axis] = std::max(hi[axis], levels[axis]);
    }
    ++cellCount;
    totalWeight += sums.weight;
  });
  auto lattice = AllocObject<Lattice>();
  if (!lattice) return false;
  for (int axis = 0; axis < 3; ++axis) {
    if (hi[axis] == 0) lo[axis] = 1;  // no samples: every level reads the margin
    lattice->sizes[axis] = hi[axis] - lo[axis] + 2;
  }
  const int strides[3] = {lattice->sizes[1] * lattice->sizes[2], lattice->sizes[2], 1};
  for (int axis = 0; axis < 3; ++axis) {
    for (int level = 0; level < kLevels; ++level) {
      lattice->offsets[axis][level] =
          level < lo[axis] ? 0 : (std::min(level, hi[axis]) - lo[axis] + 1) * strides[axis];
    }
  }
  const auto cells = static_cast<std::size_t>(lattice->sizes[0] * strides[0]);
  lattice->sumSquares = AllocZeroedArray<float>(cells);
  if (!lattice->sumSquares) return false;
  const bool listed = samples_->stage != Samples::Stage::kAllCells && totalWeight <= kSmallTotal;
  if (listed) {
    // At most Samples::kMaxListedCells cells outside kAllCells: indexes fit 16 bits.
    const auto listSize = static_cast<std::size_t>(std::max(cellCount, 1));
    lattice->cellSums = AllocArray<CellMoments>(listSize);
    lattice->cellLevels = AllocArray<std::uint8_t>(3 * listSize);
    lattice->order = AllocArray<std::uint16_t>(listSize);
    lattice->scratch = AllocArray<std::uint16_t>(listSize);
    if (!lattice->cellSums || !lattice->cellLevels || !lattice->order || !lattice->scratch) {
      return false;
    }
  } else {
    lattice->weight = AllocZeroedArray<std::int64_t>(cells);
    lattice->sumRed = AllocZeroedArray<std::int64_t>(cells);
    lattice->sumGreen = AllocZeroedArray<std::int64_t>(cells);
    lattice->sumBlue = AllocZeroedArray<std::int64_t>(cells);
    if (!lattice->weight || !lattice->sumRed || !lattice->sumGreen || !lattice->sumBlue) {
      return false;
    }
  }
  Lattice& l = *lattice;
  samples_->ForEachCell([&l, listed](const CellSums& sums) {
    const int levels[3] = {sums.cell / kRedStep, sums.cell / kGreenStep % kLevels,
                           sums.cell % kLevels};
    const int i = l.At(levels[0], levels[1], levels[2]);
    const Moments moments{sums.weight, sums.red, sums.green, sums.blue};
    l.sumSquares[i] = sums.squares;
    l.total.Add(moments);
    if (listed) {
      const int n = l.cellCount++;
      l.order[n] = static_cast<std::uint16_t>(n);
      l.cellSums[n] = {static_cast<std::int32_t>(sums.weight), static_cast<std::int32_t>(sums.red),
                       static_cast<std::int32_t>(sums.green), static_cast<std::int32_t>(sums.blue)};
      for (int axis = 0; axis < 3; ++axis) {
        l.cellLevels[3 * n + axis] = static_cast<std::uint8_t>(levels[axis]);
      }
      return;
    }
    l.weight[i] = sums.weight;
    l.sumRed[i] = sums.red;
    l.sumGreen[i] = sums.green;
    l.sumBlue[i] = sums.blue;
  });
  if (!listed) {
    AccumulateTable(l.weight.get(), l.sizes);
    AccumulateTable(l.sumRed.get(), l.sizes);
    AccumulateTable(l.sumGreen.get(), l.sizes);
    AccumulateTable(l.sumBlue.get(), l.sizes);
  }
  AccumulateTable(l.sumSquares.get(), l.sizes);
  lattice_ = std::move(lattice);
  return true;
}

// Evaluated left to right as written: for the float table the order of the terms is part of
// the result.
template <class T>
T ColorQuantizer::BoxSum(const ColorBox& box, const T* table) const {
  const Lattice& l = *lattice_;
  return table[l.At(box.r1, box.g1, box.b1)] - table[l.At(box.r1, box.g1, box.b0)] -
         table[l.At(box.r1, box.g0, box.b1)] + table[l.At(box.r1, box.g0, box.b0)] -
         table[l.At(box.r0, box.g1, box.b1)] + table[l.At(box.r0, box.g1, box.b0)] +
         table[l.At(box.r0, box.g0, box.b1)] - table[l.At(box.r0, box.g0, box.b0)];
}

std::int64_t ColorQuantizer::BoxBottom(const ColorBox& box, Axis axis,
                                       const std::int64_t* table) const {
  const Lattice& l = *lattice_;
  switch (axis) {
    case Axis::kRed:
      return -table[l.At(box.r0, box.g1, box.b1)] + table[l.At(box.r0, box.g1, box.b0)] +
             table[l.At(box.r0, box.g0, box.b1)] - table[l.At(box.r0, box.g0, box.b0)];
    case Axis::kGreen:
      return -table[l.At(box.r1, box.g0, box.b1)] + table[l.At(box.r1, box.g0, box.b0)] +
             table[l.At(box.r0, box.g0, box.b1)] - table[l.At(box.r0, box.g0, box.b0)];
    case Axis::kBlue:
      return -table[l.At(box.r1, box.g1, box.b0)] + table[l.At(box.r1, box.g0, box.b0)] +
             table[l.At(box.r0, box.g1, box.b0)] - table[l.At(box.r0, box.g0, box.b0)];
  }
  return 0;
}

std::int64_t ColorQuantizer::BoxTop(const ColorBox& box, Axis axis, int position,
                                    const std::int64_t* table) const {
  const Lattice& l = *lattice_;
  switch (axis) {
    case Axis::kRed:
      return table[l.At(position, box.g1, box.b1)] - table[l.At(position, box.g1, box.b0)] -
             table[l.At(position, box.g0, box.b1)] + table[l.At(position, box.g0, box.b0)];
    case Axis::kGreen:
      return table[l.At(box.r1, position, box.b1)] - table[l.At(box.r1, position, box.b0)] -
             table[l.At(box.r0, position, box.b1)] + table[l.At(box.r0, position, box.b0)];
    case Axis::kBlue:
      return table[l.At(box.r1, box.g1, position)] - table[l.At(box.r1, box.g0, position)] -
             table[l.At(box.r0, box.g1, position)] + table[l.At(box.r0, box.g0, position)];
  }
  return 0;
}

// lower[i], for first <= i < last: the sums of the box's cells whose level on `axis` is at
// most i, read from the tables. Positions where the box holds nothing up to i get weight 0
// alone, which is all MaximizeSplit reads of them.
void ColorQuantizer::SumSlicesFromTables(const ColorBox& box, Axis axis, int first, int last,
                                         Moments* lower) const {
  const Lattice& l = *lattice_;
  const std::int64_t baseWeight = BoxBottom(box, axis, l.weight.get());
  int i = first;
  for (; i < last; ++i) {
    lower[i].weight = baseWeight + BoxTop(box, axis, i, l.weight.get());
    if (lower[i].weight != 0) break;
  }
  if (i == last) return;
  const std::int64_t baseRed = BoxBottom(box, axis, l.sumRed.get());
  const std::int64_t baseGreen = BoxBottom(box, axis, l.sumGreen.get());
  const std::int64_t baseBlue = BoxBottom(box, axis, l.sumBlue.get());
  for (; i < last; ++i) {
    lower[i] = {baseWeight + BoxTop(box, axis, i, l.weight.get()),
                baseRed + BoxTop(box, axis, i, l.sumRed.get()),
                baseGreen + BoxTop(box, axis, i, l.sumGreen.get()),
                baseBlue + BoxTop(box, axis, i, l.sumBlue.get())};
  }
}

// lower[axis][i], for every level i inside the box on that axis: the sums of the box's cells
// whose level on that axis is at most i, added up from the box's cells.
void ColorQuantizer::SumSlicesFromCells(const ColorBox& box, CellMoments (*lower)[kLevels]) const {
  const Lattice& l = *lattice_;
  const int bounds[3][2] = {{box.r0, box.r1}, {box.g0, box.g1}, {box.b0, box.b1}};
  for (int axis = 0; axis < 3; ++axis) {
    std::fill(lower[axis] + bounds[axis][0] + 1, lower[axis] + bounds[axis][1] + 1,
              CellMoments{0, 0, 0, 0});
  }
  for (int n = box.first; n < box.end; ++n) {
    const int index = l.order[n];
    const CellMoments sums = l.cellSums[index];  // a copy: the stores below cannot change it
    const std::uint8_t* const levels = &l.cellLevels[3 * index];
    lower[0][levels[0]].Add(sums);
    lower[1][levels[1]].Add(sums);
    lower[2][levels[2]].Add(sums);
  }
  for (int axis = 0; axis < 3; ++axis) {
    CellMoments running = lower[axis][bounds[axis][0] + 1];
    for (int i = bounds[axis][0] + 2; i <= bounds[axis][1]; ++i) {
      running.Add(lower[axis][i]);
      lower[axis][i] = running;
    }
  }
}

// Variance times weight, wholly in single precision.
float ColorQuantizer::BoxVariance(const ColorBox& box) const {
  const Lattice& l = *lattice_;
  const float red = static_cast<float>(box.sums.red);
  const float green = static_cast<float>(box.sums.green);
  const float blue = static_cast<float>(box.sums.blue);
  const float weight = static_cast<float>(box.sums.weight);
  const float squares = BoxSum(box, l.sumSquares.get());
  const float distance = red * red + green * green + blue * blue;
  return squares - distance / weight;
}

// The best cut among first..last-1, given the sums below each (lower). Squares and quotients in
// double; the lower half's quotient is rounded to float before the upper half's is added, and
// the winning value is kept as a float. These roundings decide close contests between cuts, so
// they are part of the palette: a later position whose slice holds nothing has the same value
// and wins again when the kept float rounded that value down. Such a position's value is not
// worked out again, but it is compared as every other.
template <class Sums>
ColorQuantizer::SplitChoice ColorQuantizer::MaximizeSplit(const Sums* lower, int first, int last,
                                                          const Moments& whole) {
  SplitChoice choice{0.0f, -1};
  double value = 0.0;
  std::int64_t valueWeight = 0;  // the lower weight `value` belongs to; 0 before the first
  for (int i = first; i < last; ++i) {
    const std::int64_t lowerWeight = lower[i].weight;
    if (lowerWeight == 0) continue;
    const std::int64_t upperWeight = whole.weight - lowerWeight;
    if (upperWeight == 0) break;  // the lower weights only grow: no later position has upper
    if (lowerWeight != valueWeight) {
      // Weights only grow, so an equal weight means empty slices since: the same sums.
      valueWeight = lowerWeight;
      const double lowerRed = static_cast<double>(lower[i].red);
      const double lowerGreen = static_cast<double>(lower[i].green);
      const double lowerBlue = static_cast<double>(lower[i].blue);
      const double upperRed = static_cast<double>(whole.red) - lowerRed;
      const double upperGreen = static_cast<double>(whole.green) - lowerGreen;
      const double upperBlue = static_cast<double>(whole.blue) - lowerBlue;
      const float lowerPart = static_cast<float>(
          (lowerRed * lowerRed + lowerGreen * lowerGreen + lowerBlue * lowerBlue) /
          static_cast<double>(lowerWeight));
      value = static_cast<double>(lowerPart) +
              (upperRed * upperRed + upperGreen * upperGreen + upperBlue * upperBlue) /
                  static_cast<double>(upperWeight);
    }
    if (value > static_cast<double>(choice.best)) {
      choice.best = static_cast<float>(value);
      choice.cut = i;
    }
  }
  return choice;
}

bool ColorQuantizer::CutBox(ColorBox& box, ColorBox& newBox) const {
  if (lattice_->cellSums) {
    CellMoments lower[3][kLevels];
    SumSlicesFromCells(box, lower);
    return CutAtBest(box, newBox, lower);
  }
  Moments lower[3][kLevels];
  SumSlicesFromTables(box, Axis::kRed, box.r0 + 1, box.r1, lower[0]);
  SumSlicesFromTables(box, Axis::kGreen, box.g0 + 1, box.g1, lower[1]);
  SumSlicesFromTables(box, Axis::kBlue, box.b0 + 1, box.b1, lower[2]);
  return CutAtBest(box, newBox, lower);
}

// Cuts the box at the best cut of the three axes, given the sums below each position of each.
template <class Sums>
bool ColorQuantizer::CutAtBest(ColorBox& box, ColorBox& newBox,
                               const Sums (*lower)[kLevels]) const {
  const Lattice& l = *lattice_;
  const SplitChoice red = MaximizeSplit(lower[0], box.r0 + 1, box.r1, box.sums);
  const SplitChoice green = MaximizeSplit(lower[1], box.g0 + 1, box.g1, box.sums);
  const SplitChoice blue = MaximizeSplit(lower[2], box.b0 + 1, box.b1, box.sums);
  if (red.best >= green.best && red.best >= blue.best && red.cut < 0) return false;
  newBox.r1 = box.r1;
  newBox.g1 = box.g1;
  newBox.b1 = box.b1;
  int axis = 0;
  int cut = 0;
  if (red.best >= green.best && red.best >= blue.best) {
    axis = 0;
    cut = red.cut;
    box.r1 = red.cut;
    newBox.r0 = red.cut;
    newBox.g0 = box.g0;
    newBox.b0 = box.b0;
  } else if (green.best >= red.best && green.best >= blue.best) {
    axis = 1;
    cut = green.cut;
    box.g1 = green.cut;
    newBox.g0 = green.cut;
    newBox.r0 = box.r0;
    newBox.b0 = box.b0;
  } else {
    axis = 2;
    cut = blue.cut;
    box.b1 = blue.cut;
    newBox.b0 = blue.cut;
    newBox.r0 = box.r0;
    newBox.g0 = box.g0;
  }
  box.volume = (box.r1 - box.r0) * (box.g1 - box.g0) * (box.b1 - box.b0);
  newBox.volume = (newBox.r1 - newBox.r0) * (newBox.g1 - newBox.g0) * (newBox.b1 - newBox.b0);
  const Moments lowerSums = lower[axis][cut].Wide();
  newBox.sums = box.sums.Minus(lowerSums);
  box.sums = lowerSums;
  newBox.end = box.end;
  if (l.cellSums) {
    // Lower cells move to the front in place, upper ones to the scratch and back after them;
    // without branches, as the side of a cell is seldom predictable.
    std::uint16_t* const order = l.order.get() + box.first;
    std::uint16_t* const upper = l.scratch.get();
    const int count = box.end - box.first;
    int lowerCount = 0, upperCount = 0;
    for (int n = 0; n < count; ++n) {
      const std::uint16_t index = order[n];
      const int isLower = l.cellLevels[3 * index + axis] <= cut ? 1 : 0;
      order[lowerCount] = index;  // lowerCount <= n: that entry was read already
      upper[upperCount] = index;
      lowerCount += isLower;
      upperCount += 1 - isLower;
    }
    std::copy_n(upper, upperCount, order + lowerCount);
    box.end = box.first + lowerCount;
  }
  newBox.first = box.end;
  return true;
}

namespace {

// The variance of each box slot and the slot of largest variance, the first of equal ones: a
// tournament tree whose nodes hold the winner of their two children, so that setting a slot
// replays one path instead of comparing every slot. Slots never set hold minus infinity and
// lose to every variance (variances are finite: each box cut off holds samples). The winner is
// the one a scan of the slots in order keeping only strictly larger values would find.
class LargestVariance {
 public:
  static constexpr int kSlots = ColorQuantizer::kMaxBoxes;

  LargestVariance() {
    for (int slot = 0; slot < kSlots; ++slot) {
      node_[kSlots + slot] = {-std::numeric_limits<float>::infinity(), slot};
    }
    for (int node = kSlots - 1; node >= 1; --node) node_[node] = Play(node);
  }
  void Set(int slot, float variance) {
    node_[kSlots + slot].variance = variance;
    for (int node = (kSlots + slot) / 2; node >= 1; node /= 2) node_[node] = Play(node);
  }
  // Sets two slots at once: their paths are replayed side by side up to where they meet.
  void Set(int first, float firstVariance, int second, float secondVariance) {
    int a = kSlots + first, b = kSlots + second;
    node_[a].variance = firstVariance;
    node_[b].variance = secondVariance;
    for (a /= 2, b /= 2; a != b; a /= 2, b /= 2) {
      node_[a] = Play(a);
      node_[b] = Play(b);
    }
    for (; a >= 1; a /= 2) node_[a] = Play(a);
  }
  int Best() const { return node_[1].slot; }
  float BestVariance() const { return node_[1].variance; }

 private:
  struct Node {
    float variance;
    int slot;
  };
  // The left child's slots come first: the right one wins only when strictly larger.
  // The pick is an index, not a branch: which side wins is seldom predictable.
  Node Play(int node) const {
    const int right = node_[2 * node + 1].variance > node_[2 * node].variance ? 1 : 0;
    return node_[2 * node + right];
  }

  Node node_[2 * kSlots];  // 1: the root; node n has children 2n and 2n+1; kSlots + slot: leaves
};

}  // namespace

int ColorQuantizer::PartitionBoxes(int count, ColorBox* boxes) const {
  const Lattice& l = *lattice_;
  boxes[0] = {0, kTopLevel,   0,      kTopLevel, 0, kTopLevel, kTopLevel * kTopLevel * kTopLevel,
              0, l.cellCount, l.total};
  if (count < 2) return count;
  LargestVariance variance;
  int next = 0;
  for (int i = 1; i < count; ++i) {
    if (CutBox(boxes[next], boxes[i])) {
      variance.Set(next, boxes[next].volume > 1 ? BoxVariance(boxes[next]) : 0.0f, i,
                   boxes[i].volume > 1 ? BoxVariance(boxes[i]) : 0.0f);
    } else {
      // This box cannot be split: retire it and fill the same slot from another box.
      variance.Set(next, 0.0f);
      --i;
    }
    next = variance.Best();
    if (variance.BestVariance() <= 0.0f) return i + 1;
  }
  return count;
}

// The truncated mean color of the box's samples; black for a box without samples.
std::uint32_t ColorQuantizer::BoxMean(const ColorBox& box) const {
  const Moments& sums = box.sums;
  if (sums.weight == 0) return 0;
  return MakeColor(static_cast<std::uint32_t>(sums.red / sums.weight),
                   static_cast<std::uint32_t>(sums.green / sums.weight),
                   static_cast<std::uint32_t>(sums.blue / sums.weight));
}

namespace {

// Sets `length` bytes (at least 1) to the byte repeated in `pattern`, in stores of 8, 4, 2 or
// 1 bytes, the last of which may overlap the one before: the rows of a box are a few bytes
// long, and a call of memset for each costs more than the row.
void FillRow(std::uint8_t* out, int length, std::uint64_t pattern) {
  if (length >= 8) {
    for (int i = 0; i + 8 < length; i += 8) std::memcpy(out + i, &pattern, 8);
    std::memcpy(out + length - 8, &pattern, 8);
  } else if (length >= 4) {
    const auto part = static_cast<std::uint32_t>(pattern);
    std::memcpy(out, &part, 4);
    std::memcpy(out + length - 4, &part, 4);
  } else if (length >= 2) {
    const auto part = static_cast<std::uint16_t>(pattern);
    std::memcpy(out, &part, 2);
    std::memcpy(out + length - 2, &part, 2);
  } else {
    out[0] = static_cast<std::uint8_t>(pattern);
  }
}

}  // namespace

// The map and the bounds are read once: the byte stores could alias them and force reloads.
void ColorQuantizer::MarkBox(const ColorBox& box, std::uint8_t index) {
  const int length = box.b1 - box.b0;
  const std::uint64_t pattern = index * std::uint64_t{0x0101010101010101};
  const int r0 = box.r0, r1 = box.r1, g0 = box.g0, g1 = box.g1;
  std::uint8_t* const map = inverseMap_.get() + box.b0 + 1;
  for (int r = r0 + 1; r <= r1; ++r) {
    for (int g = g0 + 1; g <= g1; ++g)
      FillRow(map + r * kRedStep + g * kGreenStep, length, pattern);
  }
}

// `palette` already holds room for its entries.
bool ColorQuantizer::PaletteFromBoxes(int boxCount, int reserved, const ColorBox* boxes,
                                      Palette& palette) {
  inverseMap_ = AllocArray<std::uint8_t>(kCells);  // the boxes cover every cell read
  if (!inverseMap_) return false;
  for (int n = 0; n < reserved + boxCount; ++n) {
    if (n < reserved) {
      palette.entries[n] = 0;
      continue;
    }
    const ColorBox& box = boxes[n - reserved];
    MarkBox(box, static_cast<std::uint8_t>(n & 0xFF));
    palette.entries[n] = BoxMean(box);
  }
  return true;
}

// The gathered colors themselves, in ascending order after the reserved entries.
bool ColorQuantizer::ExactPalette(int reserved, Palette& palette) {
  const Samples& samples = *samples_;
  exactIndex_ = AllocObject<ColorTable>();
  if (!exactIndex_) return false;
  std::uint32_t sorted[Samples::kMaxColors];
  for (int i = 0; i < samples.colorCount; ++i) sorted[i] = samples.colors[i].color;
  std::sort(sorted, sorted + samples.colorCount);
  std::fill_n(palette.entries.get(), reserved, 0u);
  for (int i = 0; i < samples.colorCount; ++i) {
    palette.entries[reserved + i] = sorted[i];
    exactIndex_->Insert(sorted[i], static_cast<std::uint8_t>(reserved + i));
  }
  exactFirst_ = reserved;
  exactEnd_ = reserved + samples.colorCount;
  return true;
}

bool ColorQuantizer::MapBoxesToPalette(int boxCount, const ColorBox* boxes, const Palette& given) {
  inverseMap_ = AllocArray<std::uint8_t>(kCells);  // the boxes cover every cell read
  if (!inverseMap_) return false;
  for (int n = 0; n < boxCount; ++n) {
    // -1 from a palette without entries marks 255.
    const int nearest = FindNearestColor(given, BoxMean(boxes[n]));
    MarkBox(boxes[n], static_cast<std::uint8_t>(nearest & 0xFF));
  }
  return true;
}

// Each color of the given palette maps to the lowest index holding it. Where the lattice gives
// that index anyway for every entry of a cell, the cell is left to the lattice; when that holds
// for every cell, no table is kept at all.
bool ColorQuantizer::MapEntriesExactly(const Palette& given) {
  exactIndex_ = AllocObject<ColorTable>();
  if (!exactIndex_) return false;
  const int count = given.entries ? given.count : 0;
  for (int i = 0; i < count; ++i) {
    exactIndex_->Insert(given.entries[i] & 0xFFFFFF, static_cast<std::uint8_t>(i));
  }
  int differing[kMaxBoxes];
  int differingCount = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t color = given.entries[i] & 0xFFFFFF;
    const int cell = CellOfColor(color);
    if (exactIndex_->Find(color) != inverseMap_[cell]) differing[differingCount++] = cell;
  }
  if (differingCount == 0) {
    exactIndex_.reset();
    return true;
  }
  checkedMap_ = AllocArray<std::uint16_t>(kCells);
  if (!checkedMap_) return false;
  for (int cell = 0; cell < kCells; ++cell) checkedMap_[cell] = inverseMap_[cell];
  for (int i = 0; i < differingCount; ++i) {
    checkedMap_[differing[i]] = static_cast<std::uint16_t>(checkedMap_[differing[i]] | 0x100);
  }
  return true;
}

void ColorQuantizer::Reset() {
  inverseMap_.reset();
  exactIndex_.reset();
  checkedMap_.reset();
  palette_.reset();
  exactFirst_ = exactEnd_ = 0;
  keyIndex_ = -1;
}

Status ColorQuantizer::Build(int colorCount, std::optional<std::uint32_t> keyColor,
                             std::unique_ptr<Palette>* copy) {
  const int smallest = keyColor ? 2 : 1;
  Reset();
  if (colorCount != -1 && (colorCount < smallest || colorCount > kMaxBoxes)) {
    return Status::Format(StatusCode::kInvalidArgument, "%d colors", colorCount);
  }
  if (samples_->failed) return kNoMemory;
  frozen_ = true;
  const int reserved = colorCount == -1 ? kWindowsReserved : 0;
  const int keyRoom = keyColor ? 1 : 0;
  const int wanted = (colorCount == -1 ? kWindowsColors : colorCount) - keyRoom;
  const Samples& samples = *samples_;
  const bool exact = samples.stage == Samples::Stage::kFewColors && samples.colorCount >= 1 &&
                     samples.colorCount <= wanted;
  ColorBox boxes[kMaxBoxes];
  int colors = samples.colorCount;
  if (!exact) {
    if (!ComputeMoments()) return kNoMemory;
    colors = PartitionBoxes(wanted, boxes);
  }
  auto palette = AllocObject<Palette>();
  if (!palette) return kNoMemory;
  palette->entries =
      AllocArray<std::uint32_t>(static_cast<std::size_t>(reserved + colors + keyRoom));
  if (!palette->entries) return kNoMemory;
  palette->count = reserved + colors + keyRoom;
  if (exact ? !ExactPalette(reserved, *palette)
            : !PaletteFromBoxes(colors, reserved, boxes, *palette)) {
    Reset();
    return kNoMemory;
  }
  if (keyColor) {
    keyIndex_ = reserved + colors;
    palette->entries[keyIndex_] = *keyColor & 0xFFFFFF;
  }
  palette_ = std::move(palette);
  if (copy != nullptr) {
    auto made = AllocObject<Palette>();
    if (!made || !made->CopyFrom(*palette_)) {
      Reset();
      return kNoMemory;
    }
    *copy = std::move(made);
  }
  return Status();
}

Status ColorQuantizer::BuildPalette(int colorCount, std::unique_ptr<Palette>* copy) {
  return Build(colorCount, std::nullopt, copy);
}

Status ColorQuantizer::BuildPaletteWithKey(int colorCount, std::uint32_t keyColor,
                                           std::unique_ptr<Palette>* copy) {
  return Build(colorCount, keyColor, copy);
}

// `given` may be the quantizer's own palette: it is replaced only at the end.
Status ColorQuantizer::MapToPalette(const Palette& given, int colorCount) {
  Status taken;
  if (colorCount != -1 && (colorCount < 1 || colorCount > kMaxBoxes)) {
    taken = Status::Format(StatusCode::kInvalidArgument, "%d colors", colorCount);
  } else if (given.count > kMaxBoxes) {
    taken = Status::Format(StatusCode::kInvalidArgument,
                           "a palette of %d entries (at most 256 are taken)",
                           static_cast<int>(given.count));
  }
  std::unique_ptr<Palette> kept;
  if (taken) {
    kept = AllocObject<Palette>();
    if (!kept || !kept->CopyFrom(given)) taken = kNoMemory;
  }
  Reset();  // `given` may have been the old palette: only `kept` is used from here on
  if (!taken) return taken;
  if (kept->entries) {
    for (std::int32_t i = 0; i < kept->count; ++i) {
      const std::uint32_t entry = kept->entries[i];
      AddColor(static_cast<int>(RedOf(entry)), static_cast<int>(GreenOf(entry)),
               static_cast<int>(BlueOf(entry)));
    }
  }
  if (samples_->failed) return kNoMemory;
  frozen_ = true;
  ColorBox boxes[kMaxBoxes];
  if (!ComputeMoments()) return kNoMemory;
  const int boxCount = PartitionBoxes(colorCount == -1 ? kWindowsColors : colorCount, boxes);
  if (!MapBoxesToPalette(boxCount, boxes, *kept) || !MapEntriesExactly(*kept)) {
    Reset();
    return kNoMemory;
  }
  palette_ = std::move(kept);
  return Status();
}

// The nearest of the exact palette's colors, lowest index on ties (never a reserved entry or
// the key entry).
std::uint8_t ColorQuantizer::NearestColorIndex(std::uint32_t color) const {
  const int nearest =
      NearestEntry(palette_->entries.get() + exactFirst_, exactEnd_ - exactFirst_, color);
  return static_cast<std::uint8_t>(exactFirst_ + std::max(nearest, 0));
}

std::uint8_t ColorQuantizer::LookupIndex(int red, int green, int blue) const {
  if (!palette_) return 0;
  return IndexOf(MakeColor(static_cast<std::uint32_t>(ClampChannel(red)),
                           static_cast<std::uint32_t>(ClampChannel(green)),
                           static_cast<std::uint32_t>(ClampChannel(blue))));
}

Status ColorQuantizer::RemapImage(const ImageView& source, std::unique_ptr<Image>& result) const {
  return Remap(source, std::nullopt, false, result);
}

Status ColorQuantizer::RemapImageWithKey(const ImageView& source,
                                         std::optional<std::uint32_t> namedColor,
                                         std::unique_ptr<Image>& result) const {
  if (palette_ && keyIndex_ < 0) {
    return Status(StatusCode::kInvalidArgument, "the palette has no key entry");
  }
  return Remap(source, namedColor, true, result);
}

namespace {

// Which pixels go to the key entry instead of their color's entry.
struct KeyRule {
  bool keyed;                // some pixels do
  const std::uint8_t* mask;  // transparent pixels, or null
  bool named;                // opaque pixels of `color` too
  std::uint32_t color;
  std::uint8_t index;
};

// 8-bit sources: each index in use is looked up once, by its color.
template <class Lookup>
void RemapIndexes(const ImageView& source, const KeyRule& key, const Lookup& lookup,
                  Image& result) {
  std::uint32_t colors[256];
  IndexColors(source, colors);
  bool used[256] = {};
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.Row(y);
    for (std::int32_t x = 0; x < source.width; ++x) used[in[x]] = true;
  }
  std::uint8_t remap[256] = {};
  for (int i = 0; i < 256; ++i) {
    if (used[i]) remap[i] = key.named && colors[i] == key.color ? key.index : lookup(colors[i]);
  }
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.Row(y);
    const std::uint8_t* mask = key.keyed ? MaskRow(source, y) : nullptr;
    std::uint8_t* out = result.Row(y);
    for (std::int32_t x = 0; x < source.width; ++x) {
      out[x] = mask != nullptr && mask[x] != 0 ? key.index : remap[in[x]];
    }
  }
}

// Writes one row: out[x] = lookup(color of pixel x), or the key index where `key` says so.
// Neighbours of one color (most pixels of flat pictures) are looked up once. The lookup and
// the rule are taken by value: the byte stores could otherwise alias them and force reloads.
template <bool kKeyed, class Lookup>
void RemapRow24(const std::uint8_t* in, const std::uint8_t* mask, std::uint8_t* out,
                std::int32_t width, Lookup lookup, const KeyRule key) {
  std::uint32_t previous = 0xFFFFFFFF;
  std::uint8_t index = 0;
  for (std::int32_t x = 0; x < width; ++x, in += 3) {
    const std::uint32_t color = ColorAt(in);
    if constexpr (kKeyed) {
      if ((mask != nullptr && mask[x] != 0) || (key.named && color == key.color)) {
        out[x] = key.index;
        continue;
      }
    }
    if (color != previous) {
      previous = color;
      index = lookup(color);
    }
    out[x] = index;
  }
}

// An unkeyed row run by run: flat pictures (the few colors of an exact palette) have long runs.
template <class Lookup>
void RemapRunsOfRow24(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                      Lookup lookup) {
  const std::uint8_t* const end = in + 3 * static_cast<std::ptrdiff_t>(width);
  while (in != end) {
    const std::uint8_t* next = RunEnd<3>(in, end);
    const auto count = static_cast<std::size_t>((next - in) / 3);
    std::memset(out, lookup(ColorAt(in)), count);
    out += count;
    in = next;
  }
}

template <class Lookup>
void RemapColors(const ImageView& source, const KeyRule& key, const Lookup& lookup, Image& result) {
  for (std::int32_t y = 0; y < source.height; ++y) {
    if (key.keyed) {
      RemapRow24<true>(source.Row(y), MaskRow(source, y), result.Row(y), source.width, lookup, key);
    } else {
      RemapRow24<false>(source.Row(y), nullptr, result.Row(y), source.width, lookup, key);
    }
  }
}

// The lattice alone, without a key: one table read per pixel.
void RemapThroughLattice(const ImageView& source, const std::uint8_t* map, Image& result) {
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.Row(y);
    std::uint8_t* out = result.Row(y);
    for (std::int32_t x = 0; x < source.width; ++x, in += 3) {
      out[x] = map[kCellPart.red[in[2]] + kCellPart.green[in[1]] + kCellPart.blue[in[0]]];
    }
  }
}

}  // namespace

// The palette index of a color: its own entry when the color is held exactly, else through
// the lattice, or, for a palette of exact colors alone, the nearest of them.
// A given palette's index of a color: the cell's lattice index, unless the cell is marked and
// the color is one of the palette's own.
std::uint8_t ColorQuantizer::CheckedIndex(const std::uint16_t* checked, const ColorTable& table,
                                          std::uint32_t color) {
  const std::uint16_t entry = checked[CellOfColor(color)];
  if (entry > 0xFF) {
    if (const int index = table.Find(color); index >= 0) return static_cast<std::uint8_t>(index);
  }
  return static_cast<std::uint8_t>(entry & 0xFF);
}

std::uint8_t ColorQuantizer::IndexOf(std::uint32_t color) const {
  if (checkedMap_) return CheckedIndex(checkedMap_.get(), *exactIndex_, color);
  if (exactIndex_) {
    if (const int index = exactIndex_->Find(color); index >= 0) {
      return static_cast<std::uint8_t>(index);
    }
  }
  if (inverseMap_) return inverseMap_[CellOfColor(color)];
  return NearestColorIndex(color);
}

Status ColorQuantizer::Remap(const ImageView& source, std::optional<std::uint32_t> namedColor,
                             bool withKey, std::unique_ptr<Image>& remapped) const {
  if (!palette_) return Status(StatusCode::kInvalidArgument, "no palette was built or given");
  if (Status valid = ValidateView(source); !valid) return valid;
  auto result = NewPackedImage(source.width, source.height, 8);
  if (!result) return kNoMemory;
  if (Status set = SetPalette(*result, *palette_); !set) return set;
  const bool named = withKey && namedColor.has_value();
  const KeyRule key{withKey && (source.transparent != nullptr || named), source.transparent, named,
                    namedColor.value_or(0) & 0xFFFFFF, static_cast<std::uint8_t>(keyIndex_ & 0xFF)};
  if (source.bitsPerPixel == 8) {
    RemapIndexes(
        source, key, [this](std::uint32_t color) { return IndexOf(color); }, *result);
  } else if (checkedMap_) {
    // A given palette: the lattice, and the exact colors where they differ from it.
    const ColorTable* const table = exactIndex_.get();
    const std::uint16_t* const checked = checkedMap_.get();
    RemapColors(
        source, key,
        [table, checked](std::uint32_t color) { return CheckedIndex(checked, *table, color); },
        *result);
  } else if (inverseMap_) {
    const std::uint8_t* const map = inverseMap_.get();
    if (key.keyed) {
      RemapColors(
          source, key, [map](std::uint32_t color) { return map[CellOfColor(color)]; }, *result);
    } else {
      RemapThroughLattice(source, map, *result);
    }
  } else {
    // Exact colors alone: a color not among them goes to the nearest, remembered per call (the
    // quantizer may serve several threads at once); the memory is cleared when first needed.
    struct Nearest {
      std::uint32_t key;  // color + 1; 0 for an empty slot
      std::uint8_t index;
    };
    constexpr std::uint32_t kNearestSlots = 1024;
    Nearest nearest[kNearestSlots];
    bool nearestCleared = false;
    Nearest* const remembered = nearest;
    bool* const cleared = &nearestCleared;
    const ColorTable* const table = exactIndex_.get();
    auto lookup = [this, table, remembered, cleared](std::uint32_t color) {
      if (const int index = table->Find(color); index >= 0) {
        return static_cast<std::uint8_t>(index);
      }
      if (!*cleared) {
        std::fill_n(remembered, kNearestSlots, Nearest{0, 0});
        *cleared = true;
      }
      Nearest& slot = remembered[(color * 0x9E3779B1u) >> 22];
      if (slot.key != color + 1) slot = {color + 1, NearestColorIndex(color)};
      return slot.index;
    };
    if (key.keyed) {
      RemapColors(source, key, lookup, *result);
    } else {
      for (std::int32_t y = 0; y < source.height; ++y) {
        RemapRunsOfRow24(source.Row(y), result->Row(y), source.width, lookup);
      }
    }
  }
  remapped = std::move(result);
  return Status();
}

int FindNearestColor(const Palette& palette, std::uint32_t color) {
  if (!palette.entries) return -1;
  return NearestEntry(palette.entries.get(), palette.count, color);
}

}  // namespace picopak
