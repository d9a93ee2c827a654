// The color side of transparency: pictures whose `transparent` mask marks pixels (alpha below
// half, a transparent palette index) come out with those pixels transparent in the sprite, and
// no opaque pixel does unless the user named its color.
//
// The key color: the color the user named (-c), or the color of an opaque pixel the user
// pointed at (-l); otherwise the automatic key, 255,0,255 when no opaque pixel has that color,
// else the first color no opaque pixel has counting the value 0xRRGGBB down from 0xFF00FE.
// Then:
// - 24-bit results: every transparent pixel takes the key color (ApplyKeyColor);
// - 8-bit results made by quantizing: the palette is built from the opaque pixels with one
//   entry fewer and the key color is appended as the key entry (QuantizeImageWithKey, or
//   ColorQuantizer::BuildPaletteWithKey and RemapImageWithKey for a palette shared by a set);
// - 8-bit results that keep a palette (an 8-bit picture as it is, or one mapped to a given
//   palette): an entry no opaque pixel uses becomes the key, or one is appended
//   (KeepPaletteWithKey).
// In every case transparent pixels get the key, and so do opaque pixels of a named color.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/status.h"

namespace picopak {

// The automatic key when no opaque pixel has it: 255,0,255.
inline constexpr std::uint32_t kAutomaticKeyColor = 0xFF00FF;

// What the user asked for as the transparent color.
struct KeyRequest {
  enum class Kind {
    kAutomatic,  // nothing named
    kColor,      // a color (-c)
    kLocation,   // the color of a pixel (-l)
  };
  Kind kind = Kind::kAutomatic;
  std::uint32_t color = 0;  // kColor: 0x00RRGGBB
  std::int32_t x = 0;       // kLocation: column, and row counted from the top
  std::int32_t y = 0;
};

// The key color of a picture or of a set of pictures.
struct KeyColor {
  std::uint32_t color = kAutomaticKeyColor;  // 0x00RRGGBB
  // The user named it (-c, or -l on an opaque pixel): opaque pixels of this color are
  // transparent too.
  bool named = false;
  // An automatic key that opaque pixels have as well, because they use every 24-bit color:
  // those pixels become transparent. Never set for named keys.
  bool inUse = false;
};

// The palette entry of the key in an 8-bit result.
struct KeyEntry {
  int index = -1;         // the key's palette index
  bool appended = false;  // the entry was added to the palette, holding the key color
  // No entry could be given to the key alone (every entry is used and the palette is full):
  // the entry nearest to the key color is the key, so the opaque pixels that use it become
  // transparent as well. A caller tells its user.
  bool shared = false;
};

// Whether the picture has a transparency mask with at least one transparent pixel. False for a
// view ValidateView refuses.
bool HasTransparentPixels(const ImageView& picture);

// The key color for one picture as `request` asks (see KeyColor). A location outside the
// picture is kInvalidArgument, as is a view ValidateView refuses; kOutOfMemory.
Status ChooseKeyColor(const ImageView& picture, const KeyRequest& request, KeyColor& key);

// The automatic key over a set of pictures (the common palette of several pictures), and
// whether any of them has transparent pixels. Keeps one bit per 24-bit color (2 MiB, made by
// the first Add).
class KeyColorFinder {
 public:
  KeyColorFinder();
  ~KeyColorFinder();
  KeyColorFinder(const KeyColorFinder&) = delete;
  KeyColorFinder& operator=(const KeyColorFinder&) = delete;

  // Notes the colors of the picture's opaque pixels (8-bit: their palette colors; indexes past
  // the palette read as black). Failures: kInvalidArgument (a view ValidateView refuses),
  // kOutOfMemory; the finder is then as before.
  Status Add(const ImageView& picture);
  // Whether a picture added so far has a transparent pixel.
  bool anyTransparent() const { return anyTransparent_; }
  // The automatic key over the opaque pixels of every picture added so far.
  KeyColor Key() const;

 private:
  struct Bits;
  std::unique_ptr<Bits> used_;
  bool anyTransparent_ = false;
};

// Gives every transparent pixel of a 24-bit image the key color (0x00RRGGBB), then releases
// the image's transparency mask. Nothing changes without a mask. kInvalidArgument for an image
// that is not 24-bit.
Status ApplyKeyColor(Image& image, std::uint32_t keyColor);

// QuantizeImage for a picture with transparency: the palette of at most 255 colors (235 after
// ten reserved entries with colorCount -1) is built from the opaque pixels, the key color is
// appended as the key entry, and transparent pixels (and opaque pixels of a named key color)
// map to it; no other pixel does. colorCount: 256 or -1 (2..256 are taken). `entry` is set on
// success. Failures as QuantizeImage.
Status QuantizeImageWithKey(const ImageView& source, int colorCount, const KeyColor& key,
                            std::unique_ptr<Image>& result, KeyEntry& entry);

// Gives the key an entry of a palette that is kept: `result` is the 8-bit image made from
// `source` (its copy, or its mapping onto a given palette), of the same size, with a palette of
// at most 256 entries. The key is an entry that no opaque pixel of `source` uses, apart from
// opaque pixels of a named key color: one holding the key color when there is one, else the
// lowest; failing that, a new entry holding the key color appended when the palette has fewer
// than 256 entries; failing that, the entry nearest to the key color (entry.shared). Then the
// transparent pixels and the opaque pixels of a named key color take the key's index, and the
// result's transparency mask is released. kInvalidArgument for images that do not match;
// kOutOfMemory (the result is then unchanged).
Status KeepPaletteWithKey(const ImageView& source, const KeyColor& key, Image& result,
                          KeyEntry& entry);

}  // namespace picopak
