/*
 * Builds the PNG fixtures: AllPngKinds lists each color type, depth, interlace and tRNS
 * combination, and MakePngPicture turns one kind into a file plus the PictureTruth a reader must
 * produce. Sample and alpha values are computed from pixel coordinates alone, packed into raw rows
 * as the file stores them, and handed unfiltered to libspng's encoder. Gray pictures are expected
 * back as indexes into an 8-bit gray palette, like indexed ones.
 */
#include "png_fixtures.h"

#include <spng.h>

#include <cmath>
#include <cstdlib>

namespace picopak::testing_support {

namespace {

int Channels(std::uint8_t colorType) {
  switch (colorType) {
    case kPngRgb:
      return 3;
    case kPngGrayAlpha:
      return 2;
    case kPngRgba:
      return 4;
    default:
      return 1;
  }
}

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r << 16 | g << 8 | b;
}

// Rounds a depth-bit value to 0..255: at depth 2, v = 1 gives 1 * 255 / 3 = 85.
std::uint8_t To8(std::uint32_t v, int depth) {
  const double max = std::ldexp(1.0, depth) - 1;
  return static_cast<std::uint8_t>(std::lround(v * 255.0 / max));
}

// Sample c of pixel (x, y) at `depth` bits; 0 and the maximum occur.
std::uint32_t SampleAt(int x, int y, int c, int depth) {
  const std::uint32_t max = (1u << depth) - 1;
  // Columns with (x + c) divisible by 5 take the maximum and rows with (y + c) divisible by 4 take
  // 0, so both extremes appear in each channel.
  if ((x + c) % 5 == 0) return max;
  if ((y + c) % 4 == 0) return 0;
  // A multiplicative mix of the coordinates, reduced modulo max + 1, so the value always fits
  // `depth` bits.
  return static_cast<std::uint32_t>((x * 2654435761ull + y * 40503ull + c * 9176ull) >> 5) %
         (max + 1);
}

// Alpha just below half, at half, and full, so that the threshold shows.
std::uint32_t AlphaAt(int x, int y, int depth) {
  // depth is at least 8 here, because only the alpha color types call this. At depth 8, half is
  // 128, so the pattern is 127, 128, 255.
  const std::uint32_t half = 1u << (depth - 1);
  const int k = (x + 2 * y) % 3;
  return k == 0 ? half - 1 : (k == 1 ? half : (1u << depth) - 1);
}

// Packs samples of `depth` bits big-endian, high bits first, as the file stores them.
void PutSample(std::vector<std::uint8_t>& row, std::size_t& bit, std::uint32_t v, int depth) {
  if (depth == 16) {
    row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
    row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
  } else {
    // ORs into the byte, so the row must start zeroed. At depth 2 with bit = 2, the shift is 8 - 2
    // - 2 = 4, which fills bits 5 and 4.
    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
  }
  bit += depth;
}

}  // namespace

std::vector<PngKind> AllPngKinds() {
  const struct {
    std::uint8_t type;
    std::vector<std::uint8_t> depths;
    const char* name;
  } types[] = {{kPngGray, {1, 2, 4, 8, 16}, "gray"},
               {kPngRgb, {8, 16}, "rgb"},
               {kPngIndexed, {1, 2, 4, 8}, "indexed"},
               {kPngGrayAlpha, {8, 16}, "gray_alpha"},
               {kPngRgba, {8, 16}, "rgba"}};
  std::vector<PngKind> kinds;
  for (const auto& t : types) {
    for (std::uint8_t depth : t.depths) {
      for (bool interlaced : {false, true}) {
        // tRNS is offered only for types without an alpha channel.
        const bool trnsAllowed = t.type != kPngGrayAlpha && t.type != kPngRgba;
        for (bool trns : {false, true}) {
          if (trns && !trnsAllowed) continue;
          std::string name = std::string(t.name) + std::to_string(depth);
          if (interlaced) name += "_interlaced";
          if (trns) name += "_trns";
          kinds.push_back({name, t.type, depth, interlaced, trns});
        }
      }
    }
  }
  return kinds;
}

PngPicture MakePngPicture(const PngKind& kind, int width, int height) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  const int depth = kind.bitDepth;
  const int channels = Channels(kind.colorType);
  const bool gray = kind.colorType == kPngGray || kind.colorType == kPngGrayAlpha;
  picture.indexed = gray || kind.colorType == kPngIndexed;
  const std::uint32_t max = (1u << depth) - 1;

  spng_plte plte{};
  spng_trns trns{};
  if (kind.colorType == kPngIndexed) {
    plte.n_entries = std::min<std::uint32_t>(max + 1, 200);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i] = {static_cast<std::uint8_t>(i * 97 + 13), static_cast<std::uint8_t>(i * 53),
                         static_cast<std::uint8_t>(255 - i), 255};
      picture.palette.push_back(
          Rgb(plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue));
    }
    // Alpha 127 is below 128, so entry 1 counts as transparent. Entries 0 and 2 stay opaque. At
    // depth 1 only two entries exist, so only alphas 255 and 127 are written.
    trns.n_type3_entries = std::min<std::uint32_t>(plte.n_entries, 3);
    const std::uint8_t alphas[3] = {255, 127, 128};  // entry 1 is transparent
    for (std::uint32_t i = 0; i < trns.n_type3_entries; ++i) trns.type3_alpha[i] = alphas[i];
  } else if (gray) {
    // 16-bit gray is expected as 256 levels. To8(v, 8) gives back v, so each index equals its gray
    // level.
    const std::uint32_t levels = depth == 16 ? 256 : max + 1;
    for (std::uint32_t v = 0; v < levels; ++v) {
      const std::uint32_t level = To8(v, depth == 16 ? 8 : depth);
      picture.palette.push_back(Rgb(level, level, level));
    }
  }
  // The transparent color of tRNS: the sample values of pixel (1, 0).
  trns.gray = static_cast<std::uint16_t>(SampleAt(1, 0, 0, depth));
  trns.red = static_cast<std::uint16_t>(SampleAt(1, 0, 0, depth));
  trns.green = static_cast<std::uint16_t>(SampleAt(1, 0, 1, depth));
  trns.blue = static_cast<std::uint16_t>(SampleAt(1, 0, 2, depth));

  // Rounds up to whole bytes: width 13 at gray depth 1 gives (13 + 7) / 8 = 2 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
  std::vector<std::uint8_t> raw(rowBytes * height, 0);
  bool anyTransparent = false;
  picture.transparent.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row(rowBytes, 0);
    std::size_t bit = 0;
    for (int x = 0; x < width; ++x) {
      bool transparent = false;
      std::uint32_t s[3] = {};
      const int colorChannels = kind.colorType == kPngRgb || kind.colorType == kPngRgba ? 3 : 1;
      for (int c = 0; c < colorChannels; ++c) {
        s[c] = SampleAt(x, y, c, depth);
        // Reduced before it is packed, so the file and the expected indexes agree: at depth 8, a
        // sample of 230 becomes 30.
        if (kind.colorType == kPngIndexed) s[c] %= plte.n_entries;
        PutSample(row, bit, s[c], depth);
      }
      if (channels == 2 || channels == 4) {
        const std::uint32_t a = AlphaAt(x, y, depth);
        PutSample(row, bit, a, depth);
        // Alpha below half counts as transparent: half - 1 is transparent, half is not.
        transparent = a < (1u << (depth - 1));
      } else if (kind.trns) {
        if (kind.colorType == kPngIndexed) {
          transparent = s[0] < trns.n_type3_entries && trns.type3_alpha[s[0]] < 128;
        } else if (kind.colorType == kPngGray) {
          transparent = s[0] == trns.gray;
        } else {
          transparent = s[0] == trns.red && s[1] == trns.green && s[2] == trns.blue;
        }
      }
      picture.transparent[static_cast<std::size_t>(y) * width + x] = transparent;
      anyTransparent |= transparent;
      if (picture.indexed) {
        // Below depth 16 a gray sample already fits a byte. 16-bit gray is scaled to 8 bits to
        // pick its level.
        const std::uint8_t index = kind.colorType == kPngIndexed || depth < 16
                                       ? static_cast<std::uint8_t>(s[0])
                                       : To8(s[0], 16);
        picture.indexes.push_back(index);
        picture.colors.push_back(picture.palette[index]);
      } else {
        picture.colors.push_back(Rgb(To8(s[0], depth), To8(s[1], depth), To8(s[2], depth)));
      }
    }
    std::copy(row.begin(), row.end(), raw.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
  }
  // An empty mask means no pixel is transparent, as PictureTruth expects.
  if (!anyTransparent) picture.transparent.clear();

  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = kind.bitDepth;
  ihdr.color_type = kind.colorType;
  ihdr.interlace_method = kind.interlaced ? 1 : 0;
  // Each step runs only if the ones before it succeeded, so `error` holds the first failure.
  int error = spng_set_ihdr(ctx, &ihdr);
  if (error == 0 && kind.colorType == kPngIndexed) error = spng_set_plte(ctx, &plte);
  if (error == 0 && kind.trns) error = spng_set_trns(ctx, &trns);
  if (error == 0) {
    // SPNG_FMT_RAW takes the rows in the file's own sample layout, so `raw` is encoded as packed.
    error = spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
  }
  if (error == 0) {
    std::size_t size = 0;
    // The encoded bytes are copied into `file`, and the buffer is then released with free.
    void* png = spng_get_png_buffer(ctx, &size, &error);
    if (png != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(png);
      picture.file.assign(bytes, bytes + size);
      std::free(png);
    }
  }
  // On any failure `error` holds the reason. `file` stays empty unless the bytes were already
  // copied.
  if (error != 0) picture.error = spng_strerror(error);
  spng_ctx_free(ctx);
  return picture;
}

}  // namespace picopak::testing_support
