// The encoding run: pictures in, encoded sprite files (and palette files) out.
//
// The files of a run are read, converted and encoded by several workers at once (--jobs), while
// what the run prints and writes is that of one file after the other: each file's lines wait
// for its turn, and its outputs are renamed into place at that turn (transcript.h,
// in_order_batch.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/common/image.h"
#include "picopak/common/palette.h"
#include "picopak/driver/file_list.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/options.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

// Encodes every file of `files` (taking them off the list, last named first) into the output
// directory. Prints a line per file and the failures' messages. Returns true when every file
// was encoded and written, false when one failed or the run ended early.
[[nodiscard]] bool EncodingRun(FileList& files, const Options& options);

// Sets up the common palette of -q (built from every picture of `names`, read by --jobs
// workers and gathered in the order given) or -u (read from its palette file). With -q, when a
// picture has transparent pixels, the palette gets one key entry for the whole set. None
// without -q and -u, or when that failed (after the messages of the files involved). Sets
// `fileFailed` when a picture could not be read.
[[nodiscard]] std::unique_ptr<ColorQuantizer> AnalysisPass(const Options& options,
                                                           const std::vector<const char*>& names,
                                                           bool& fileFailed);

// Whether ConvertImage only copies a picture of `bitsPerPixel` (the colors stay as they are).
bool ConversionCopies(const Options& options, std::int32_t bitsPerPixel,
                      const ColorQuantizer* common);

// A new image with the colors the switches ask for: expanded to 24 bits, quantized or
// remapped through `common` to 8 bits, or copied. kOutOfMemory when memory runs out. For
// pictures without transparency (transparent_conversion.h has the other forms).
Status ConvertImage(const Options& options, const ImageView& read, const ColorQuantizer* common,
                    std::unique_ptr<Image>& converted);

// The transparent color of `converted`: a palette index for 8-bit images, 0x00RRGGBB for
// 24-bit ones, or NoColorKey without -c and -l. Empty when the -l location lies outside the
// image.
[[nodiscard]] std::optional<std::uint32_t> ChooseColorKey(const Options& options,
                                                          const Image& converted);

// Encodes `converted` into `sprite` with the encoder that `flags` select (-d, -s, else the fast
// one), on up to `threads` threads. A failure leaves the record without data; the status says
// why.
Status EncodeImage(std::uint32_t flags, const ImageView& converted, std::uint32_t key,
                   EncodedSprite& sprite, int threads = 1);

}  // namespace picopak
