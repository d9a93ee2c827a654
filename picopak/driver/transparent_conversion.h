// ConvertImage for pictures with transparent pixels (alpha below half, a transparent palette
// index): every row of its table in a transparent form, and the sprite's key. Transparent
// pixels come out transparent, and no opaque pixel does unless the user named its color.
//
// The key color: -c's color; -l's pixel when it is opaque, else the automatic key; with
// neither the automatic key (color/transparency.h). Then:
// - 24-bit results (-24, or a 24-bit picture without -8): transparent pixels take the key
//   color, which is the sprite's key;
// - quantized results (-8 on a 24-bit picture, -w, -q's common palette): the palette is built
//   from the opaque pixels with one entry fewer and the key entry appended; its index is the
//   sprite's key;
// - kept palettes (an 8-bit picture without -w, -u's palette): an entry no opaque pixel uses,
//   or one appended, is the key; when none can be had, the entry nearest to the key color is
//   shared with the opaque pixels that use it, and the run warns.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/color/color_quantizer.h"
#include "picopak/common/image.h"
#include "picopak/common/status.h"
#include "picopak/driver/options.h"

namespace picopak {

// The key of a converted picture and what the user must be told of it.
struct KeyChoice {
  std::uint32_t key = 0xFFFFFFFF;  // the sprite's key: palette index or 0x00RRGGBB
  // No palette entry could be given to the transparent pixels alone: opaque pixels of entry
  // `key` are transparent too.
  bool entryShared = false;
  // The picture's opaque pixels use every 24-bit color: those of the key color are
  // transparent too.
  bool colorInUse = false;
};

// Whether a picture takes the transparent forms: it has transparent pixels, or -c names the
// key of a common palette that has a key entry (so that the named color maps to that entry in
// every picture of the set).
bool TakesTransparentForm(const Options& options, const Image& read, const ColorQuantizer* common);

// Converts `read` as ConvertImage's row for the switches asks, in its transparent form, and
// chooses the key. `converted` gets the new picture; it stays empty when `read` itself is to
// be encoded (a 24-bit picture whose transparent pixels took the key color in place).
// Failures: kInvalidArgument for a -l location outside the picture, kOutOfMemory.
Status ConvertTransparentImage(const Options& options, Image& read, const ColorQuantizer* common,
                               std::unique_ptr<Image>& converted, KeyChoice& choice);

// The key color of a common palette's key entry: -c's color, else `automatic` (the set's
// automatic key).
std::uint32_t CommonKeyColor(const Options& options, std::uint32_t automatic);

}  // namespace picopak
