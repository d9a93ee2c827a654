// ColorQuantizer: variance-minimizing color quantization on a 32x32x32 lattice with an
// inverse color map.
//
// Each 8-bit channel value v falls into lattice level (v >> 3) + 1 (1..32); level 0 on every
// axis is a zero margin for the cumulative sums. Samples are gathered per lattice cell, linear
// index (red level * 33 + green level) * 33 + blue level. Building a palette turns the sums into
// cumulative tables, cuts the color cube greedily into boxes (always the box of largest
// variance, at the cut minimizing the halves' summed variance) and labels every cell with the
// palette index of its box.
//
// Colors are kept exactly when they fit: when the samples hold at most as many distinct colors
// as there are boxes to fill, the palette is those colors, sorted by their value 0x00RRGGBB
// after any reserved entries, and each maps to its own entry. A palette given to MapToPalette
// maps each of its colors to the lowest entry holding it.
//
// The cost follows what was gathered: a quantizer keeps the distinct colors while there are at
// most 256 of them and per-cell sums only for the cells in use, and the cumulative tables cover
// only the part of the lattice that holds samples. When the samples were kept per cell (at most
// 1,024 cells), the cuts are found from the list of those cells instead of cumulative tables of
// every sum: only the sums of squares get a table.
//
// Calling order: any number of AddColor/AddImage, then one BuildPalette, BuildPaletteWithKey
// or MapToPalette, then any number of LookupIndex/RemapImage. Samples added after a palette was
// built are ignored; building again repeats the palette from the same samples. The const
// operations may be called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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

  // A new quantizer without samples, or none when memory runs out.
  [[nodiscard]] static std::unique_ptr<ColorQuantizer> Create();

  ColorQuantizer(const ColorQuantizer&) = delete;
  ColorQuantizer& operator=(const ColorQuantizer&) = delete;
  ~ColorQuantizer();

  // Adds one sample; a channel outside 0..255 is clamped to that range. When memory for the
  // samples runs out, the next BuildPalette or MapToPalette fails with kOutOfMemory.
  void AddColor(int red, int green, int blue);
  // Adds every opaque pixel of an 8-bit (its palette colors; indexes past the palette count as
  // black) or 24-bit image, row 0 first; pixels marked in `image.transparent` are left out.
  // Failures: kInvalidArgument for a view ValidateView refuses (nothing is added),
  // kOutOfMemory.
  Status AddImage(const ImageView& image);
  // colorCount: 1..256, or -1 for ten reserved black entries and at most 236 colors.
  // Builds the quantizer's palette and map; with `copy`, also hands the caller a copy of the
  // palette. Failures (kInvalidArgument for a count outside that range, kOutOfMemory) leave
  // the quantizer without palette and map.
  Status BuildPalette(int colorCount, std::unique_ptr<Palette>* copy = nullptr);
  // As BuildPalette with room for one color fewer, then one more entry holding `keyColor`
  // (0x00RRGGBB) appended as the key entry (keyIndex()). No color maps to the key entry;
  // RemapImageWithKey sends transparent pixels there. colorCount: 2..256 or -1.
  Status BuildPaletteWithKey(int colorCount, std::uint32_t keyColor,
                             std::unique_ptr<Palette>* copy = nullptr);
  // Builds an inverse map onto `given` (each of its entries counted once as a sample, on a
  // quantizer that gathered none) and keeps a copy of it as the quantizer's palette. A color
  // equal to an entry maps to the lowest index holding it; every other color through its
  // lattice cell. colorCount as for BuildPalette; it only sets how finely the lattice is
  // divided. Failures: kInvalidArgument (the count, or more than 256 entries: indexes must fit
  // a byte), kOutOfMemory.
  Status MapToPalette(const Palette& given, int colorCount);
  // The palette index of a color; channels are clamped to 0..255. 0 before a palette was built
  // or given.
  std::uint8_t LookupIndex(int red, int green, int blue) const;
  // The quantizer's own palette (not a copy), or null before BuildPalette/MapToPalette.
  const Palette* palette() const;
  // The index of the key entry added by BuildPaletteWithKey, -1 when there is none.
  int keyIndex() const;
  // A new 8-bit image with packed rows and a copy of the palette. 8-bit sources are mapped by
  // their palette colors; indexes past the palette count as black. Failures: kInvalidArgument
  // (no palette built or given yet, a view ValidateView refuses), kOutOfMemory.
  Status RemapImage(const ImageView& source, std::unique_ptr<Image>& result) const;
  // As RemapImage, with a palette that has a key entry (else kInvalidArgument): transparent
  // pixels of the source, and opaque pixels whose color is `namedColor` when one is given (a
  // key color the user named), map to the key entry; no other pixel does.
  Status RemapImageWithKey(const ImageView& source, std::optional<std::uint32_t> namedColor,
                           std::unique_ptr<Image>& result) const;

 private:
  struct Samples;  // the colors or cell sums gathered so far
  struct Lattice;  // cumulative tables over the part of the lattice that holds samples
  template <class T>
  struct SampleSums;  // weight and channel sums of samples
  using Moments = SampleSums<std::int64_t>;
  using CellMoments = SampleSums<std::int32_t>;  // of cells whose sums fit 32 bits
  struct ColorBox;
  struct SplitChoice;
  class ColorTable;
  enum class Axis { kRed, kGreen, kBlue };

  ColorQuantizer();

  void AddRun(std::uint32_t color, std::int64_t count);
  template <int kBytes, class ColorOf>
  void AddRows(const ImageView& image, ColorOf colorOf);
  Status Build(int colorCount, std::optional<std::uint32_t> keyColor,
               std::unique_ptr<Palette>* copy);
  [[nodiscard]] bool ComputeMoments();
  template <class T>
  T BoxSum(const ColorBox& box, const T* table) const;
  std::int64_t BoxBottom(const ColorBox& box, Axis axis, const std::int64_t* table) const;
  std::int64_t BoxTop(const ColorBox& box, Axis axis, int position,
                      const std::int64_t* table) const;
  void SumSlicesFromTables(const ColorBox& box, Axis axis, int first, int last,
                           Moments* lower) const;
  void SumSlicesFromCells(const ColorBox& box, CellMoments (*lower)[kLevels]) const;
  float BoxVariance(const ColorBox& box) const;
  template <class Sums>
  static SplitChoice MaximizeSplit(const Sums* lower, int first, int last, const Moments& whole);
  [[nodiscard]] bool CutBox(ColorBox& box, ColorBox& newBox) const;
  template <class Sums>
  [[nodiscard]] bool CutAtBest(ColorBox& box, ColorBox& newBox, const Sums (*lower)[kLevels]) const;
  int PartitionBoxes(int count, ColorBox* boxes) const;
  std::uint32_t BoxMean(const ColorBox& box) const;
  void MarkBox(const ColorBox& box, std::uint8_t index);
  [[nodiscard]] bool PaletteFromBoxes(int boxCount, int reserved, const ColorBox* boxes,
                                      Palette& palette);
  [[nodiscard]] bool ExactPalette(int reserved, Palette& palette);
  [[nodiscard]] bool MapBoxesToPalette(int boxCount, const ColorBox* boxes, const Palette& given);
  [[nodiscard]] bool MapEntriesExactly(const Palette& given);
  std::uint8_t NearestColorIndex(std::uint32_t color) const;
  std::uint8_t IndexOf(std::uint32_t color) const;
  static std::uint8_t CheckedIndex(const std::uint16_t* checked, const ColorTable& table,
                                   std::uint32_t color);
  void Reset();
  Status Remap(const ImageView& source, std::optional<std::uint32_t> namedColor, bool withKey,
               std::unique_ptr<Image>& result) const;

  std::unique_ptr<Samples> samples_;
  std::unique_ptr<Lattice> lattice_;
  std::int32_t squares_[256] = {};              // entry i holds i * i
  std::unique_ptr<std::uint8_t[]> inverseMap_;  // per cell: palette index, for lattice lookups
  std::unique_ptr<ColorTable> exactIndex_;      // colors that map exactly: their index
  // With a given palette whose entries the lattice alone would map elsewhere: per cell, the
  // lattice index, plus 0x100 where the exact colors must be looked up first.
  std::unique_ptr<std::uint16_t[]> checkedMap_;
  std::unique_ptr<Palette> palette_;
  int exactFirst_ = 0;  // other colors go to the nearest of the entries exactFirst_..exactEnd_-1
  int exactEnd_ = 0;    // (the exact palette's colors) when there is no inverse map
  int keyIndex_ = -1;
  bool frozen_ = false;  // a palette was built: samples are no longer taken
};

// Index of the entry nearest to `color` (0x00RRGGBB) by squared RGB distance, lowest index
// on ties; -1 for a palette without entries.
int FindNearestColor(const Palette& palette, std::uint32_t color);

}  // namespace picopak
