/*
 * Converts a picture that needs a transparent key into the output form the options ask for, and
 * records the key chosen. ConvertTransparentImage first picks a key color from the -c or -l
 * request, then sends the picture down one path. The paths are: 24-bit with the key color applied,
 * quantized to a full or Windows palette with a key entry, remapped onto a common palette, or
 * keeping its own 8-bit palette with a key entry. TakesTransparentForm tells the caller whether
 * this route applies at all.
 */
#include "picopak/driver/transparent_conversion.h"

#include <optional>

#include "picopak/color/image_conversion.h"
#include "picopak/color/transparency.h"

namespace picopak {

namespace {

constexpr int kFullPalette = 256;
constexpr int kWindowsPalette = -1;  // ten reserved black entries, then the colors

// -c wins over -l. With neither, the request keeps its default kind.
KeyRequest RequestOf(const Options& options) {
  KeyRequest request;
  if (options.Has(FLAG_COLOR_KEY)) {
    request.kind = KeyRequest::Kind::kColor;
    request.color = options.KeyColor();
  } else if (options.Has(FLAG_KEY_LOCATION)) {
    request.kind = KeyRequest::Kind::kLocation;
    request.x = options.keyX;
    request.y = options.keyY;
  }
  return request;
}

// 24-bit results: transparent pixels take the key color.
Status TwentyFourWithKey(Image& read, const KeyColor& key, std::unique_ptr<Image>& converted,
                         KeyChoice& choice) {
  Image* picture = &read;
  // An 8-bit picture is first expanded into `converted` and the key is applied to that copy; a
  // 24-bit picture gets the key in `read` itself.
  if (read.bitsPerPixel == 8) {
    if (Status expanded = ExpandTo24(read, nullptr, converted); !expanded) return expanded;
    picture = converted.get();
  }
  if (Status applied = ApplyKeyColor(*picture, key.color); !applied) return applied;
  // Only the low 24 bits of the key color are reported as the key.
  choice.key = key.color & 0xFFFFFF;
  choice.colorInUse = key.inUse;
  return Status();
}

Status TakeEntry(const KeyEntry& entry, KeyChoice& choice) {
  choice.key = static_cast<std::uint32_t>(entry.index);
  choice.entryShared = entry.shared;
  return Status();
}

Status QuantizedWithKey(const Image& read, int colorCount, const KeyColor& key,
                        std::unique_ptr<Image>& converted, KeyChoice& choice) {
  KeyEntry entry;
  if (Status quantized = QuantizeImageWithKey(read, colorCount, key, converted, entry);
      !quantized) {
    return quantized;
  }
  return TakeEntry(entry, choice);
}

// `converted` holds the picture's indexes (its copy, or its mapping onto a given palette).
Status KeptPaletteWithKey(const Image& read, const KeyColor& key, std::unique_ptr<Image>& converted,
                          KeyChoice& choice) {
  KeyEntry entry;
  if (Status kept = KeepPaletteWithKey(read, key, *converted, entry); !kept) return kept;
  return TakeEntry(entry, choice);
}

Status CommonWithKey(const Image& read, const ColorQuantizer& common, const KeyColor& key,
                     std::unique_ptr<Image>& converted, KeyChoice& choice) {
  // When the common palette has a key entry, that entry's index becomes the reported key. Only a
  // key named by the request is passed on; otherwise nullopt is passed.
  if (common.keyIndex() >= 0) {
    const std::optional<std::uint32_t> named =
        key.named ? std::optional<std::uint32_t>(key.color & 0xFFFFFF) : std::nullopt;
    if (Status remapped = common.RemapImageWithKey(read, named, converted); !remapped) {
      return remapped;
    }
    choice.key = static_cast<std::uint32_t>(common.keyIndex());
    return Status();
  }
  // A given palette (-u), or a common palette built without a key entry because no picture
  // had transparency when it was analyzed: the palette is kept.
  if (Status remapped = common.RemapImage(read, converted); !remapped) return remapped;
  return KeptPaletteWithKey(read, key, converted, choice);
}

}  // namespace

bool TakesTransparentForm(const Options& options, const Image& read, const ColorQuantizer* common) {
  // A picture with transparent pixels always takes this route. Otherwise it does only when a
  // common palette holds a key entry and -c names a color.
  if (read.transparent != nullptr && HasTransparentPixels(read)) return true;
  return common != nullptr && common->keyIndex() >= 0 && options.Has(FLAG_COLOR_KEY);
}

Status ConvertTransparentImage(const Options& options, Image& read, const ColorQuantizer* common,
                               std::unique_ptr<Image>& converted, KeyChoice& choice) {
  KeyColor key;
  if (Status chosen = ChooseKeyColor(read, RequestOf(options), key); !chosen) return chosen;
  const bool eightBitRead = read.bitsPerPixel == 8;
  const bool windows = options.Has(FLAG_WINDOWS_PALETTE);
  // -24 takes precedence over every other form. With -8, an 8-bit read, no common palette and no
  // -w, no branch returns, so the picture keeps its palette below, as it also does with neither -8
  // nor -w.
  if (options.Has(FLAG_24BIT)) return TwentyFourWithKey(read, key, converted, choice);
  if (options.Has(FLAG_8BIT)) {
    if (common != nullptr) return CommonWithKey(read, *common, key, converted, choice);
    if (windows) return QuantizedWithKey(read, kWindowsPalette, key, converted, choice);
    if (!eightBitRead) return QuantizedWithKey(read, kFullPalette, key, converted, choice);
  } else if (!eightBitRead) {
    return TwentyFourWithKey(read, key, converted, choice);
  } else if (windows) {
    return QuantizedWithKey(read, kWindowsPalette, key, converted, choice);
  }
  // An 8-bit picture keeps its palette.
  if (Status copied = CopyImage(read, converted); !copied) return copied;
  return KeptPaletteWithKey(read, key, converted, choice);
}

// A -c color overrides the automatically chosen key of the common palette.
std::uint32_t CommonKeyColor(const Options& options, std::uint32_t automatic) {
  return options.Has(FLAG_COLOR_KEY) ? options.KeyColor() : automatic;
}

}  // namespace picopak
