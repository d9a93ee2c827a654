#include "picopak/imagefiles/bmp_bitfields.h"

#include <cstring>

#include "picopak/imagefiles/little_endian.h"
#include "picopak/imagefiles/transparency_mask.h"

namespace picopak {

namespace {

// One color channel: where its bits lie and how they scale to 8 bits.
class Channel {
 public:
  explicit Channel(std::uint32_t mask)
      : mask_(mask),
        shift_(__builtin_ctz(mask)),
        bits_(__builtin_popcount(mask)),
        max_((std::uint64_t{1} << bits_) - 1) {
    if (bits_ <= 8) {
      for (std::uint64_t v = 0; v <= max_; ++v) table_[v] = ScaleWide(v);
    }
  }

  std::uint8_t Scale(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return bits_ <= 8 ? table_[v] : ScaleWide(v);
  }

 private:
  // round(v * 255 / max); max is odd, so the quotient never ends in exactly one half.
  std::uint8_t ScaleWide(std::uint64_t v) const {
    return static_cast<std::uint8_t>((v * 510 + max_) / (2 * max_));
  }

  std::uint32_t mask_;
  int shift_;
  int bits_;
  std::uint64_t max_;
  std::uint8_t table_[256] = {};
};

// What the alpha values of the picture were like: any not 0, any below half the range.
struct AlphaSeen {
  std::uint32_t any = 0;
  std::uint32_t low = 0;
};

// The highest bit of the alpha mask: clear in exactly the alpha values below half the range.
std::uint32_t HalfBit(std::uint32_t alphaMask) {
  return alphaMask == 0 ? 0 : std::uint32_t{1} << (31 - __builtin_clz(alphaMask));
}

template <int kBytes>
std::uint32_t LoadPixel(const std::uint8_t* p) {
  if constexpr (kBytes == 2) {
    return LoadU16(p);
  } else {
    return LoadU32(p);
  }
}

template <int kBytes>
void ConvertRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                const Channel (&bgr)[3], const ChannelMasks& masks, AlphaSeen& alpha) {
  const std::uint32_t half = HalfBit(masks.alpha);
  std::uint32_t any = 0;
  std::uint32_t low = 0;
  for (std::int32_t x = 0; x < width; ++x, in += kBytes, out += 3) {
    const std::uint32_t pixel = LoadPixel<kBytes>(in);
    out[0] = bgr[0].Scale(pixel);
    out[1] = bgr[1].Scale(pixel);
    out[2] = bgr[2].Scale(pixel);
    any |= pixel & masks.alpha;
    low |= ~pixel & half;
  }
  alpha.any |= any;
  alpha.low |= low;
}

// Blue, green, red and alpha bytes in that order: the bytes are the channels.
void ConvertBgraRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                    AlphaSeen& alpha) {
  std::uint32_t any = 0;
  std::uint32_t low = 0;
  for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    any |= in[3];
    low |= ~in[3] & 0x80u;
  }
  alpha.any |= any;
  alpha.low |= low;
}

bool IsBgra(const ChannelMasks& masks, int bytesPerPixel) {
  return bytesPerPixel == 4 && masks.blue == 0xFF && masks.green == 0xFF00 &&
         masks.red == 0xFF0000 && (masks.alpha == 0 || masks.alpha == 0xFF000000);
}

// Marks the pixels whose alpha is below half its range.
template <int kBytes>
Status MarkTransparent(const std::uint8_t* pixels, std::size_t fileStride, const BmpLayout& layout,
                       Image& image) {
  TransparencyMask mask(image.width, image.height);
  const std::uint32_t half = HalfBit(layout.masks.alpha);
  for (std::uint32_t stored = 0; stored < layout.rows; ++stored) {
    const auto y = static_cast<std::int32_t>(layout.topDown ? stored : layout.rows - 1 - stored);
    const std::uint8_t* in = pixels + fileStride * stored;
    for (std::int32_t x = 0; x < image.width; ++x, in += kBytes) {
      if ((LoadPixel<kBytes>(in) & half) != 0) continue;
      std::uint8_t* row = mask.Row(y);
      if (row == nullptr) return Status(StatusCode::kOutOfMemory);
      row[x] = 1;
    }
  }
  image.transparent = mask.Release();
  return Status();
}

}  // namespace

Status ConvertBitFieldPixels(const std::uint8_t* pixels, std::size_t fileStride,
                             const BmpLayout& layout, Image& image) {
  const int bytesPerPixel = layout.bitsPerPixel / 8;
  const ChannelMasks& masks = layout.masks;
  const Channel bgr[3] = {Channel(masks.blue), Channel(masks.green), Channel(masks.red)};
  const bool bgra = IsBgra(masks, bytesPerPixel);
  const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(image.width);
  AlphaSeen alpha;
  for (std::uint32_t stored = 0; stored < layout.rows; ++stored) {
    const auto y = static_cast<std::int32_t>(layout.topDown ? stored : layout.rows - 1 - stored);
    const std::uint8_t* in = pixels + fileStride * stored;
    std::uint8_t* out = image.Row(y);
    if (bgra) {
      ConvertBgraRow(in, out, image.width, alpha);
    } else if (bytesPerPixel == 2) {
      ConvertRow<2>(in, out, image.width, bgr, masks, alpha);
    } else {
      ConvertRow<4>(in, out, image.width, bgr, masks, alpha);
    }
    std::memset(out + rowBytes, 0, static_cast<std::size_t>(image.stride) - rowBytes);
  }
  // A picture whose alpha is 0 everywhere is taken as one that does not use its alpha.
  if (masks.alpha == 0 || alpha.any == 0 || alpha.low == 0) return Status();
  return bytesPerPixel == 2 ? MarkTransparent<2>(pixels, fileStride, layout, image)
                            : MarkTransparent<4>(pixels, fileStride, layout, image);
}

}  // namespace picopak
