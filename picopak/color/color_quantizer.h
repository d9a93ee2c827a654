// ColorQuantizer: variance-minimizing color quantization on a 32x32x32 lattice with an
// inverse color map.
//
// Each 8-bit channel value v falls into lattice level (v >> 3) + 1 (1..32); level 0 on every
// axis is a zero margin for the cumulative sums. Per-cell tables hold 33 x 33 x 33 cells,
// linear index (red level * 33 + green level) * 33 + blue level. Samples are gathered per cell;
// building a palette turns the tables into cumulative sums, cuts the color cube greedily into
// boxes (always the box of largest variance, at the cut minimizing the halves' summed variance)
// and labels every cell with the palette index of its box.
//
// Calling order: any number of AddColor/AddImage, then one BuildPalette or MapToPalette, then
// any number of LookupIndex/RemapImage. Samples added after a palette was built are ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

class ColorQuantizer {
 public:
  static constexpr int kLevels = 33;                          // lattice levels per axis
  static constexpr int kCells = kLevels * kLevels * kLevels;  // 35,937
  static constexpr int kMaxBoxes = 256;                       // largest color count
  static constexpr int kWindowsReserved = 10;                 // black entries of count -1
  static constexpr int kWindowsColors = 236;                  // colors after them

  // A new quantizer with zeroed tables, or none when memory runs out.
  [[nodiscard]] static std::unique_ptr<ColorQuantizer> Create();

  ColorQuantizer(const ColorQuantizer&) = delete;
  ColorQuantizer& operator=(const ColorQuantizer&) = delete;
  ~ColorQuantizer();

  // Adds one sample; a channel outside 0..255 is clamped to that range.
  void AddColor(int red, int green, int blue);
  // Adds every pixel of an 8-bit (its palette colors; indexes past the palette count as black)
  // or 24-bit image. kInvalidArgument for a view ValidateView refuses (nothing is added).
  Status AddImage(const ImageView& image);
  // colorCount: 1..256, or -1 for ten reserved black entries and at most 236 colors.
  // Builds the quantizer's palette and map; with `copy`, also hands the caller a copy of the
  // palette. Failures (kInvalidArgument for a count outside that range, kOutOfMemory) leave
  // the quantizer without palette and map.
  Status BuildPalette(int colorCount, std::unique_ptr<Palette>* copy = nullptr);
  // Builds an inverse map onto `given` (each of its entries counted once as a sample, on a
  // quantizer that gathered none) and keeps a copy of it as the quantizer's palette.
  // colorCount as for BuildPalette; it only sets how finely the lattice is divided.
  // Failures: kInvalidArgument (the count), kOutOfMemory.
  Status MapToPalette(const Palette& given, int colorCount);
  // The palette index of the color's lattice cell; channels are clamped to 0..255. 0 before a
  // palette was built or given.
  std::uint8_t LookupIndex(int red, int green, int blue) const;
  // The quantizer's own palette (not a copy), or null before BuildPalette/MapToPalette.
  const Palette* palette() const;
  // A new 8-bit image with packed rows and a copy of the palette. 8-bit sources are mapped by
  // their palette colors; indexes past the palette count as black. Failures: kInvalidArgument
  // (no palette built or given yet, a view ValidateView refuses), kOutOfMemory.
  Status RemapImage(const ImageView& source, std::unique_ptr<Image>& result) const;

 private:
  enum class Axis { kRed, kGreen, kBlue };

  // Cells with r0 < red level <= r1 (likewise green, blue); volume = number of cells.
  struct ColorBox {
    std::int32_t r0, r1, g0, g1, b0, b1, volume;
  };

  // The best cut of MaximizeSplit: its summed value and position, -1 when none.
  struct SplitChoice {
    float best;
    int cut;
  };

  ColorQuantizer() = default;

  static int CellOf(int red, int green, int blue) {
    return ((red >> 3) + 1) * (kLevels * kLevels) + ((green >> 3) + 1) * kLevels +
           ((blue >> 3) + 1);
  }

  void AddSample(int cell, int red, int green, int blue, float square);
  void AddRun(int cell, int red, int green, int blue, float square, std::int64_t count);
  void ComputeMoments();
  template <class T>
  static T BoxSum(const ColorBox& box, const T* table);
  static std::int64_t BoxBottom(const ColorBox& box, Axis axis, const std::int64_t* table);
  static std::int64_t BoxTop(const ColorBox& box, Axis axis, int position,
                             const std::int64_t* table);
  float BoxVariance(const ColorBox& box) const;
  SplitChoice MaximizeSplit(const ColorBox& box, Axis axis, int first, int last,
                            std::int64_t wholeRed, std::int64_t wholeGreen, std::int64_t wholeBlue,
                            std::int64_t wholeWeight) const;
  [[nodiscard]] bool CutBox(ColorBox& box, ColorBox& newBox) const;
  int PartitionBoxes(int count, ColorBox* boxes) const;
  std::uint32_t BoxMean(const ColorBox& box) const;
  [[nodiscard]] bool PaletteFromBoxes(int boxCount, int reserved, const ColorBox* boxes);
  void MarkBox(const ColorBox& box, std::uint8_t index);
  [[nodiscard]] bool MapBoxesToPalette(int boxCount, const ColorBox* boxes, const Palette& given);
  // Moments and partition shared by BuildPalette and MapToPalette; the number of boxes.
  int Partition(int boxCount, ColorBox* boxes);

  // Per-cell sums of the samples, cumulative once the moments are computed. The integer
  // tables are 64-bit so that very large images cannot overflow them.
  std::unique_ptr<float[]> sumSquares_;  // r*r + g*g + b*b, accumulated in single precision
  std::unique_ptr<std::int64_t[]> weight_;
  std::unique_ptr<std::int64_t[]> sumRed_;
  std::unique_ptr<std::int64_t[]> sumGreen_;
  std::unique_ptr<std::int64_t[]> sumBlue_;
  std::int32_t squares_[256] = {};              // entry i holds i * i
  std::unique_ptr<std::uint8_t[]> inverseMap_;  // per cell: palette index, once mapped
  std::unique_ptr<Palette> palette_;
  bool cumulative_ = false;  // the tables hold cumulative sums
};

// Index of the entry nearest to `color` (0x00RRGGBB) by squared RGB distance, lowest index
// on ties; -1 for a palette without entries.
int FindNearestColor(const Palette& palette, std::uint32_t color);

}  // namespace picopak
