#include "picopak/imagefiles/bmp_bitfields.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "picopak/common/alloc.h"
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

// What the alpha values of a row were like: any not 0, any below half the range.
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

// The path chosen by UseBgraPath, as its number; -1 until one is chosen: the widest.
std::atomic<int> chosenPath{-1};

BgraPath WidestBgraPath() {
  static const BgraPath widest = BgraPathAvailable(BgraPath::kAvx2)    ? BgraPath::kAvx2
                                 : BgraPathAvailable(BgraPath::kSsse3) ? BgraPath::kSsse3
                                                                       : BgraPath::kScalar;
  return widest;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PICOPAK_BGRA_SHUFFLE 1

// The BGRA conversions below do as little as they can besides moving bytes: the fewer
// instructions a step takes, the more steps, and so the more memory reads, are in flight at
// once. They make the marks only where asked (`transparent`), and tell only whether they made
// any (`marked`); whether a row's alpha is all 0 is found apart, while it matters.

// Four pixels: their blue, green and red to `to` (16 bytes stored, the last 4 of them to be
// overwritten); returns each pixel's alpha top bit.
__attribute__((target("ssse3"))) inline __m128i ConvertFour(const std::uint8_t* from,
                                                            std::uint8_t* to) {
  const __m128i dropAlpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(pixels, dropAlpha));
  return _mm_srli_epi32(pixels, 31);
}

// The marks of 16 pixels from their alpha top bits: 1 where the bit is clear.
__attribute__((target("ssse3"))) inline __m128i MarksOf(__m128i top0, __m128i top1, __m128i top2,
                                                        __m128i top3) {
  const __m128i tops = _mm_packus_epi16(_mm_packs_epi32(top0, top1), _mm_packs_epi32(top2, top3));
  return _mm_xor_si128(tops, _mm_set1_epi8(1));
}

// Whether any byte of `marks` is not 0.
__attribute__((target("ssse3"))) inline bool AnyMarked(__m128i marks) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(marks, _mm_setzero_si128())) != 0xFFFF;
}

// Byte shuffles (SSSE3): 16 bytes of four pixels in, 12 bytes out, and with `transparent` one
// byte per pixel, 1 where alpha is below 128 (made 16 at a time). Each store of pixels writes 16
// bytes, so the steps stop while a pixel of the row is left to overwrite the 4 extra. Returns
// how many pixels were converted.
__attribute__((target("ssse3"))) std::int32_t ConvertBgraSsse3(const std::uint8_t* in,
                                                               std::uint8_t* out,
                                                               std::uint8_t* transparent,
                                                               std::int32_t width, bool& marked) {
  __m128i allMarks = _mm_setzero_si128();
  std::int32_t x = 0;
  for (; width - x > 16; x += 16, in += 64, out += 48) {
    const __m128i top0 = ConvertFour(in, out);
    const __m128i top1 = ConvertFour(in + 16, out + 12);
    const __m128i top2 = ConvertFour(in + 32, out + 24);
    const __m128i top3 = ConvertFour(in + 48, out + 36);
    if (transparent != nullptr) {
      const __m128i marks = MarksOf(top0, top1, top2, top3);
      allMarks = _mm_or_si128(allMarks, marks);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(transparent + x), marks);
    }
  }
  for (; width - x > 4; x += 4, in += 16, out += 12) {
    ConvertFour(in, out);
    for (int k = 0; transparent != nullptr && k < 4; ++k) {
      transparent[x + k] = in[4 * k + 3] < 128;
      marked |= transparent[x + k] != 0;
    }
  }
  marked |= AnyMarked(allMarks);
  return x;
}

// As ConvertBgraSsse3 with non-temporal stores, which write whole lines without first reading
// them: `out` must be 16-byte aligned. 16 pixels a step, their 48 bytes of colors as three
// aligned blocks; stops with fewer than 16 pixels left.
__attribute__((target("ssse3"))) std::int32_t ConvertBgraStreamed(const std::uint8_t* in,
                                                                  std::uint8_t* out,
                                                                  std::uint8_t* transparent,
                                                                  std::int32_t width,
                                                                  bool& marked) {
  const __m128i dropAlpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m128i allMarks = _mm_setzero_si128();
  auto stream = [](std::uint8_t* to, __m128i block) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), block);
  };
  std::int32_t x = 0;
  for (; width - x >= 16; x += 16, in += 64, out += 48) {
    __m128i pixels[4];
    __m128i colors[4];
    for (int k = 0; k < 4; ++k) {
      pixels[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
      colors[k] = _mm_shuffle_epi8(pixels[k], dropAlpha);  // 12 bytes, then 4 zero bytes
    }
    stream(out, _mm_or_si128(colors[0], _mm_slli_si128(colors[1], 12)));
    stream(out + 16, _mm_or_si128(_mm_srli_si128(colors[1], 4), _mm_slli_si128(colors[2], 8)));
    stream(out + 32, _mm_or_si128(_mm_srli_si128(colors[2], 8), _mm_slli_si128(colors[3], 4)));
    if (transparent != nullptr) {
      const __m128i marks = MarksOf(_mm_srli_epi32(pixels[0], 31), _mm_srli_epi32(pixels[1], 31),
                                    _mm_srli_epi32(pixels[2], 31), _mm_srli_epi32(pixels[3], 31));
      allMarks = _mm_or_si128(allMarks, marks);
      // The marks' rows start anywhere: one aligned block where they can, else two 8-byte
      // stores, which need no alignment.
      if ((reinterpret_cast<std::uintptr_t>(transparent + x) & 15) == 0) {
        stream(transparent + x, marks);
      } else {
        _mm_stream_si64(reinterpret_cast<long long*>(transparent + x), _mm_cvtsi128_si64(marks));
        _mm_stream_si64(reinterpret_cast<long long*>(transparent + x + 8),
                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(marks, marks)));
      }
    }
  }
  marked |= AnyMarked(allMarks);
  return x;
}

// Eight pixels: their blue, green and red to `to` (32 bytes stored, the last 8 of them to be
// overwritten); returns each pixel's alpha top bit.
__attribute__((target("avx2"))) inline __m256i ConvertEight(const std::uint8_t* from,
                                                            std::uint8_t* to) {
  // The shuffle works within each half: 12 bytes of colors at the start of each, then the
  // halves' 3 + 3 words of colors moved together.
  const __m256i dropAlpha =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                       9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i colors = _mm256_shuffle_epi8(pixels, dropAlpha);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_permutevar8x32_epi32(colors, together));
  return _mm256_srli_epi32(pixels, 31);
}

// As ConvertBgraSsse3 with 32 bytes at a time (AVX2): 32 pixels a step, whose last store writes
// 8 bytes past them, so the steps stop while 3 pixels of the row are left to overwrite them.
__attribute__((target("avx2"))) std::int32_t ConvertBgraAvx2(const std::uint8_t* in,
                                                             std::uint8_t* out,
                                                             std::uint8_t* transparent,
                                                             std::int32_t width, bool& marked) {
  const __m256i ones = _mm256_set1_epi8(1);
  // The packs below work within each half: this puts their groups of four pixels in order.
  const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i allMarks = _mm256_setzero_si256();
  std::int32_t x = 0;
  for (; width - x >= 35; x += 32, in += 128, out += 96) {
    const __m256i top0 = ConvertEight(in, out);
    const __m256i top1 = ConvertEight(in + 32, out + 24);
    const __m256i top2 = ConvertEight(in + 64, out + 48);
    const __m256i top3 = ConvertEight(in + 96, out + 72);
    if (transparent != nullptr) {
      const __m256i tops = _mm256_permutevar8x32_epi32(
          _mm256_packus_epi16(_mm256_packs_epi32(top0, top1), _mm256_packs_epi32(top2, top3)),
          inOrder);
      const __m256i marks = _mm256_xor_si256(tops, ones);
      allMarks = _mm256_or_si256(allMarks, marks);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(transparent + x), marks);
    }
  }
  marked |= !_mm256_testz_si256(allMarks, allMarks);
  return x;
}
#endif

// Pixels from..to-1 of a row of blue, green, red and alpha bytes, one at a time.
void ConvertBgraPixels(const std::uint8_t* in, std::uint8_t* out, std::uint8_t* transparent,
                       std::int32_t from, std::int32_t to, bool& marked) {
  for (std::int32_t x = from; x < to; ++x) {
    const std::uint8_t* pixel = in + 4 * static_cast<std::ptrdiff_t>(x);
    std::uint8_t* color = out + 3 * static_cast<std::ptrdiff_t>(x);
    color[0] = pixel[0];
    color[1] = pixel[1];
    color[2] = pixel[2];
    if (transparent != nullptr) {
      transparent[x] = pixel[3] < 128;
      marked |= pixel[3] < 128;
    }
  }
}

// Blue, green, red and alpha bytes in that order: the bytes are the channels. With
// `transparent`, also one byte per pixel, 1 where alpha is below 128; returns whether any pixel
// was marked. The vector paths take what they can of the row, the narrower ones and then single
// pixels the rest. With `streamed` the vector stores are non-temporal, from the first pixel
// whose colors start a 16-byte block.
bool ConvertBgraRow(const std::uint8_t* in, std::uint8_t* out, std::uint8_t* transparent,
                    std::int32_t width, bool streamed) {
  bool marked = false;
  std::int32_t x = 0;
#if defined(PICOPAK_BGRA_SHUFFLE)
  const BgraPath path = CurrentBgraPath();
  // Runs `convert` from pixel x on, which converts some of the pixels it is given.
  auto vector = [&](auto convert) {
    x += convert(in + 4 * static_cast<std::ptrdiff_t>(x), out + 3 * static_cast<std::ptrdiff_t>(x),
                 transparent == nullptr ? nullptr : transparent + x, width - x, marked);
  };
  if (streamed && path != BgraPath::kScalar) {
    // 3 is odd, so one of any 16 pixels in a row starts a block.
    while (x < width && (reinterpret_cast<std::uintptr_t>(out + 3 * x) & 15) != 0) ++x;
    ConvertBgraPixels(in, out, transparent, 0, x, marked);
    vector(ConvertBgraStreamed);
  }
  if (path == BgraPath::kAvx2) vector(ConvertBgraAvx2);
  if (path != BgraPath::kScalar) vector(ConvertBgraSsse3);
#else
  (void)streamed;
#endif
  ConvertBgraPixels(in, out, transparent, x, width, marked);
  return marked;
}

// Whether any of the `width` pixels at `in`, blue, green, red and alpha bytes, has alpha not 0.
bool AnyBgraAlpha(const std::uint8_t* in, std::int32_t width) {
  std::uint32_t any = 0;
  for (std::int32_t x = 0; x < width; ++x) any |= LoadU32(in + 4 * static_cast<std::ptrdiff_t>(x));
  return (any >> 24) != 0;
}

bool IsBgra(const ChannelMasks& masks, int bytesPerPixel) {
  return bytesPerPixel == 4 && masks.blue == 0xFF && masks.green == 0xFF00 &&
         masks.red == 0xFF0000 && (masks.alpha == 0 || masks.alpha == 0xFF000000);
}

// Marks, row by row as they are converted, the pixels whose alpha is below half its range.
// Alpha counts only once a pixel with alpha other than 0 turns up: rows before it (all of whose
// alpha is 0) are held back, and marked whole when it does.
template <int kBytes>
class AlphaMarker {
 public:
  AlphaMarker(const BmpLayout& layout, Image& image)
      : layout_(layout),
        width_(image.width),
        half_(HalfBit(layout.masks.alpha)),
        mask_(image.width, image.height) {}

  // Where the marks of stored row `stored` can be made while it is converted: straight into
  // the mask once it exists and alpha counts, else into `scratch`. None when memory runs out.
  std::uint8_t* MarksFor(std::uint32_t stored, std::uint8_t* scratch) {
    return used_ && mask_.Allocated() ? mask_.RowToFill(ImageRow(stored)) : scratch;
  }

  // Marks stored row `stored` at `in`, whose alpha values were as `seen` says; `marks`, when
  // given, are the row's marks already made (in place when they came from MarksFor's row).
  [[nodiscard]] bool MarkRow(std::uint32_t stored, const std::uint8_t* in, const AlphaSeen& seen,
                             const std::uint8_t* marks) {
    if (!used_) {
      if (seen.any == 0) {
        ++heldRows_;
        return true;
      }
      used_ = true;
      for (std::uint32_t held = 0; held < heldRows_; ++held) {
        std::uint8_t* row = mask_.RowToFill(ImageRow(held));
        if (row == nullptr) return false;
        std::memset(row, 1, static_cast<std::size_t>(width_));
      }
    }
    if (seen.low == 0) return true;
    std::uint8_t* row = mask_.RowToFill(ImageRow(stored));
    if (row == nullptr) return false;
    if (marks != nullptr) {
      if (marks != row) std::memcpy(row, marks, static_cast<std::size_t>(width_));
      return true;
    }
    for (std::int32_t x = 0; x < width_; ++x, in += kBytes) {
      row[x] = (LoadPixel<kBytes>(in) & half_) == 0;
    }
    return true;
  }

  std::unique_ptr<std::uint8_t[]> Release() { return mask_.Release(); }

  // Whether alpha counts yet: whether a pixel with alpha other than 0 has turned up.
  bool Used() const { return used_; }

 private:
  std::int32_t ImageRow(std::uint32_t stored) const {
    return static_cast<std::int32_t>(layout_.topDown ? stored : layout_.rows - 1 - stored);
  }

  const BmpLayout& layout_;
  std::int32_t width_;
  std::uint32_t half_;
  TransparencyMask mask_;
  bool used_ = false;
  std::uint32_t heldRows_ = 0;
};

template <int kBytes, class Rows>
Status ConvertRows(Rows& rows, const BmpLayout& layout, Image& image) {
  const ChannelMasks& masks = layout.masks;
  const Channel bgr[3] = {Channel(masks.blue), Channel(masks.green), Channel(masks.red)};
  const bool bgra = IsBgra(masks, kBytes);
  const bool streamed =
      bgra && static_cast<std::uint64_t>(image.stride) * image.height >= kStreamedBytes;
  const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(image.width);
  AlphaMarker<kBytes> marker(layout, image);
  // The BGRA rows make their marks while they are converted, into a row of scratch.
  std::unique_ptr<std::uint8_t[]> marks;
  if (bgra && masks.alpha != 0) {
    marks = AllocArray<std::uint8_t>(static_cast<std::size_t>(image.width));
    if (!marks) return Status(StatusCode::kOutOfMemory);
  }
  for (std::uint32_t stored = 0; stored < layout.rows; ++stored) {
    const auto y = static_cast<std::int32_t>(layout.topDown ? stored : layout.rows - 1 - stored);
    const std::uint8_t* in = rows.Row(stored);
    if (in == nullptr) return rows.Failure();
    std::uint8_t* out = image.Row(y);
    AlphaSeen seen;
    std::uint8_t* rowMarks = marks ? marker.MarksFor(stored, marks.get()) : nullptr;
    if (marks && rowMarks == nullptr) return Status(StatusCode::kOutOfMemory);
    if (bgra) {
      seen.low = ConvertBgraRow(in, out, rowMarks, image.width, streamed) ? 1 : 0;
      // Whether the row's alpha is all 0 matters only until some alpha is not.
      if (masks.alpha != 0 && !marker.Used()) seen.any = AnyBgraAlpha(in, image.width) ? 1 : 0;
    } else {
      ConvertRow<kBytes>(in, out, image.width, bgr, masks, seen);
    }
    std::memset(out + rowBytes, 0, static_cast<std::size_t>(image.stride) - rowBytes);
    if (masks.alpha != 0 && !marker.MarkRow(stored, in, seen, rowMarks)) {
      return Status(StatusCode::kOutOfMemory);
    }
  }
#if defined(PICOPAK_BGRA_SHUFFLE)
  if (streamed) _mm_sfence();  // orders the streamed stores as ordinary ones: before what follows
#endif
  image.transparent = marker.Release();
  return Status();
}

}  // namespace

bool BgraPathAvailable(BgraPath path) {
  switch (path) {
    case BgraPath::kScalar:
      return true;
#if defined(PICOPAK_BGRA_SHUFFLE)
    case BgraPath::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case BgraPath::kAvx2:
      return __builtin_cpu_supports("avx2");
#else
    case BgraPath::kSsse3:
    case BgraPath::kAvx2:
      return false;
#endif
  }
  return false;
}

BgraPath CurrentBgraPath() {
  const int chosen = chosenPath.load(std::memory_order_relaxed);
  return chosen < 0 ? WidestBgraPath() : static_cast<BgraPath>(chosen);
}

BgraPath UseBgraPath(BgraPath path) {
  if (!BgraPathAvailable(path)) path = WidestBgraPath();
  chosenPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

Status ConvertBitFieldPixels(const std::uint8_t* pixels, std::size_t fileStride,
                             const BmpLayout& layout, Image& image) {
  MemoryRows rows{pixels, fileStride};
  return layout.bitsPerPixel == 16 ? ConvertRows<2>(rows, layout, image)
                                   : ConvertRows<4>(rows, layout, image);
}

Status ConvertBitFieldPixels(FileRows& rows, const BmpLayout& layout, Image& image) {
  return layout.bitsPerPixel == 16 ? ConvertRows<2>(rows, layout, image)
                                   : ConvertRows<4>(rows, layout, image);
}

}  // namespace picopak
