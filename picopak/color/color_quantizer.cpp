#include "picopak/color/color_quantizer.h"

#include <algorithm>
#include <cstring>

#include "picopak/color/image_conversion.h"
#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr int kRedStep = ColorQuantizer::kLevels * ColorQuantizer::kLevels;  // 1,089 cells
constexpr int kGreenStep = ColorQuantizer::kLevels;                          // 33 cells
constexpr int kTopLevel = ColorQuantizer::kLevels - 1;                       // 32

constexpr int At(int r, int g, int b) {
  return r * kRedStep + g * kGreenStep + b;
}

int ClampChannel(int value) {
  return std::clamp(value, 0, 255);
}

// Running sums of one table over blue (line) and over green and blue (area), added onto the
// previous red plane, so that each cell ends up holding the sum of the box from the origin.
template <class T>
void AccumulateTable(T* table) {
  for (int r = 1; r <= kTopLevel; ++r) {
    T area[ColorQuantizer::kLevels] = {};
    for (int g = 1; g <= kTopLevel; ++g) {
      T line = 0;
      for (int b = 1; b <= kTopLevel; ++b) {
        const int i = At(r, g, b);
        line += table[i];
        area[b] += line;
        table[i] = table[i - kRedStep] + area[b];
      }
    }
  }
}

// The colors of an 8-bit image's indexes; indexes the palette does not cover read as black.
void IndexColors(const ImageView& image, std::uint32_t (&colors)[256]) {
  std::fill(std::begin(colors), std::end(colors), 0u);
  if (image.palette == nullptr) return;
  const int count = std::min(image.paletteCount, 256);
  for (int i = 0; i < count; ++i) colors[i] = image.palette[i];
}

const Status kNoMemory(StatusCode::kOutOfMemory);

}  // namespace

std::unique_ptr<ColorQuantizer> ColorQuantizer::Create() {
  std::unique_ptr<ColorQuantizer> quantizer(new (std::nothrow) ColorQuantizer());
  if (!quantizer) return nullptr;
  quantizer->sumSquares_ = AllocZeroedArray<float>(kCells);
  quantizer->weight_ = AllocZeroedArray<std::int64_t>(kCells);
  quantizer->sumRed_ = AllocZeroedArray<std::int64_t>(kCells);
  quantizer->sumGreen_ = AllocZeroedArray<std::int64_t>(kCells);
  quantizer->sumBlue_ = AllocZeroedArray<std::int64_t>(kCells);
  if (!quantizer->sumSquares_ || !quantizer->weight_ || !quantizer->sumRed_ ||
      !quantizer->sumGreen_ || !quantizer->sumBlue_) {
    return nullptr;
  }
  for (int i = 0; i < 256; ++i) quantizer->squares_[i] = i * i;
  return quantizer;
}

ColorQuantizer::~ColorQuantizer() = default;

const Palette* ColorQuantizer::palette() const {
  return palette_.get();
}

inline void ColorQuantizer::AddSample(int cell, int red, int green, int blue, float square) {
  weight_[cell] += 1;
  sumRed_[cell] += red;
  sumGreen_[cell] += green;
  sumBlue_[cell] += blue;
  sumSquares_[cell] += square;
}

void ColorQuantizer::AddColor(int red, int green, int blue) {
  if (cumulative_) return;
  red = ClampChannel(red);
  green = ClampChannel(green);
  blue = ClampChannel(blue);
  AddSample(CellOf(red, green, blue), red, green, blue,
            static_cast<float>(squares_[red] + squares_[green] + squares_[blue]));
}

// Adds `count` samples of one color at once. The float sum still takes one addition per sample,
// in order, so it rounds exactly as with one sample at a time.
void ColorQuantizer::AddRun(int cell, int red, int green, int blue, float square,
                            std::int64_t count) {
  weight_[cell] += count;
  sumRed_[cell] += count * red;
  sumGreen_[cell] += count * green;
  sumBlue_[cell] += count * blue;
  float sum = sumSquares_[cell];
  for (std::int64_t i = 0; i < count; ++i) sum += square;
  sumSquares_[cell] = sum;
}

// Flat areas (sprite backgrounds, solid fills) repeat one color many times; updating one cell
// per pixel would then be a chain of dependent memory updates, so runs of one color go through
// AddRun. Single pixels take the plain path, which is cheaper where colors vary.
Status ColorQuantizer::AddImage(const ImageView& image) {
  if (Status valid = ValidateView(image); !valid) return valid;
  if (cumulative_ || image.width <= 0 || image.height <= 0) return Status();
  if (image.bitsPerPixel == 24) {
    for (std::int32_t y = 0; y < image.height; ++y) {
      const std::uint8_t* pixel = image.Row(y);
      const std::uint8_t* const end = pixel + 3 * static_cast<std::ptrdiff_t>(image.width);
      while (pixel != end) {
        const std::uint8_t blue = pixel[0], green = pixel[1], red = pixel[2];
        const int cell = CellOf(red, green, blue);
        const float square = static_cast<float>(squares_[red] + squares_[green] + squares_[blue]);
        const std::uint8_t* next = pixel + 3;
        auto same = [&] {
          return next != end && next[0] == blue && next[1] == green && next[2] == red;
        };
        if (same()) {
          do next += 3;
          while (same());
          AddRun(cell, red, green, blue, square, (next - pixel) / 3);
        } else {
          AddSample(cell, red, green, blue, square);
        }
        pixel = next;
      }
    }
  } else if (image.bitsPerPixel == 8) {
    // Everything a pixel adds depends only on its index: work it out once per index.
    struct IndexSample {
      int cell, red, green, blue;
      float square;
    };
    std::uint32_t colors[256];
    IndexColors(image, colors);
    IndexSample samples[256];
    for (int i = 0; i < 256; ++i) {
      const int red = static_cast<int>(RedOf(colors[i]));
      const int green = static_cast<int>(GreenOf(colors[i]));
      const int blue = static_cast<int>(BlueOf(colors[i]));
      samples[i] = {CellOf(red, green, blue), red, green, blue,
                    static_cast<float>(squares_[red] + squares_[green] + squares_[blue])};
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
      const std::uint8_t* pixel = image.Row(y);
      const std::uint8_t* const end = pixel + image.width;
      while (pixel != end) {
        const IndexSample& s = samples[*pixel];
        const std::uint8_t* next = pixel + 1;
        if (next != end && *next == *pixel) {
          do ++next;
          while (next != end && *next == *pixel);
          AddRun(s.cell, s.red, s.green, s.blue, s.square, next - pixel);
        } else {
          AddSample(s.cell, s.red, s.green, s.blue, s.square);
        }
        pixel = next;
      }
    }
  }
  return Status();
}

void ColorQuantizer::ComputeMoments() {
  if (cumulative_) return;
  AccumulateTable(weight_.get());
  AccumulateTable(sumRed_.get());
  AccumulateTable(sumGreen_.get());
  AccumulateTable(sumBlue_.get());
  AccumulateTable(sumSquares_.get());
  cumulative_ = true;
}

// Evaluated left to right as written: for the float table the order of the terms is part of
// the result.
template <class T>
T ColorQuantizer::BoxSum(const ColorBox& box, const T* table) {
  return table[At(box.r1, box.g1, box.b1)] - table[At(box.r1, box.g1, box.b0)] -
         table[At(box.r1, box.g0, box.b1)] + table[At(box.r1, box.g0, box.b0)] -
         table[At(box.r0, box.g1, box.b1)] + table[At(box.r0, box.g1, box.b0)] +
         table[At(box.r0, box.g0, box.b1)] - table[At(box.r0, box.g0, box.b0)];
}

std::int64_t ColorQuantizer::BoxBottom(const ColorBox& box, Axis axis, const std::int64_t* table) {
  switch (axis) {
    case Axis::kRed:
      return -table[At(box.r0, box.g1, box.b1)] + table[At(box.r0, box.g1, box.b0)] +
             table[At(box.r0, box.g0, box.b1)] - table[At(box.r0, box.g0, box.b0)];
    case Axis::kGreen:
      return -table[At(box.r1, box.g0, box.b1)] + table[At(box.r1, box.g0, box.b0)] +
             table[At(box.r0, box.g0, box.b1)] - table[At(box.r0, box.g0, box.b0)];
    case Axis::kBlue:
      return -table[At(box.r1, box.g1, box.b0)] + table[At(box.r1, box.g0, box.b0)] +
             table[At(box.r0, box.g1, box.b0)] - table[At(box.r0, box.g0, box.b0)];
  }
  return 0;
}

std::int64_t ColorQuantizer::BoxTop(const ColorBox& box, Axis axis, int position,
                                    const std::int64_t* table) {
  switch (axis) {
    case Axis::kRed:
      return table[At(position, box.g1, box.b1)] - table[At(position, box.g1, box.b0)] -
             table[At(position, box.g0, box.b1)] + table[At(position, box.g0, box.b0)];
    case Axis::kGreen:
      return table[At(box.r1, position, box.b1)] - table[At(box.r1, position, box.b0)] -
             table[At(box.r0, position, box.b1)] + table[At(box.r0, position, box.b0)];
    case Axis::kBlue:
      return table[At(box.r1, box.g1, position)] - table[At(box.r1, box.g0, position)] -
             table[At(box.r0, box.g1, position)] + table[At(box.r0, box.g0, position)];
  }
  return 0;
}

// Variance times weight, wholly in single precision.
float ColorQuantizer::BoxVariance(const ColorBox& box) const {
  const float red = static_cast<float>(BoxSum(box, sumRed_.get()));
  const float green = static_cast<float>(BoxSum(box, sumGreen_.get()));
  const float blue = static_cast<float>(BoxSum(box, sumBlue_.get()));
  const float weight = static_cast<float>(BoxSum(box, weight_.get()));
  const float squares = BoxSum(box, sumSquares_.get());
  const float distance = red * red + green * green + blue * blue;
  return squares - distance / weight;
}

// Squares and quotients in double; the lower half's quotient is rounded to float before the
// upper half's is added, and the winning value is kept as a float. These roundings decide
// close contests between cuts, so they are part of the palette.
ColorQuantizer::SplitChoice ColorQuantizer::MaximizeSplit(const ColorBox& box, Axis axis, int first,
                                                          int last, std::int64_t wholeRed,
                                                          std::int64_t wholeGreen,
                                                          std::int64_t wholeBlue,
                                                          std::int64_t wholeWeight) const {
  const std::int64_t baseRed = BoxBottom(box, axis, sumRed_.get());
  const std::int64_t baseGreen = BoxBottom(box, axis, sumGreen_.get());
  const std::int64_t baseBlue = BoxBottom(box, axis, sumBlue_.get());
  const std::int64_t baseWeight = BoxBottom(box, axis, weight_.get());
  SplitChoice choice{0.0f, -1};
  for (int i = first; i < last; ++i) {
    const std::int64_t lowerWeight = baseWeight + BoxTop(box, axis, i, weight_.get());
    if (lowerWeight == 0) continue;
    const std::int64_t upperWeight = wholeWeight - lowerWeight;
    if (upperWeight == 0) continue;
    const double lowerRed = static_cast<double>(baseRed + BoxTop(box, axis, i, sumRed_.get()));
    const double lowerGreen =
        static_cast<double>(baseGreen + BoxTop(box, axis, i, sumGreen_.get()));
    const double lowerBlue = static_cast<double>(baseBlue + BoxTop(box, axis, i, sumBlue_.get()));
    const double upperRed = static_cast<double>(wholeRed) - lowerRed;
    const double upperGreen = static_cast<double>(wholeGreen) - lowerGreen;
    const double upperBlue = static_cast<double>(wholeBlue) - lowerBlue;
    const float lower =
        static_cast<float>((lowerRed * lowerRed + lowerGreen * lowerGreen + lowerBlue * lowerBlue) /
                           static_cast<double>(lowerWeight));
    const double value = static_cast<double>(lower) +
                         (upperRed * upperRed + upperGreen * upperGreen + upperBlue * upperBlue) /
                             static_cast<double>(upperWeight);
    if (value > static_cast<double>(choice.best)) {
      choice.best = static_cast<float>(value);
      choice.cut = i;
    }
  }
  return choice;
}

bool ColorQuantizer::CutBox(ColorBox& box, ColorBox& newBox) const {
  const std::int64_t wholeRed = BoxSum(box, sumRed_.get());
  const std::int64_t wholeGreen = BoxSum(box, sumGreen_.get());
  const std::int64_t wholeBlue = BoxSum(box, sumBlue_.get());
  const std::int64_t wholeWeight = BoxSum(box, weight_.get());
  const SplitChoice red = MaximizeSplit(box, Axis::kRed, box.r0 + 1, box.r1, wholeRed, wholeGreen,
                                        wholeBlue, wholeWeight);
  const SplitChoice green = MaximizeSplit(box, Axis::kGreen, box.g0 + 1, box.g1, wholeRed,
                                          wholeGreen, wholeBlue, wholeWeight);
  const SplitChoice blue = MaximizeSplit(box, Axis::kBlue, box.b0 + 1, box.b1, wholeRed, wholeGreen,
                                         wholeBlue, wholeWeight);
  if (red.best >= green.best && red.best >= blue.best && red.cut < 0) return false;
  newBox.r1 = box.r1;
  newBox.g1 = box.g1;
  newBox.b1 = box.b1;
  if (red.best >= green.best && red.best >= blue.best) {
    box.r1 = red.cut;
    newBox.r0 = red.cut;
    newBox.g0 = box.g0;
    newBox.b0 = box.b0;
  } else if (green.best >= red.best && green.best >= blue.best) {
    box.g1 = green.cut;
    newBox.g0 = green.cut;
    newBox.r0 = box.r0;
    newBox.b0 = box.b0;
  } else {
    box.b1 = blue.cut;
    newBox.b0 = blue.cut;
    newBox.r0 = box.r0;
    newBox.g0 = box.g0;
  }
  box.volume = (box.r1 - box.r0) * (box.g1 - box.g0) * (box.b1 - box.b0);
  newBox.volume = (newBox.r1 - newBox.r0) * (newBox.g1 - newBox.g0) * (newBox.b1 - newBox.b0);
  return true;
}

int ColorQuantizer::PartitionBoxes(int count, ColorBox* boxes) const {
  boxes[0] = {0, kTopLevel, 0, kTopLevel, 0, kTopLevel, kTopLevel * kTopLevel * kTopLevel};
  if (count < 2) return count;
  float variance[kMaxBoxes];
  int next = 0;
  for (int i = 1; i < count; ++i) {
    if (CutBox(boxes[next], boxes[i])) {
      variance[next] = boxes[next].volume > 1 ? BoxVariance(boxes[next]) : 0.0f;
      variance[i] = boxes[i].volume > 1 ? BoxVariance(boxes[i]) : 0.0f;
    } else {
      // This box cannot be split: retire it and fill the same slot from another box.
      variance[next] = 0.0f;
      --i;
    }
    next = 0;
    float best = variance[0];
    for (int k = 1; k <= i; ++k) {
      if (variance[k] > best) {
        best = variance[k];
        next = k;
      }
    }
    if (best <= 0.0f) return i + 1;
  }
  return count;
}

// The truncated mean color of the box's samples; black for a box without samples.
std::uint32_t ColorQuantizer::BoxMean(const ColorBox& box) const {
  const std::int64_t weight = BoxSum(box, weight_.get());
  if (weight == 0) return 0;
  return MakeColor(static_cast<std::uint32_t>(BoxSum(box, sumRed_.get()) / weight),
                   static_cast<std::uint32_t>(BoxSum(box, sumGreen_.get()) / weight),
                   static_cast<std::uint32_t>(BoxSum(box, sumBlue_.get()) / weight));
}

void ColorQuantizer::MarkBox(const ColorBox& box, std::uint8_t index) {
  const int length = box.b1 - box.b0;
  for (int r = box.r0 + 1; r <= box.r1; ++r) {
    for (int g = box.g0 + 1; g <= box.g1; ++g) {
      std::memset(inverseMap_.get() + At(r, g, box.b0 + 1), index,
                  static_cast<std::size_t>(length));
    }
  }
}

bool ColorQuantizer::PaletteFromBoxes(int boxCount, int reserved, const ColorBox* boxes) {
  auto palette = AllocObject<Palette>();
  if (!palette) return false;
  palette->entries = AllocArray<std::uint32_t>(static_cast<std::size_t>(reserved + boxCount));
  if (!palette->entries) return false;
  palette->count = reserved + boxCount;
  inverseMap_ = AllocZeroedArray<std::uint8_t>(kCells);
  if (!inverseMap_) return false;
  for (int n = 0; n < reserved + boxCount; ++n) {
    if (n < reserved) {
      palette->entries[n] = 0;
      continue;
    }
    const ColorBox& box = boxes[n - reserved];
    MarkBox(box, static_cast<std::uint8_t>(n & 0xFF));
    palette->entries[n] = BoxMean(box);
  }
  palette_ = std::move(palette);
  return true;
}

bool ColorQuantizer::MapBoxesToPalette(int boxCount, const ColorBox* boxes, const Palette& given) {
  inverseMap_ = AllocZeroedArray<std::uint8_t>(kCells);
  if (!inverseMap_) return false;
  for (int n = 0; n < boxCount; ++n) {
    // -1 from a palette without entries marks 255.
    const int nearest = FindNearestColor(given, BoxMean(boxes[n]));
    MarkBox(boxes[n], static_cast<std::uint8_t>(nearest & 0xFF));
  }
  auto copy = AllocObject<Palette>();
  if (!copy || !copy->CopyFrom(given)) return false;
  palette_ = std::move(copy);
  return true;
}

int ColorQuantizer::Partition(int boxCount, ColorBox* boxes) {
  ComputeMoments();
  return PartitionBoxes(boxCount, boxes);
}

Status ColorQuantizer::BuildPalette(int colorCount, std::unique_ptr<Palette>* copy) {
  if (colorCount != -1 && (colorCount < 1 || colorCount > kMaxBoxes)) {
    inverseMap_.reset();
    palette_.reset();
    return Status::Format(StatusCode::kInvalidArgument, "%d colors", colorCount);
  }
  const int reserved = colorCount == -1 ? kWindowsReserved : 0;
  const int wanted = colorCount == -1 ? kWindowsColors : colorCount;
  ColorBox boxes[kMaxBoxes];
  const int boxCount = Partition(wanted, boxes);
  if (PaletteFromBoxes(boxCount, reserved, boxes)) {
    if (copy == nullptr) return Status();
    auto made = AllocObject<Palette>();
    if (made && made->CopyFrom(*palette_)) {
      *copy = std::move(made);
      return Status();
    }
  }
  inverseMap_.reset();
  palette_.reset();
  return kNoMemory;
}

// `given` may be the quantizer's own palette: it is replaced only at the end.
Status ColorQuantizer::MapToPalette(const Palette& given, int colorCount) {
  if (colorCount != -1 && (colorCount < 1 || colorCount > kMaxBoxes)) {
    inverseMap_.reset();
    palette_.reset();
    return Status::Format(StatusCode::kInvalidArgument, "%d colors", colorCount);
  }
  if (given.count > 0 && given.entries) {
    for (std::int32_t i = 0; i < given.count; ++i) {
      const std::uint32_t entry = given.entries[i];
      AddColor(static_cast<int>(RedOf(entry)), static_cast<int>(GreenOf(entry)),
               static_cast<int>(BlueOf(entry)));
    }
  }
  ColorBox boxes[kMaxBoxes];
  const int boxCount = Partition(colorCount == -1 ? kWindowsColors : colorCount, boxes);
  if (MapBoxesToPalette(boxCount, boxes, given)) return Status();
  inverseMap_.reset();
  palette_.reset();
  return kNoMemory;
}

std::uint8_t ColorQuantizer::LookupIndex(int red, int green, int blue) const {
  if (!inverseMap_) return 0;
  return inverseMap_[CellOf(ClampChannel(red), ClampChannel(green), ClampChannel(blue))];
}

Status ColorQuantizer::RemapImage(const ImageView& source, std::unique_ptr<Image>& remapped) const {
  if (!inverseMap_ || !palette_) {
    return Status(StatusCode::kInvalidArgument, "no palette was built or given");
  }
  if (Status valid = ValidateView(source); !valid) return valid;
  auto result = NewPackedImage(source.width, source.height, 8);
  if (!result) return kNoMemory;
  if (Status set = SetPalette(*result, *palette_); !set) return set;
  const std::uint8_t* const map = inverseMap_.get();
  if (source.bitsPerPixel == 8) {
    std::uint32_t colors[256];
    IndexColors(source, colors);
    std::uint8_t remap[256];
    for (int i = 0; i < 256; ++i) {
      remap[i] =
          map[CellOf(static_cast<int>(RedOf(colors[i])), static_cast<int>(GreenOf(colors[i])),
                     static_cast<int>(BlueOf(colors[i])))];
    }
    for (std::int32_t y = 0; y < source.height; ++y) {
      const std::uint8_t* in = source.Row(y);
      std::uint8_t* out = result->Row(y);
      for (std::int32_t x = 0; x < source.width; ++x) out[x] = remap[in[x]];
    }
  } else {
    for (std::int32_t y = 0; y < source.height; ++y) {
      const std::uint8_t* in = source.Row(y);
      std::uint8_t* out = result->Row(y);
      for (std::int32_t x = 0; x < source.width; ++x, in += 3) {
        out[x] = map[CellOf(in[2], in[1], in[0])];
      }
    }
  }
  remapped = std::move(result);
  return Status();
}

int FindNearestColor(const Palette& palette, std::uint32_t color) {
  if (palette.count <= 0 || !palette.entries) return -1;
  const int red = static_cast<int>(RedOf(color));
  const int green = static_cast<int>(GreenOf(color));
  const int blue = static_cast<int>(BlueOf(color));
  int nearest = -1;
  int nearestDistance = 0;
  for (std::int32_t i = 0; i < palette.count; ++i) {
    const std::uint32_t entry = palette.entries[i];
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

}  // namespace picopak
