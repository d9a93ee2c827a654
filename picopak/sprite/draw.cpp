// Drawing and decoding of loaded sprites, and their preparation for a target format.
//
// A loaded sprite is a list of spans (row, first column, length) over its packed opaque pixels
// (drawable_sprite.h), checked when it was loaded, so the loops here read counts without
// checking them. One span walker serves every pair of formats: a small "writer" type says how
// stored pixels become target pixels (copied, widened to 32 bits, looked up in a palette).
// When the clip cuts the sprite on the left or right, each span is trimmed to the visible
// columns; rows above and below are never visited. Where the pixels are copied as they are,
// processors with byte-masked vector stores take a copy with few branches on the span's length.
#include "picopak/sprite/draw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "picopak/common/alloc.h"
#include "picopak/sprite/short_copy.h"

// x86-64 processors with byte-masked vector loads and stores (AVX-512BW) copy spans of pixels
// already in the target's format with them, and those with byte permutes (AVX-512 VBMI) convert
// pixels 16 at a time (both chosen at run time); the portable build never does.
#if defined(__x86_64__) && !defined(PICOPAK_SCALAR_CODEC) && \
    (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PICOPAK_DRAW_MASKED 1
#define PICOPAK_MASKED_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,bmi2")))
#define PICOPAK_CONVERT_TARGET \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,bmi2")))
#endif

namespace picopak {

namespace {

constexpr std::uint32_t kOpaqueAlpha = 0xFF000000u;

// Success. Returning a copy of a constant lets the compiler write the status with a few vector
// stores instead of a string instruction, whose start-up cost shows when many small sprites
// are drawn.
const Status kSuccess;

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// Writes the blue, green and red bytes of 0x..RRGGBB.
inline void Store24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// memcpy of `n` bytes, kChunk <= n <= 2 * kChunk: the first and the last kChunk bytes.
template <std::size_t kChunk>
inline void CopyTwoChunks(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  std::memcpy(d, s, kChunk);
  std::memcpy(d + n - kChunk, s + n - kChunk, kChunk);
}

// memcpy of `n` bytes (n >= 1). Spans are mostly short, so up to 128 bytes are moved by
// overlapping fixed-size copies inline instead of a call.
inline void CopyBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n < 2) {
    d[0] = s[0];
  } else if (n < 4) {
    CopyTwoChunks<2>(d, s, n);
  } else if (n <= 32) {
    CopyAtLeast4(d, s, n);
  } else if (n <= 64) {
    CopyTwoChunks<32>(d, s, n);
  } else if (n <= 128) {
    CopyTwoChunks<64>(d, s, n);
  } else {
    std::memcpy(d, s, n);
  }
}

constexpr std::uint8_t kTransparentBlack[4] = {0, 0, 0, 0};

// A pixel value repeated over 48 bytes (16 pixels of 3 bytes, 48 of 1, 12 of 4), from which
// transparent stretches are written when decoding.
struct KeyPattern {
  std::uint8_t bytes[48];
  bool uniform = true;  // every byte the same: memset can write it

  KeyPattern(const std::uint8_t* pixel, int pixelBytes) {
    for (int i = 0; i < 48; i += pixelBytes) std::memcpy(bytes + i, pixel, pixelBytes);
    for (int i = 1; i < pixelBytes; ++i) uniform = uniform && pixel[i] == pixel[0];
  }
  // `n` bytes of the pattern from `d` on (n a whole number of pixels).
  void Fill(std::uint8_t* d, std::size_t n) const {
    if (n > sizeof bytes && uniform) {
      std::memset(d, bytes[0], n);
      return;
    }
    for (; n > sizeof bytes; n -= sizeof bytes, d += sizeof bytes) {
      std::memcpy(d, bytes, sizeof bytes);
    }
    if (n > 0) CopyBytes(d, bytes, n);
  }
};

// Writers: kSrc and kDst bytes per pixel; Copy writes `n` stored pixels as target pixels.

// Pixels already in the target's format.
template <int kBytes>
struct CopySame {
  static constexpr int kSrc = kBytes, kDst = kBytes;
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) const {
    CopyBytes(d, s, n * kBytes);
  }
};

// 24-bit pixels onto 32-bit targets. A pixel is read as 4 bytes: the stored pixels are
// followed by one spare byte.
struct Widen24To32 {
  static constexpr int kSrc = 3, kDst = 4;
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) Store32(d + 4 * i, Load32(s + 3 * i) | kOpaqueAlpha);
  }
};

// 8-bit pixels through a palette onto 24-bit targets.
struct Lookup8To24 {
  static constexpr int kSrc = 1, kDst = 3;
  const std::uint32_t* palette = nullptr;
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) Store24(d + 3 * i, palette[s[i]]);
  }
};

// 8-bit pixels through a palette onto 32-bit targets.
struct Lookup8To32 {
  static constexpr int kSrc = 1, kDst = 4;
  const std::uint32_t* palette = nullptr;
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) Store32(d + 4 * i, palette[s[i]] | kOpaqueAlpha);
  }
};

// The visible part of a sprite: rows firstRow to endRow - 1 and columns from to to - 1 of the
// sprite, whose pixel (from, firstRow) goes to `out`.
struct Visible {
  std::int32_t firstRow = 0;
  std::int32_t endRow = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint8_t* out = nullptr;
};

// Fills the visible rows with the key (decoding), `pixelBytes` bytes per target pixel.
void FillRows(const Visible& v, std::ptrdiff_t stride, int pixelBytes, const KeyPattern& key) {
  std::uint8_t* out = v.out;
  for (std::int32_t y = v.firstRow; y < v.endRow; ++y, out += stride) {
    key.Fill(out, static_cast<std::size_t>(v.to) * static_cast<std::size_t>(pixelBytes));
  }
}

// The visible rows' spans, whole, in one loop: each span's target follows from its row and
// column, so the loop does not stop at the end of every row. `s`: the first span's pixels.
// When decoding (`key` given), the rows are first filled with the key, which is cheaper than
// filling the many short gaps between spans.
template <class W>
void WholeRows(const DrawableSprite& sprite, const std::uint8_t* s, const Visible& v,
               std::ptrdiff_t stride, const W& w, const KeyPattern* key) {
  if (key != nullptr) FillRows(v, stride, W::kDst, *key);
  const SpriteSpan* span = sprite.RowSpans(v.firstRow);
  const SpriteSpan* const end = sprite.RowSpans(v.endRow);
  const auto firstRow = static_cast<std::uint32_t>(v.firstRow);
  for (; span != end; ++span) {
    std::uint8_t* d = v.out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
                      static_cast<std::ptrdiff_t>(span->x) * W::kDst;
    w.Copy(d, s, span->count);
    s += static_cast<std::size_t>(span->count) * W::kSrc;
  }
}

// The opaque pixels of columns `from` to `to` - 1 of the visible rows, written from the
// target of column `from`; each span is cut to those columns.
template <class W>
void PartRows(const DrawableSprite& sprite, const std::uint8_t* s, const Visible& v,
              std::ptrdiff_t stride, const W& w) {
  const SpriteSpan* span = sprite.RowSpans(v.firstRow);
  const SpriteSpan* const end = sprite.RowSpans(v.endRow);
  const auto firstRow = static_cast<std::uint32_t>(v.firstRow);
  for (; span != end; ++span) {
    const std::uint32_t start = std::max(span->x, v.from);
    const std::uint32_t stop = std::min(span->x + span->count, v.to);
    if (start < stop) {
      w.Copy(v.out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
                 static_cast<std::ptrdiff_t>(start - v.from) * W::kDst,
             s + static_cast<std::size_t>(start - span->x) * W::kSrc, stop - start);
    }
    s += static_cast<std::size_t>(span->count) * W::kSrc;
  }
}

#if defined(PICOPAK_DRAW_MASKED)
bool MaskedCopiesAvailable() {
  static const bool available =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("bmi2");
  return available;
}

// memcpy of `n` bytes (n >= 1). Spans are mostly short and of every length, so few lengths take
// a path of their own: under 32 bytes one byte-masked copy (masked-off bytes are neither read
// nor written, nor can they fault), up to 128 bytes four overlapping 32-byte copies, longer ones
// a loop of 64-byte copies whose last one overlaps the one before (half the stores of 32-byte
// pieces, which shows on long spans).
PICOPAK_MASKED_TARGET inline void CopyMasked(std::uint8_t* d, const std::uint8_t* s,
                                             std::size_t n) {
  if (n < 32) {
    const auto m = static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<unsigned>(n)));
    _mm256_mask_storeu_epi8(d, m, _mm256_maskz_loadu_epi8(m, s));
  } else if (n <= 128) {
    // Places whose 32 bytes cover the n bytes for every n from 32 to 128, chosen without a
    // branch (for n < 64 the middle two repeat the others).
    const std::size_t second = n < 64 ? n - 32 : 32;
    const std::size_t third = n < 64 ? 0 : n - 64;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + second));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + third));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + second), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + third), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), e);
  } else {
    for (std::size_t i = 0; i < n - 64; i += 64) {
      _mm512_storeu_si512(d + i, _mm512_loadu_si512(s + i));
    }
    _mm512_storeu_si512(d + n - 64, _mm512_loadu_si512(s + n - 64));
  }
}

// The spans from `span` to `end`, whole, from row `firstRow` on.
template <class Span>
PICOPAK_MASKED_TARGET inline void CopyWholeSpans(const Span* span, const Span* end,
                                                 const std::uint8_t* s, std::uint8_t* out,
                                                 std::uint32_t firstRow, std::ptrdiff_t stride,
                                                 std::uint32_t bytes) {
  for (; span != end; ++span) {
    const std::size_t n = static_cast<std::size_t>(span->count) * bytes;
    CopyMasked(out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
                   static_cast<std::ptrdiff_t>(span->x) * bytes,
               s, n);
    s += n;
  }
}

// CopyWholeSpans for 4-byte pixels of spans of at most 16 pixels (64 bytes): under 32
// bytes one byte-masked copy, else two overlapping 32-byte copies, half the stores of
// CopyMasked's copies of up to 128 bytes.
PICOPAK_MASKED_TARGET inline void CopyShortSpans32(const CompactSpan* span, const CompactSpan* end,
                                                   const std::uint8_t* s, std::uint8_t* out,
                                                   std::uint32_t firstRow, std::ptrdiff_t stride) {
  for (; span != end; ++span) {
    const std::size_t n = static_cast<std::size_t>(span->count) * 4;
    std::uint8_t* d = out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
                      static_cast<std::ptrdiff_t>(span->x) * 4;
    if (n < 32) {
      const auto m = static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<unsigned>(n)));
      _mm256_mask_storeu_epi8(d, m, _mm256_maskz_loadu_epi8(m, s));
    } else {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), e);
    }
    s += n;
  }
}

// The copies of WholeRows and PartRows for pixels of `bytes` bytes copied as they are.
PICOPAK_MASKED_TARGET void CopySpansMasked(const DrawableSprite& sprite, const std::uint8_t* s,
                                           const Visible& v, std::ptrdiff_t stride,
                                           std::uint32_t bytes) {
  const SpriteSpan* span = sprite.RowSpans(v.firstRow);
  const SpriteSpan* const end = sprite.RowSpans(v.endRow);
  const auto firstRow = static_cast<std::uint32_t>(v.firstRow);
  if (v.from == 0 && v.to == static_cast<std::uint32_t>(sprite.width())) {
    if (bytes == 4 && sprite.hasCompactSpans() && sprite.hasOnlyShortSpans()) {
      CopyShortSpans32(sprite.RowCompactSpans(v.firstRow), sprite.RowCompactSpans(v.endRow), s,
                       v.out, firstRow, stride);
    } else if (sprite.hasCompactSpans()) {
      CopyWholeSpans(sprite.RowCompactSpans(v.firstRow), sprite.RowCompactSpans(v.endRow), s, v.out,
                     firstRow, stride, bytes);
    } else {
      CopyWholeSpans(span, end, s, v.out, firstRow, stride, bytes);
    }
    return;
  }
  for (; span != end; ++span) {
    const std::uint32_t start = std::max(span->x, v.from);
    const std::uint32_t stop = std::min(span->x + span->count, v.to);
    if (start < stop) {
      CopyMasked(v.out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
                     static_cast<std::ptrdiff_t>(start - v.from) * bytes,
                 s + static_cast<std::size_t>(start - span->x) * bytes,
                 static_cast<std::size_t>(stop - start) * bytes);
    }
    s += static_cast<std::size_t>(span->count) * bytes;
  }
}
#endif

#if defined(PICOPAK_DRAW_MASKED)
bool VectorConversionsAvailable() {
  static const bool available = MaskedCopiesAvailable() && __builtin_cpu_supports("avx512vbmi");
  return available;
}

// Conversions of 16 pixels at a time: the stored pixels of the first `count` (1 to 16) are
// read and the target pixels written, the others neither read nor written.
enum class Conversion { kWiden24To32, kLookup8To24, kLookup8To32 };

template <Conversion kConversion>
PICOPAK_CONVERT_TARGET inline void Convert16(std::uint8_t* d, const std::uint8_t* s,
                                             std::uint32_t count, const std::uint32_t* palette) {
  const auto pixels = static_cast<__mmask16>(_bzhi_u32(0xFFFF, count));
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(kOpaqueAlpha));
  if constexpr (kConversion == Conversion::kWiden24To32) {
    // Byte 4p + c of the result is byte 3p + c of the stored pixels (c < 3; byte 4p + 3 is set
    // to 255 after).
    alignas(64) static constexpr std::uint8_t kSpread[64] = {
        0,  1,  2,  0,  3,  4,  5,  0,  6,  7,  8,  0,  9,  10, 11, 0,  12, 13, 14, 0,  15, 16,
        17, 0,  18, 19, 20, 0,  21, 22, 23, 0,  24, 25, 26, 0,  27, 28, 29, 0,  30, 31, 32, 0,
        33, 34, 35, 0,  36, 37, 38, 0,  39, 40, 41, 0,  42, 43, 44, 0,  45, 46, 47, 0};
    const __mmask64 in = _bzhi_u64(~std::uint64_t{0}, 3 * count);
    const __m512i stored = _mm512_maskz_loadu_epi8(in, s);
    const __m512i spread = _mm512_maskz_permutexvar_epi8(
        ~__mmask64{0}, _mm512_load_si512(reinterpret_cast<const void*>(kSpread)), stored);
    _mm512_mask_storeu_epi32(d, pixels, _mm512_or_si512(spread, alpha));
  } else {
    const __m512i indexes = _mm512_maskz_cvtepu8_epi32(pixels, _mm_maskz_loadu_epi8(pixels, s));
    const __m512i colors =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), pixels, indexes, palette, 4);
    if constexpr (kConversion == Conversion::kLookup8To32) {
      _mm512_mask_storeu_epi32(d, pixels, _mm512_or_si512(colors, alpha));
    } else {
      // Byte 3p + c of the result is byte 4p + c of the colors: blue, green, red.
      alignas(64) static constexpr std::uint8_t kPack[64] = {
          0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
          29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
          58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
      const __m512i packed = _mm512_maskz_permutexvar_epi8(
          ~__mmask64{0}, _mm512_load_si512(reinterpret_cast<const void*>(kPack)), colors);
      _mm512_mask_storeu_epi8(d, _bzhi_u64(~std::uint64_t{0}, 3 * count), packed);
    }
  }
}

// `n` stored pixels converted, 16 at a time.
template <Conversion kConversion>
PICOPAK_CONVERT_TARGET inline void ConvertPixels(std::uint8_t* d, const std::uint8_t* s,
                                                 std::uint32_t n, const std::uint32_t* palette) {
  constexpr int kSrc = kConversion == Conversion::kWiden24To32 ? 3 : 1;
  constexpr int kDst = kConversion == Conversion::kLookup8To24 ? 3 : 4;
  for (; n > 16; n -= 16, d += 16 * kDst, s += 16 * kSrc) {
    Convert16<kConversion>(d, s, 16, palette);
  }
  Convert16<kConversion>(d, s, n, palette);
}

// WholeRows and PartRows (without the key) for the conversions.
template <Conversion kConversion>
PICOPAK_CONVERT_TARGET void ConvertSpans(const DrawableSprite& sprite, const std::uint8_t* s,
                                         const Visible& v, std::ptrdiff_t stride,
                                         const std::uint32_t* palette) {
  constexpr int kSrc = kConversion == Conversion::kWiden24To32 ? 3 : 1;
  constexpr int kDst = kConversion == Conversion::kLookup8To24 ? 3 : 4;
  const SpriteSpan* span = sprite.RowSpans(v.firstRow);
  const SpriteSpan* const end = sprite.RowSpans(v.endRow);
  const auto firstRow = static_cast<std::uint32_t>(v.firstRow);
  for (; span != end; ++span) {
    const std::uint32_t start = std::max(span->x, v.from);
    const std::uint32_t stop = std::min(span->x + span->count, v.to);
    if (start < stop) {
      ConvertPixels<kConversion>(
          v.out + static_cast<std::ptrdiff_t>(span->row - firstRow) * stride +
              static_cast<std::ptrdiff_t>(start - v.from) * kDst,
          s + static_cast<std::size_t>(start - span->x) * kSrc, stop - start, palette);
    }
    s += static_cast<std::size_t>(span->count) * kSrc;
  }
}

template <class W>
constexpr bool kVectorConversion = std::is_same_v<W, Widen24To32> ||
                                   std::is_same_v<W, Lookup8To24> || std::is_same_v<W, Lookup8To32>;

template <class W>
void ConvertSpansOf(const DrawableSprite& sprite, const std::uint8_t* s, const Visible& v,
                    std::ptrdiff_t stride, const W& w) {
  if constexpr (std::is_same_v<W, Widen24To32>) {
    ConvertSpans<Conversion::kWiden24To32>(sprite, s, v, stride, nullptr);
  } else if constexpr (std::is_same_v<W, Lookup8To24>) {
    ConvertSpans<Conversion::kLookup8To24>(sprite, s, v, stride, w.palette);
  } else {
    ConvertSpans<Conversion::kLookup8To32>(sprite, s, v, stride, w.palette);
  }
}
#endif

template <class W>
void WalkRows(const DrawableSprite& sprite, bool prepared, const Visible& v, std::ptrdiff_t stride,
              const W& w, const KeyPattern* key) {
  if (v.from >= v.to) return;  // rows without pixels
  const std::uint8_t* s =
      prepared ? sprite.RowPreparedPixels(v.firstRow) : sprite.RowPixels(v.firstRow);
#if defined(PICOPAK_DRAW_MASKED)
  if constexpr (std::is_same_v<W, CopySame<W::kDst>>) {
    if (MaskedCopiesAvailable()) {
      if (key != nullptr) FillRows(v, stride, W::kDst, *key);  // the whole sprite
      CopySpansMasked(sprite, s, v, stride, W::kDst);
      return;
    }
  } else if constexpr (kVectorConversion<W>) {
    if (VectorConversionsAvailable()) {
      if (key != nullptr) FillRows(v, stride, W::kDst, *key);  // the whole sprite
      ConvertSpansOf(sprite, s, v, stride, w);
      return;
    }
  }
#endif
  if (v.from == 0 && v.to == static_cast<std::uint32_t>(sprite.width())) {
    WholeRows(sprite, s, v, stride, w, key);
  } else {
    PartRows(sprite, s, v, stride, w);
  }
}

// The checks of the arguments name what is wrong, or give null when nothing is: a status is
// made only on failure, so that drawing many small sprites pays little for them.

const char* SurfaceProblem(const Surface& target) {
  if (target.format != PixelFormat::kIndexed8 && target.format != PixelFormat::kBgr24 &&
      target.format != PixelFormat::kBgra32) {
    return "an unknown pixel format";
  }
  if (target.width < 0 || target.height < 0) return "a target of negative size";
  if (target.width == 0 || target.height == 0) return nullptr;
  if (target.pixels == nullptr) return "no target pixels";
  const std::int64_t rowBytes = std::int64_t{target.width} * BytesPerPixel(target.format);
  if (target.stride < rowBytes) return "a target stride shorter than a row";
  // The last row's end must be addressable: stride * (height - 1) + row bytes.
  std::ptrdiff_t lastRow = 0, end = 0;
  if (__builtin_mul_overflow(target.stride, static_cast<std::ptrdiff_t>(target.height - 1),
                             &lastRow) ||
      __builtin_add_overflow(lastRow, static_cast<std::ptrdiff_t>(rowBytes), &end)) {
    return "the target's rows do not fit the address space";
  }
  return nullptr;
}

const char* PaletteProblem(const DrawableSprite& sprite, const std::uint32_t* palette,
                           std::int32_t paletteCount) {
  if (paletteCount < 0 || paletteCount > 256 || (paletteCount > 0 && palette == nullptr)) {
    return "a palette of fewer than 0 or more than 256 entries, or without its entries";
  }
  if (paletteCount < sprite.paletteEntriesUsed()) {
    return "a palette without every index the sprite uses (or none for an 8-bit sprite)";
  }
  return nullptr;
}

// The sprite can go onto targets of `format`: loaded, of a depth the format takes, and with a
// palette covering its indexes when they are looked up on the way.
const char* SourceProblem(const DrawableSprite& sprite, PixelFormat format,
                          const std::uint32_t* palette, std::int32_t paletteCount) {
  if (!sprite.loaded()) return "no sprite loaded";
  if (sprite.bitsPerPixel() == 24 && format == PixelFormat::kIndexed8) {
    return "a 24-bit sprite cannot go onto an 8-bit target";
  }
  if (sprite.bitsPerPixel() == 8 && format != PixelFormat::kIndexed8 &&
      format != sprite.preparedFormat()) {
    return PaletteProblem(sprite, palette, paletteCount);
  }
  return nullptr;
}

// Runs the walker with the writer that takes the sprite's pixels to the target's format:
// prepared pixels when they are in that format, else the pixels at the sprite's depth, copied
// or converted on the way. `key`: transparent pixels are written with it (decoding).
void WalkWithWriter(const DrawableSprite& sprite, const Visible& v, const Surface& target,
                    const std::uint32_t* palette, const KeyPattern* key) {
  const PixelFormat format = target.format;
  const std::ptrdiff_t stride = target.stride;
  const PixelFormat own = sprite.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  if (format == sprite.preparedFormat() || format == own) {
    const bool prepared = format == sprite.preparedFormat();
    if (format == PixelFormat::kIndexed8) {
      WalkRows(sprite, prepared, v, stride, CopySame<1>{}, key);
    } else if (format == PixelFormat::kBgr24) {
      WalkRows(sprite, prepared, v, stride, CopySame<3>{}, key);
    } else {
      WalkRows(sprite, prepared, v, stride, CopySame<4>{}, key);
    }
  } else if (own == PixelFormat::kBgr24) {  // onto kBgra32
    WalkRows(sprite, false, v, stride, Widen24To32{}, key);
  } else if (format == PixelFormat::kBgr24) {
    WalkRows(sprite, false, v, stride, Lookup8To24{palette}, key);
  } else {
    WalkRows(sprite, false, v, stride, Lookup8To32{palette}, key);
  }
}

// The target can take the whole sprite at its top-left corner.
const char* DecodeTargetProblem(const DrawableSprite& sprite, const Surface& target,
                                PixelFormat format) {
  if (const char* problem = SurfaceProblem(target)) return problem;
  if (!sprite.loaded()) return "no sprite loaded";
  if (target.format != format) return "the target's pixel format does not fit";
  if (target.width < sprite.width() || target.height < sprite.height()) {
    return "a target smaller than the sprite";
  }
  return nullptr;
}

Status Invalid(const char* problem) {
  return Status(StatusCode::kInvalidArgument, problem);
}

Visible WholeSprite(const DrawableSprite& sprite, const Surface& target) {
  return Visible{0, sprite.height(), 0, static_cast<std::uint32_t>(sprite.width()), target.pixels};
}

}  // namespace

Status DrawableSprite::Prepare(PixelFormat format, const std::uint32_t* palette,
                               std::int32_t paletteCount) {
  if (!loaded()) return Invalid("no sprite loaded");
  const PixelFormat own = bitsPerPixel_ == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  if (format == own) {
    // The converted pixels stay in the block, unused, until the next Prepare or Load.
    preparedAt_ = pixelsAt_;
    preparedFormat_ = own;
    return Status();
  }
  if (format == PixelFormat::kIndexed8) {
    return Invalid("a 24-bit sprite cannot go onto an 8-bit target");
  }
  if (format != PixelFormat::kBgr24 && format != PixelFormat::kBgra32) {
    return Invalid("an unknown pixel format");
  }
  if (bitsPerPixel_ == 8) {
    if (const char* problem = PaletteProblem(*this, palette, paletteCount)) {
      return Invalid(problem);
    }
  }
  // A new block: the row table and the spans (both forms) as they are, the converted pixels,
  // then the pixels at the sprite's depth with their spare byte.
  const std::size_t count = RowTable()[2 * height_ + 1];  // the last row's end
  const auto bytes = static_cast<std::size_t>(BytesPerPixel(format));
  const std::size_t spanCount = RowTable()[height_];
  const std::size_t head = spansAt_ + spanCount * sizeof(SpriteSpan) +
                           (hasCompactSpans() ? spanCount * sizeof(CompactSpan) : 0);
  const std::size_t ownBytes = count * static_cast<std::size_t>(bitsPerPixel_ / 8) + 1;
  if (count > (SIZE_MAX - head - ownBytes) / bytes) return Status(StatusCode::kOutOfMemory);
  auto block = AllocArray<std::uint8_t>(head + count * bytes + ownBytes);
  if (!block) return Status(StatusCode::kOutOfMemory);
  std::memcpy(block.get(), storage_.get(), head);
  std::uint8_t* converted = block.get() + head;
  std::memcpy(converted + count * bytes, storage_.get() + pixelsAt_, ownBytes);
  const std::uint8_t* source = converted + count * bytes;
  if (bitsPerPixel_ == 24) {
    Widen24To32{}.Copy(converted, source, count);
  } else if (format == PixelFormat::kBgr24) {
    Lookup8To24{palette}.Copy(converted, source, count);
  } else {
    Lookup8To32{palette}.Copy(converted, source, count);
  }
  storage_ = std::move(block);
  preparedAt_ = head;
  pixelsAt_ = head + count * bytes;
  preparedFormat_ = format;
  return Status();
}

Status DrawSprite(const DrawableSprite& sprite, const Surface& target, std::int32_t x,
                  std::int32_t y, const DrawOptions& options) {
  if (const char* problem = SurfaceProblem(target)) return Invalid(problem);
  if (const char* problem =
          SourceProblem(sprite, target.format, options.palette, options.paletteCount)) {
    return Invalid(problem);
  }

  // The columns and rows of the target that may be written: the target and the clip...
  std::int64_t left = 0, top = 0, right = target.width, bottom = target.height;
  if (options.clip) {
    const Rect& clip = *options.clip;
    if (clip.width < 0 || clip.height < 0) return Invalid("a clip of negative size");
    left = std::max<std::int64_t>(left, clip.x);
    top = std::max<std::int64_t>(top, clip.y);
    right = std::min<std::int64_t>(right, std::int64_t{clip.x} + clip.width);
    bottom = std::min<std::int64_t>(bottom, std::int64_t{clip.y} + clip.height);
  }
  // ... that the sprite covers.
  left = std::max<std::int64_t>(left, x);
  top = std::max<std::int64_t>(top, y);
  right = std::min<std::int64_t>(right, std::int64_t{x} + sprite.width());
  bottom = std::min<std::int64_t>(bottom, std::int64_t{y} + sprite.height());
  if (left >= right || top >= bottom) return kSuccess;  // nothing visible

  Visible v;
  v.firstRow = static_cast<std::int32_t>(top - y);
  v.endRow = static_cast<std::int32_t>(bottom - y);
  v.from = static_cast<std::uint32_t>(left - x);
  v.to = static_cast<std::uint32_t>(right - x);
  v.out = target.pixels + static_cast<std::ptrdiff_t>(top) * target.stride +
          static_cast<std::ptrdiff_t>(left) * BytesPerPixel(target.format);
  WalkWithWriter(sprite, v, target, options.palette, nullptr);
  return kSuccess;
}

Status DecodeSpriteToBgra(const DrawableSprite& sprite, const Surface& target,
                          const std::uint32_t* palette, std::int32_t paletteCount) {
  if (const char* problem = DecodeTargetProblem(sprite, target, PixelFormat::kBgra32)) {
    return Invalid(problem);
  }
  if (const char* problem = SourceProblem(sprite, target.format, palette, paletteCount)) {
    return Invalid(problem);
  }
  const KeyPattern transparentBlack(kTransparentBlack, 4);
  WalkWithWriter(sprite, WholeSprite(sprite, target), target, palette, &transparentBlack);
  return kSuccess;
}

Status DecodeSpriteInto(const DrawableSprite& sprite, const Surface& target) {
  const PixelFormat format =
      sprite.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  if (const char* problem = DecodeTargetProblem(sprite, target, format)) return Invalid(problem);
  std::uint8_t keyPixel[3];
  Store24(keyPixel, sprite.colorKey());
  const KeyPattern key(keyPixel, BytesPerPixel(format));
  WalkWithWriter(sprite, WholeSprite(sprite, target), target, nullptr, &key);
  return kSuccess;
}

}  // namespace picopak
