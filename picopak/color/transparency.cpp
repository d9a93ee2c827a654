#include "picopak/color/transparency.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "picopak/color/color_quantizer.h"
#include "picopak/color/pixel_runs.h"
#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr std::uint32_t kCountdownStart = 0xFF00FE;
constexpr std::uint32_t kLastColor = 0xFFFFFF;

const Status kNoMemory(StatusCode::kOutOfMemory);

// One bit for each color of low..high.
class ColorBits {
 public:
  [[nodiscard]] bool Make(std::uint32_t low, std::uint32_t high) {
    const std::size_t words = (static_cast<std::size_t>(high - low) >> 6) + 1;
    words_ = AllocZeroedArray<std::uint64_t>(words);
    if (!words_) return false;
    low_ = low;
    span_ = high - low;
    return true;
  }
  std::uint32_t low() const { return low_; }
  // Colors outside low..high are not kept.
  void Mark(std::uint32_t color) {
    const std::uint32_t offset = color - low_;  // wraps past span_ below low
    if (offset <= span_) words_[offset >> 6] |= std::uint64_t{1} << (offset & 63);
  }
  // Only for colors of low..high.
  bool Has(std::uint32_t color) const {
    const std::uint32_t offset = color - low_;
    return ((words_[offset >> 6] >> (offset & 63)) & 1) != 0;
  }

 private:
  std::uint32_t low_ = 0;
  std::uint32_t span_ = 0;
  std::unique_ptr<std::uint64_t[]> words_;
};

// Marks the color of every opaque pixel.
void MarkOpaqueColors(const ImageView& picture, ColorBits& bits) {
  std::uint32_t colors[256];
  IndexColors(picture, colors);
  ForEachOpaqueRun(picture, colors,
                   [&bits](std::uint32_t color, std::int64_t) { bits.Mark(color); });
}

// Whether some opaque pixel has the color `color` (0x00RRGGBB). The automatic key is most often
// free, and this scan costs far less than the set of every opaque color: no run is followed and
// no bit set. Rows are scanned whole, without stopping at the first find.
bool AnyOpaquePixelIs(const ImageView& picture, std::uint32_t color) {
  bool indexIs[256] = {};
  if (picture.bitsPerPixel == 8) {
    std::uint32_t colors[256];
    IndexColors(picture, colors);
    std::transform(std::begin(colors), std::end(colors), std::begin(indexIs),
                   [color](std::uint32_t c) { return c == color; });
    if (std::none_of(std::begin(indexIs), std::end(indexIs), [](bool is) { return is; })) {
      return false;
    }
  }
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.Row(y);
    const std::uint8_t* mask = MaskRow(picture, y);
    bool found = false;
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const bool same = picture.bitsPerPixel == 24
                            ? ColorAt(row + 3 * static_cast<std::ptrdiff_t>(x)) == color
                            : indexIs[row[x]];
      found |= same & (mask == nullptr || mask[x] == 0);
    }
    if (found) return true;
  }
  return false;
}

// 255,0,255 when it is free, else the first free color counting down from 0xFF00FE to the
// lowest color the bits hold; when they hold every color and all of those are taken, on from
// 0xFFFFFF down. `bits` holds 0xFF00FF and the colors from its low() up to it, or all colors.
KeyColor AutomaticKey(const ColorBits& bits) {
  if (!bits.Has(kAutomaticKeyColor)) return KeyColor{kAutomaticKeyColor, false, false};
  for (std::uint32_t color = kCountdownStart;; --color) {
    if (!bits.Has(color)) return KeyColor{color, false, false};
    if (color == bits.low()) break;
  }
  if (bits.low() == 0) {
    for (std::uint32_t color = kLastColor; color > kAutomaticKeyColor; --color) {
      if (!bits.Has(color)) return KeyColor{color, false, false};
    }
  }
  return KeyColor{kAutomaticKeyColor, false, true};
}

// The automatic key of one picture. A picture of n pixels has at most n opaque colors, so one
// of the n + 1 colors from 0xFF00FE down is free: only those (and 255,0,255) are kept.
Status AutomaticKeyOf(const ImageView& picture, KeyColor& key) {
  std::int64_t colors = std::int64_t{picture.width} * picture.height;
  if (picture.bitsPerPixel == 8) colors = std::min<std::int64_t>(colors, 256);
  const std::uint32_t low =
      colors >= kCountdownStart ? 0 : kCountdownStart - static_cast<std::uint32_t>(colors);
  if (!AnyOpaquePixelIs(picture, kAutomaticKeyColor)) {
    key = KeyColor{kAutomaticKeyColor, false, false};
    return Status();
  }
  ColorBits bits;
  if (!bits.Make(low, low == 0 ? kLastColor : kAutomaticKeyColor)) return kNoMemory;
  MarkOpaqueColors(picture, bits);
  key = AutomaticKey(bits);
  return Status();
}

bool IsTransparent(const ImageView& picture, std::int32_t x, std::int32_t y) {
  const std::uint8_t* mask = MaskRow(picture, y);
  return mask != nullptr && mask[x] != 0;
}

// The color of the pixel at x, y (8-bit: its palette color, black past the palette).
std::uint32_t PixelColor(const ImageView& picture, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = picture.Row(y);
  if (picture.bitsPerPixel == 24) return ColorAt(row + 3 * static_cast<std::ptrdiff_t>(x));
  const int index = row[x];
  return index < picture.paletteCount ? picture.palette[index] & 0xFFFFFF : 0;
}

// The key's entry among the palette's first `count` entries: unused, holding the key color if
// one does, else the lowest unused; -1 when every entry is used.
int UnusedEntry(const Palette& palette, int count, const bool (&used)[257], std::uint32_t color) {
  int lowest = -1;
  for (int i = 0; i < count; ++i) {
    if (used[i]) continue;
    if ((palette.entries[i] & 0xFFFFFF) == color) return i;
    if (lowest < 0) lowest = i;
  }
  return lowest;
}

// Appends an entry holding `color` to the palette.
[[nodiscard]] bool AppendEntry(Palette& palette, std::uint32_t color) {
  auto entries = AllocArray<std::uint32_t>(static_cast<std::size_t>(palette.count) + 1);
  if (!entries) return false;
  if (palette.count > 0) std::copy_n(palette.entries.get(), palette.count, entries.get());
  entries[palette.count] = color;
  palette.entries = std::move(entries);
  ++palette.count;
  return true;
}

}  // namespace

bool HasTransparentPixels(const ImageView& picture) {
  if (picture.transparent == nullptr || !ValidateView(picture)) return false;
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
  return std::any_of(picture.transparent, picture.transparent + pixels,
                     [](std::uint8_t t) { return t != 0; });
}

Status ChooseKeyColor(const ImageView& picture, const KeyRequest& request, KeyColor& key) {
  if (Status valid = ValidateView(picture); !valid) return valid;
  switch (request.kind) {
    case KeyRequest::Kind::kColor:
      key = KeyColor{request.color & 0xFFFFFF, true, false};
      return Status();
    case KeyRequest::Kind::kLocation:
      if (request.x < 0 || request.y < 0 || request.x >= picture.width ||
          request.y >= picture.height) {
        return Status::Format(StatusCode::kInvalidArgument,
                              "location (%d,%d) is outside the %dx%d picture",
                              static_cast<int>(request.x), static_cast<int>(request.y),
                              static_cast<int>(picture.width), static_cast<int>(picture.height));
      }
      if (!IsTransparent(picture, request.x, request.y)) {
        key = KeyColor{PixelColor(picture, request.x, request.y), true, false};
        return Status();
      }
      break;
    case KeyRequest::Kind::kAutomatic:
      break;
  }
  return AutomaticKeyOf(picture, key);
}

struct KeyColorFinder::Bits {
  ColorBits colors;
};

KeyColorFinder::KeyColorFinder() = default;
KeyColorFinder::~KeyColorFinder() = default;

Status KeyColorFinder::Add(const ImageView& picture) {
  if (Status valid = ValidateView(picture); !valid) return valid;
  if (!used_) {
    auto bits = AllocObject<Bits>();
    if (!bits || !bits->colors.Make(0, kLastColor)) return kNoMemory;
    used_ = std::move(bits);
  }
  MarkOpaqueColors(picture, used_->colors);
  if (HasTransparentPixels(picture)) anyTransparent_ = true;
  return Status();
}

KeyColor KeyColorFinder::Key() const {
  if (!used_) return KeyColor{};
  return AutomaticKey(used_->colors);
}

Status ApplyKeyColor(Image& image, std::uint32_t keyColor) {
  const ImageView view(image);
  if (Status valid = ValidateView(view); !valid) return valid;
  if (image.bitsPerPixel != 24) {
    return Status(StatusCode::kInvalidArgument, "the key color is given to 24-bit images only");
  }
  if (!image.transparent) return Status();
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(BlueOf(keyColor)),
                                 static_cast<std::uint8_t>(GreenOf(keyColor)),
                                 static_cast<std::uint8_t>(RedOf(keyColor))};
  // Eight pixels of the key, for stretches of eight transparent pixels.
  std::uint8_t eight[24];
  for (int i = 0; i < 24; i += 3) std::memcpy(eight + i, bytes, 3);
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* mask = MaskRow(view, y);
    std::uint8_t* row = image.Row(y);
    std::int32_t x = 0;
    // Masks mostly come in long stretches: eight pixels at a time are left alone or keyed whole.
    for (; x + 8 <= image.width; x += 8) {
      std::uint64_t marks;
      std::memcpy(&marks, mask + x, 8);
      if (marks == 0) continue;
      std::uint8_t* pixel = row + 3 * static_cast<std::ptrdiff_t>(x);
      // No byte of the eight is 0 (the usual test for a zero byte in a word).
      if (((marks - 0x0101010101010101u) & ~marks & 0x8080808080808080u) == 0) {
        std::memcpy(pixel, eight, 24);
        continue;
      }
      for (int i = 0; i < 8; ++i) {
        if (mask[x + i] != 0) std::memcpy(pixel + 3 * i, bytes, 3);
      }
    }
    for (; x < image.width; ++x) {
      if (mask[x] != 0) std::memcpy(row + 3 * static_cast<std::ptrdiff_t>(x), bytes, 3);
    }
  }
  image.transparent.reset();
  return Status();
}

Status QuantizeImageWithKey(const ImageView& source, int colorCount, const KeyColor& key,
                            std::unique_ptr<Image>& result, KeyEntry& entry) {
  if (Status valid = ValidateView(source); !valid) return valid;
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer) return kNoMemory;
  if (Status added = quantizer->AddImage(source); !added) return added;
  if (Status built = quantizer->BuildPaletteWithKey(colorCount, key.color); !built) return built;
  const std::optional<std::uint32_t> named =
      key.named ? std::optional<std::uint32_t>(key.color & 0xFFFFFF) : std::nullopt;
  if (Status remapped = quantizer->RemapImageWithKey(source, named, result); !remapped) {
    return remapped;
  }
  entry = KeyEntry{quantizer->keyIndex(), true, false};
  return Status();
}

Status KeepPaletteWithKey(const ImageView& source, const KeyColor& key, Image& result,
                          KeyEntry& entry) {
  if (Status valid = ValidateView(source); !valid) return valid;
  if (Status valid = ValidateView(ImageView(result)); !valid) return valid;
  if (result.bitsPerPixel != 8 || result.width != source.width || result.height != source.height) {
    return Status(StatusCode::kInvalidArgument,
                  "the result must be an 8-bit image of the picture's size");
  }
  if (result.palette && result.palette->count > 256) {
    return Status(StatusCode::kInvalidArgument, "a palette of more than 256 entries");
  }
  const std::uint32_t keyColor = key.color & 0xFFFFFF;
  // Which pixels take the key: transparent ones, and opaque ones of a named key color.
  std::uint32_t colors[256];
  IndexColors(source, colors);
  auto takesKey = [&](std::int32_t x, std::int32_t y, const std::uint8_t* mask) {
    if (mask != nullptr && mask[x] != 0) return true;
    if (!key.named) return false;
    const std::uint8_t* pixel =
        source.Row(y) + static_cast<std::ptrdiff_t>(x) * source.BytesPerPixel();
    return (source.bitsPerPixel == 24 ? ColorAt(pixel) : colors[*pixel]) == keyColor;
  };
  bool used[257] = {};
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* mask = MaskRow(source, y);
    const std::uint8_t* indexes = result.Row(y);
    for (std::int32_t x = 0; x < source.width; ++x) {
      if (!takesKey(x, y, mask)) used[indexes[x]] = true;
    }
  }
  Palette empty;
  Palette& palette = result.palette ? *result.palette : empty;
  const int count = palette.entries ? palette.count : 0;
  KeyEntry chosen;
  chosen.index = UnusedEntry(palette, count, used, keyColor);
  if (chosen.index < 0 && count < 256 && !used[count]) {
    auto grown = AllocObject<Palette>();
    if (!grown || !grown->CopyFrom(palette) || !AppendEntry(*grown, keyColor)) return kNoMemory;
    result.palette = std::move(grown);
    chosen.index = count;
    chosen.appended = true;
  }
  if (chosen.index < 0) {
    // Every entry is used and no entry can be added: the nearest to the key color.
    chosen.index = std::max(FindNearestColor(palette, keyColor), 0);
    chosen.shared = true;
  }
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* mask = MaskRow(source, y);
    std::uint8_t* indexes = result.Row(y);
    for (std::int32_t x = 0; x < source.width; ++x) {
      if (takesKey(x, y, mask)) indexes[x] = static_cast<std::uint8_t>(chosen.index);
    }
  }
  result.transparent.reset();
  entry = chosen;
  return Status();
}

}  // namespace picopak
