// Drawing and decoding of loaded sprites.
//
// The stream was checked when the sprite was loaded, so the loops here read counts and
// offsets without checking them. One row walker serves every pair of depths: a small "writer"
// type says how a sprite pixel becomes a target pixel (copied, widened to 32 bits, looked up
// in a palette), and a flag says whether transparent pixels are skipped (drawing) or written
// (decoding). Rows that the clip cuts on the left or right take a slower walker that trims
// each record to the visible columns.
#include "picopak/sprite/draw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

constexpr std::uint32_t kOpaqueAlpha = 0xFF000000u;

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

// `n` copies of the 3-byte pixel `v`, sixteen at a time from a 48-byte pattern.
void Fill24(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) {
  std::uint8_t pattern[48];
  for (int i = 0; i < 48; i += 3) std::memcpy(pattern + i, v, 3);
  for (; n >= 16; n -= 16, d += 48) std::memcpy(d, pattern, 48);
  std::memcpy(d, pattern, static_cast<std::size_t>(n) * 3);
}

inline void Fill32(std::uint8_t* d, std::uint32_t v, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) Store32(d + 4 * i, v);
}

// Writers: kSrc and kDst bytes per pixel; Put writes one stored pixel, Copy `n` stored pixels,
// Fill `n` copies of one value, Key `n` transparent pixels (used only when decoding).

struct Copy8 {
  static constexpr int kSrc = 1, kDst = 1;
  std::uint8_t key = 0;
  void Put(std::uint8_t* d, const std::uint8_t* s) const { *d = *s; }
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) const { std::memcpy(d, s, n); }
  void Fill(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) const {
    std::memset(d, *v, n);
  }
  void Key(std::uint8_t* d, std::uint32_t n) const { std::memset(d, key, n); }
};

struct Copy24 {
  static constexpr int kSrc = 3, kDst = 3;
  std::uint8_t key[3] = {};
  void Put(std::uint8_t* d, const std::uint8_t* s) const { std::memcpy(d, s, 3); }
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) const {
    std::memcpy(d, s, static_cast<std::size_t>(n) * 3);
  }
  void Fill(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) const { Fill24(d, v, n); }
  void Key(std::uint8_t* d, std::uint32_t n) const { Fill24(d, key, n); }
};

// 24-bit pixels onto 32-bit targets. A stored pixel is read as 4 bytes: in a checked stream
// every stored pixel and every SolidRun value is followed by at least one more byte (the next
// record, the mask, the value's fourth byte, EndOfRow), so the read stays inside the stream.
struct Widen24To32 {
  static constexpr int kSrc = 3, kDst = 4;
  void Put(std::uint8_t* d, const std::uint8_t* s) const { Store32(d, Load32(s) | kOpaqueAlpha); }
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) const {
    for (std::uint32_t i = 0; i < n; ++i) Put(d + 4 * i, s + 3 * i);
  }
  void Fill(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) const {
    Fill32(d, Load32(v) | kOpaqueAlpha, n);
  }
  void Key(std::uint8_t* d, std::uint32_t n) const { Fill32(d, 0, n); }  // transparent black
};

// 8-bit pixels through a palette onto 24-bit targets.
struct Lookup8To24 {
  static constexpr int kSrc = 1, kDst = 3;
  const std::uint32_t* palette = nullptr;
  void Put(std::uint8_t* d, const std::uint8_t* s) const { Store24(d, palette[*s]); }
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) const {
    for (std::uint32_t i = 0; i < n; ++i) Put(d + 3 * i, s + i);
  }
  void Fill(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) const {
    std::uint8_t color[3];
    Store24(color, palette[*v]);
    Fill24(d, color, n);
  }
  void Key(std::uint8_t*, std::uint32_t) const {}  // never decoded at this pair of depths
};

// 8-bit pixels through a palette onto 32-bit targets.
struct Lookup8To32 {
  static constexpr int kSrc = 1, kDst = 4;
  const std::uint32_t* palette = nullptr;
  void Put(std::uint8_t* d, const std::uint8_t* s) const { Store32(d, palette[*s] | kOpaqueAlpha); }
  void Copy(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) const {
    for (std::uint32_t i = 0; i < n; ++i) Put(d + 4 * i, s + i);
  }
  void Fill(std::uint8_t* d, const std::uint8_t* v, std::uint32_t n) const {
    Fill32(d, palette[*v] | kOpaqueAlpha, n);
  }
  void Key(std::uint8_t* d, std::uint32_t n) const { Fill32(d, 0, n); }  // transparent black
};

constexpr std::uint8_t Op(Opcode opcode) {
  return static_cast<std::uint8_t>(opcode);
}

// The record after the MaskedRun whose mask begins at `mask`: mask bytes past the record's
// groups are not pixels, but the record ends only after the mask's 0.
inline const std::uint8_t* AfterMask(const std::uint8_t* mask) {
  while (*mask != 0) ++mask;
  return mask + 1;
}

template <class W>
inline const std::uint8_t* MaskOf(const std::uint8_t* p) {
  return p + 3 + static_cast<std::size_t>(p[2]) * W::kSrc;
}

// The MaskedRun at `p` over `n` pixels written from `d`; returns the next record.
template <bool kWriteKey, class W>
inline const std::uint8_t* MaskedRunFull(const std::uint8_t* p, std::uint8_t* d, std::uint32_t n,
                                         const W& w) {
  const std::uint8_t* stored = p + 3;
  const std::uint8_t* mask = MaskOf<W>(p);
  std::uint32_t i = 0;
  for (; i < n && *mask != 0; i += 8, ++mask) {
    std::uint32_t bits = *mask;
    std::uint8_t* group = d + static_cast<std::size_t>(i) * W::kDst;
    const std::uint32_t groupSize = n - i < 8 ? n - i : 8;
    if (groupSize < 8) bits &= (1u << groupSize) - 1;  // bits past the record are not pixels
    if (bits == 0xFF) {
      w.Copy(group, stored, 8);
      stored += 8 * W::kSrc;
    } else if constexpr (kWriteKey) {
      for (std::uint32_t j = 0; j < groupSize; ++j) {
        if (bits & (1u << j)) {
          w.Put(group + j * W::kDst, stored);
          stored += W::kSrc;
        } else {
          w.Key(group + j * W::kDst, 1);
        }
      }
    } else {
      for (; bits != 0; bits &= bits - 1) {
        w.Put(group + std::countr_zero(bits) * W::kDst, stored);
        stored += W::kSrc;
      }
    }
  }
  if constexpr (kWriteKey) {
    if (i < n) w.Key(d + static_cast<std::size_t>(i) * W::kDst, n - i);
  }
  return AfterMask(mask);
}

// One whole row from its first record to its EndOfRow, written from `d`.
template <bool kWriteKey, class W>
void WalkRow(const std::uint8_t* p, std::uint8_t* d, const W& w) {
  for (;;) {
    const std::uint8_t opcode = p[0];
    const std::uint32_t n = p[1];  // EndOfRow is followed by at least EndOfImage
    if (opcode == Op(Opcode::TransparentRun)) {
      if constexpr (kWriteKey) w.Key(d, n);
      p += 2;
    } else if (opcode == Op(Opcode::SolidRun)) {
      w.Fill(d, p + 2, n);
      p += 6;
    } else if (opcode == Op(Opcode::LiteralRun)) {
      w.Copy(d, p + 2, n);
      p += 2 + static_cast<std::size_t>(n) * W::kSrc;
    } else if (opcode == Op(Opcode::MaskedRun)) {
      p = MaskedRunFull<kWriteKey>(p, d, n, w);
    } else {
      return;
    }
    d += static_cast<std::size_t>(n) * W::kDst;
  }
}

// Pixels `from` to `to` - 1 of the MaskedRun at `p` over `n` pixels, written from `d` (the
// target of pixel `from`); returns the next record.
template <bool kWriteKey, class W>
const std::uint8_t* MaskedRunPart(const std::uint8_t* p, std::uint32_t n, std::uint32_t from,
                                  std::uint32_t to, std::uint8_t* d, const W& w) {
  const std::uint8_t* stored = p + 3;
  const std::uint8_t* mask = MaskOf<W>(p);
  std::uint32_t i = 0;
  for (; i < n && *mask != 0; ++i) {
    const bool opaque = (*mask >> (i % 8)) & 1;
    if (i >= from && i < to) {
      std::uint8_t* px = d + static_cast<std::size_t>(i - from) * W::kDst;
      if (opaque) {
        w.Put(px, stored);
      } else if constexpr (kWriteKey) {
        w.Key(px, 1);
      }
    }
    if (opaque) stored += W::kSrc;
    if (i % 8 == 7) ++mask;
  }
  if constexpr (kWriteKey) {
    const std::uint32_t start = std::max(i, from);
    if (start < to) w.Key(d + static_cast<std::size_t>(start - from) * W::kDst, to - start);
  }
  return AfterMask(mask);
}

// Pixels `from` to `to` - 1 (0 <= from < to <= width) of the row at `p`, written from `d` (the
// target of pixel `from`).
template <bool kWriteKey, class W>
void WalkRowPart(const std::uint8_t* p, std::uint32_t from, std::uint32_t to, std::uint8_t* d,
                 const W& w) {
  std::uint32_t x = 0;
  while (x < to) {
    const std::uint8_t opcode = p[0];
    const std::uint32_t n = p[1];
    const std::uint32_t start = std::max(x, from);
    const std::uint32_t end = std::min(x + n, to);
    const bool visible = start < end;
    std::uint8_t* out = d + static_cast<std::size_t>(start - from) * W::kDst;
    if (opcode == Op(Opcode::TransparentRun)) {
      if constexpr (kWriteKey) {
        if (visible) w.Key(out, end - start);
      }
      p += 2;
    } else if (opcode == Op(Opcode::SolidRun)) {
      if (visible) w.Fill(out, p + 2, end - start);
      p += 6;
    } else if (opcode == Op(Opcode::LiteralRun)) {
      if (visible) w.Copy(out, p + 2 + static_cast<std::size_t>(start - x) * W::kSrc, end - start);
      p += 2 + static_cast<std::size_t>(n) * W::kSrc;
    } else {  // MaskedRun: a checked row reaches `to` before its EndOfRow
      p = visible ? MaskedRunPart<kWriteKey>(p, n, start - x, end - x, out, w)
                  : AfterMask(MaskOf<W>(p));
    }
    x += n;
  }
}

// The visible part of a sprite: rows firstRow to endRow - 1 and columns from to to - 1 of the
// sprite, whose pixel (from, firstRow) goes to `out`.
struct Visible {
  std::int32_t firstRow = 0;
  std::int32_t endRow = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint8_t* out = nullptr;
};

template <bool kWriteKey, class W>
void WalkRows(const DrawableSprite& sprite, const Visible& v, std::ptrdiff_t stride, const W& w) {
  if (v.from >= v.to) return;  // rows without pixels
  std::uint8_t* out = v.out;
  const bool wholeRows = v.from == 0 && v.to == static_cast<std::uint32_t>(sprite.width());
  for (std::int32_t y = v.firstRow; y < v.endRow; ++y, out += stride) {
    if (wholeRows) {
      WalkRow<kWriteKey>(sprite.RowRecords(y), out, w);
    } else {
      WalkRowPart<kWriteKey>(sprite.RowRecords(y), v.from, v.to, out, w);
    }
  }
}

Status ValidateSurface(const Surface& target) {
  if (target.format != PixelFormat::kIndexed8 && target.format != PixelFormat::kBgr24 &&
      target.format != PixelFormat::kBgra32) {
    return Status(StatusCode::kInvalidArgument, "an unknown pixel format");
  }
  if (target.width < 0 || target.height < 0) {
    return Status::Format(StatusCode::kInvalidArgument, "a target of negative size %d x %d",
                          static_cast<int>(target.width), static_cast<int>(target.height));
  }
  if (target.width == 0 || target.height == 0) return Status();
  if (target.pixels == nullptr) return Status(StatusCode::kInvalidArgument, "no target pixels");
  const std::int64_t rowBytes = std::int64_t{target.width} * BytesPerPixel(target.format);
  if (target.stride < rowBytes) {
    return Status::Format(StatusCode::kInvalidArgument,
                          "target stride %lld is shorter than a row of %lld bytes",
                          static_cast<long long>(target.stride), static_cast<long long>(rowBytes));
  }
  const auto rows = static_cast<std::uint64_t>(target.height - 1);
  const auto stride = static_cast<std::uint64_t>(target.stride);
  if (rows != 0 && (stride > static_cast<std::uint64_t>(PTRDIFF_MAX) / rows ||
                    stride * rows > static_cast<std::uint64_t>(PTRDIFF_MAX) -
                                        static_cast<std::uint64_t>(rowBytes))) {
    return Status(StatusCode::kInvalidArgument, "the target's rows do not fit the address space");
  }
  return Status();
}

// The sprite and the palette: loaded, and the palette covering every index the sprite draws
// when its colors are looked up.
Status ValidateSource(const DrawableSprite& sprite, PixelFormat format,
                      const std::uint32_t* palette, std::int32_t paletteCount) {
  if (!sprite.loaded()) return Status(StatusCode::kInvalidArgument, "no sprite loaded");
  if (sprite.bitsPerPixel() == 24 && format == PixelFormat::kIndexed8) {
    return Status(StatusCode::kInvalidArgument, "a 24-bit sprite cannot go onto an 8-bit target");
  }
  if (sprite.bitsPerPixel() == 8 && format != PixelFormat::kIndexed8) {
    if (paletteCount < 0 || paletteCount > 256 || (paletteCount > 0 && palette == nullptr)) {
      return Status::Format(StatusCode::kInvalidArgument, "a palette of %d entries",
                            static_cast<int>(paletteCount));
    }
    if (paletteCount < sprite.paletteEntriesUsed()) {
      return Status::Format(
          StatusCode::kInvalidArgument, "the sprite uses %d palette entries, the palette holds %d",
          static_cast<int>(sprite.paletteEntriesUsed()), static_cast<int>(paletteCount));
    }
  }
  return Status();
}

// Runs the walker with the writer for the sprite's depth and the target's format.
template <bool kWriteKey>
void WalkWithWriter(const DrawableSprite& sprite, const Visible& v, const Surface& target,
                    const std::uint32_t* palette) {
  const std::uint32_t key = sprite.colorKey();
  if (sprite.bitsPerPixel() == 8) {
    if (target.format == PixelFormat::kIndexed8) {
      WalkRows<kWriteKey>(sprite, v, target.stride, Copy8{static_cast<std::uint8_t>(key)});
    } else if (target.format == PixelFormat::kBgr24) {
      WalkRows<kWriteKey>(sprite, v, target.stride, Lookup8To24{palette});
    } else {
      WalkRows<kWriteKey>(sprite, v, target.stride, Lookup8To32{palette});
    }
  } else if (target.format == PixelFormat::kBgr24) {
    Copy24 w;
    Store24(w.key, key);
    WalkRows<kWriteKey>(sprite, v, target.stride, w);
  } else {
    WalkRows<kWriteKey>(sprite, v, target.stride, Widen24To32{});
  }
}

// Checks that the target can take the whole sprite at its top-left corner.
Status ValidateDecodeTarget(const DrawableSprite& sprite, const Surface& target,
                            PixelFormat format) {
  Status status = ValidateSurface(target);
  if (!status) return status;
  if (!sprite.loaded()) return Status(StatusCode::kInvalidArgument, "no sprite loaded");
  if (target.format != format) {
    return Status(StatusCode::kInvalidArgument, "the target's pixel format does not fit");
  }
  if (target.width < sprite.width() || target.height < sprite.height()) {
    return Status::Format(StatusCode::kInvalidArgument,
                          "a target of %d x %d cannot hold a sprite of %d x %d",
                          static_cast<int>(target.width), static_cast<int>(target.height),
                          static_cast<int>(sprite.width()), static_cast<int>(sprite.height()));
  }
  return Status();
}

Visible WholeSprite(const DrawableSprite& sprite, const Surface& target) {
  return Visible{0, sprite.height(), 0, static_cast<std::uint32_t>(sprite.width()), target.pixels};
}

}  // namespace

Status DrawSprite(const DrawableSprite& sprite, const Surface& target, std::int32_t x,
                  std::int32_t y, const DrawOptions& options) {
  Status status = ValidateSurface(target);
  if (!status) return status;
  status = ValidateSource(sprite, target.format, options.palette, options.paletteCount);
  if (!status) return status;

  // The columns and rows of the target that may be written: the target and the clip.
  std::int64_t left = 0, top = 0, right = target.width, bottom = target.height;
  if (options.clip) {
    const Rect& clip = *options.clip;
    if (clip.width < 0 || clip.height < 0) {
      return Status::Format(StatusCode::kInvalidArgument, "a clip of negative size %d x %d",
                            static_cast<int>(clip.width), static_cast<int>(clip.height));
    }
    left = std::max<std::int64_t>(left, clip.x);
    top = std::max<std::int64_t>(top, clip.y);
    right = std::min<std::int64_t>(right, std::int64_t{clip.x} + clip.width);
    bottom = std::min<std::int64_t>(bottom, std::int64_t{clip.y} + clip.height);
  }
  // ... intersected with the sprite's place.
  left = std::max<std::int64_t>(left, x);
  top = std::max<std::int64_t>(top, y);
  right = std::min<std::int64_t>(right, std::int64_t{x} + sprite.width());
  bottom = std::min<std::int64_t>(bottom, std::int64_t{y} + sprite.height());
  if (left >= right || top >= bottom) return Status();  // nothing visible

  Visible v;
  v.firstRow = static_cast<std::int32_t>(top - y);
  v.endRow = static_cast<std::int32_t>(bottom - y);
  v.from = static_cast<std::uint32_t>(left - x);
  v.to = static_cast<std::uint32_t>(right - x);
  v.out = target.pixels + static_cast<std::ptrdiff_t>(top) * target.stride +
          static_cast<std::ptrdiff_t>(left) * BytesPerPixel(target.format);
  WalkWithWriter<false>(sprite, v, target, options.palette);
  return Status();
}

Status DecodeSpriteToBgra(const DrawableSprite& sprite, const Surface& target,
                          const std::uint32_t* palette, std::int32_t paletteCount) {
  Status status = ValidateDecodeTarget(sprite, target, PixelFormat::kBgra32);
  if (!status) return status;
  status = ValidateSource(sprite, target.format, palette, paletteCount);
  if (!status) return status;
  WalkWithWriter<true>(sprite, WholeSprite(sprite, target), target, palette);
  return Status();
}

Status DecodeSpriteInto(const DrawableSprite& sprite, const Surface& target) {
  const PixelFormat format =
      sprite.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  Status status = ValidateDecodeTarget(sprite, target, format);
  if (!status) return status;
  WalkWithWriter<true>(sprite, WholeSprite(sprite, target), target, nullptr);
  return Status();
}

}  // namespace picopak
