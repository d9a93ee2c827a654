// Drawing loaded sprites: every target format, position and clip against a plain reference
// (decode the sprite, then copy its non-key pixels one by one); streams refused at load; the
// BGRA decode and the decode into a caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/common/palette.h"
#include "picopak/sprite/draw.h"
#include "picopak/sprite/encoded_sprite.h"

// Counts allocations, so that a test can prove a call makes none. The replacements pair
// malloc with free, which GCC cannot see through once they are inlined into the library.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Counts every call to the replaced operator new below. DrawingAllocatesNothing reads it before
// and after drawing, so any heap allocation made while drawing changes the difference.
std::size_t g_allocations = 0;
}  // namespace

// Replaces the global throwing new for the whole test binary. It counts the call and asks malloc
// for at least one byte, so a zero-size request still gets its own non-null pointer. When malloc
// fails it throws std::bad_alloc, as a throwing new must.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the counted scalar form, so each array allocation is counted exactly once.
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The nothrow form is counted as well; on failure it returns the null pointer from malloc instead
// of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Forwards to the counted nothrow form, again one count per allocation.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Every delete form releases with free, pairing with the malloc in every new above.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
// The sized forms ignore the size and free the block like the unsized ones.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace picopak {
namespace {

using Bytes = std::vector<std::uint8_t>;

::testing::AssertionResult IsOk(const Status& status) {
  // Turns a Status into a gtest assertion result. A failure then prints the status code's name and
  // its detail text instead of just "false".
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << StatusCodeName(status.code()) << ": " << status.detail();
}

// Palette index 7 marks holes in 8-bit images, so no generator may produce 7 for an opaque pixel.
// They don't: BlobPixel yields at least 20, WidePixel at least 17 and LadderPixel at least 30.
constexpr std::uint32_t kKey8 = 7;
// The packed color that MakeImage writes for holes in 24-bit images, and the key given to the
// encoder for keyed 24-bit cases.
constexpr std::uint32_t kKey24 = 0x00FF00FF;

// 256 distinct colors whose reserved byte is set, which drawing must not copy into alpha.
std::vector<std::uint32_t> TestPalette() {
  // All 256 entries are filled, so any 8-bit pixel value indexes a defined color. Each entry is
  // red i, green 255 - i and blue (i * 37) & 0xFF. For example, i = 10 gives red 10, green 245 and
  // blue 370 & 255 = 114.
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Every entry carries 0xAB in the top byte. ReferenceDraw always writes 255 as alpha, so a
    // drawer that copied the top byte into alpha would not match.
    palette[i] = 0xAB000000u | MakeColor(i, 255 - i, (i * 37) & 0xFF);
  }
  return palette;
}

// The 24-bit color of an 8-bit test pixel value, never the 24-bit key.
std::uint32_t Color24(std::uint32_t v) {
  // The same pixel generators serve both depths through this mapping. For example, v = 20 gives
  // red 60, green 0x14 ^ 0x5A = 78 and blue 235.
  return MakeColor(v * 3, v ^ 0x5A, 255 - v);
}

// Pixel values by position; kHole marks transparent pixels.
constexpr int kHole = -1;

// A sprite-like picture: an ellipse of shaded bands (long equal runs), a noisy part (stored
// runs), holes and a ragged edge (masked runs), on a transparent background.
int BlobPixel(int x, int y, int w, int h) {
  // Scales the pixel center to the ellipse inscribed in w x h, so r <= 1 exactly inside it. For w
  // = 23, column x = 11 gives dx = (11.5 - 11.5) / 11.5 = 0, the middle column.
  const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
  const double r = dx * dx + dy * dy;
  // A deterministic scrambled value built from x and y, so the picture is the same on every run
  // without a random generator.
  const unsigned noise =
      (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u + 977u);
  // Everything beyond the ellipse is a hole. In the outer band (r > 0.7), pixels whose noise is
  // divisible by 3 are holes too, which gives the irregular border.
  if (r > 1.0 || (r > 0.7 && noise % 3 == 0)) return kHole;          // outside, ragged edge
  // A regular diagonal lattice of holes inside the shape. For example, (1, 5) gives 7 + 15 = 22, a
  // multiple of 11.
  if ((x * 7 + y * 3) % 11 == 0) return kHole;                       // holes
  // Rows 1, 5, 9 and so on take values 40..239 from the noise, so neighbouring pixels rarely
  // repeat.
  if (y % 4 == 1) return 40 + static_cast<int>((noise >> 8) % 200);  // noise
  // Every other row takes one value for the whole pair of rows: rows 0 and 1 get 20 (unless row 1
  // was taken by the noise case), rows 2 and 3 get 21.
  return 20 + y / 2;                                                 // bands
}

// Wide rows: runs longer than a record holds (255) of each kind.
int WidePixel(int x, int y, int /*w*/, int /*h*/) {
  // A per-column scrambled value, offset by the row so that the rows differ.
  const unsigned noise = static_cast<unsigned>(x) * 2246822519u + static_cast<unsigned>(y);
  switch (y) {
    case 0:
      // At width 300: 280 equal pixels, then 20 holes. The opaque run is longer than 255, so it
      // must span more than one record. At width 256 the whole row is one run of 256.
      return x < 280 ? 99 : kHole;  // solid, then transparent
    case 1:
      // 270 holes, then noisy opaque values 30..79 up to the row's end.
      return x < 270 ? kHole : 30 + static_cast<int>(noise % 50);
    case 2:
      // 290 noisy values 60..179, then holes; at width 256 the whole row is noise.
      return x < 290 ? 60 + static_cast<int>((noise >> 7) % 120) : kHole;  // stored
    case 3:
      // Columns 0, 3, 6 and so on are holes, and the rest cycle through 17..21, so opacity changes
      // every one or two pixels across the whole row.
      return (x % 3 == 0) ? kHole : 17 + x % 5;  // mixed
    default:
      return kHole;
  }
}

// Opaque stretches of every length from 1 to 56 pixels (row y starts at 1 + 8y and counts
// up), between holes of 1 to 3 pixels: spans of every length and end, shorter and longer than
// a copy's pieces at each pixel size.
int LadderPixel(int x, int y, int /*w*/, int /*h*/) {
  // The hole between stretches is 1, 2 or 3 pixels wide, cycling with the row.
  const int gap = 1 + y % 3;
  int start = 0;
  // Has no exit condition: lengths grow each step, so x is always reached and one of the returns
  // is taken. For row 0: x = 0 is opaque, x = 1 is a hole, x = 2..3 are opaque, x = 4 is a hole, x
  // = 5..7 are opaque.
  for (int length = 1 + 8 * y;; ++length) {
    // Opaque values run 30..229 and vary with x and y, so a stretch is not one repeated value.
    if (x < start + length) return 30 + (x * 7 + y * 13) % 200;
    if (x < start + length + gap) return kHole;
    start += length + gap;
  }
}

using PixelFn = int (*)(int, int, int, int);

// The image of `fn` at `bits`; holes take the key (kKey8 or kKey24).
Image MakeImage(PixelFn fn, int w, int h, int bits) {
  Image image;
  image.width = w;
  image.height = h;
  image.bitsPerPixel = bits;
  // Each row has 3 bytes of padding past its pixels, so code that assumed stride = width x bytes
  // per pixel would read the wrong bytes. For example, 23 pixels at 8 bits give a stride of 26.
  image.stride = static_cast<std::ptrdiff_t>(w) * (bits / 8) + 3;  // padded rows
  // make_unique of an array value-initializes it, so the padding bytes are zero.
  image.pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(image.stride) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = fn(x, y, w, h);
      std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * (bits / 8);
      if (bits == 8) {
        // Holes are written as the key index itself.
        p[0] = static_cast<std::uint8_t>(v == kHole ? kKey8 : v);
      } else {
        const std::uint32_t c = v == kHole ? kKey24 : Color24(static_cast<std::uint32_t>(v));
        // The packed color is stored low byte first. ReferenceDraw's MakeColor(p[2], p[1], p[0])
        // then rebuilds the same value from these three bytes.
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
      }
    }
  }
  return image;
}

// A caller's surface inside a larger buffer: guard rows above and below and padding at the end
// of each row, all prefilled, so that any write outside the surface shows.
struct TestSurface {
  // surface.pixels points into this vector's storage, so each TestSurface is used where it was
  // built; the tests never copy one.
  Bytes buffer;
  Surface surface;

  TestSurface(int w, int h, PixelFormat format) {
    // 5 extra bytes per row past the surface's width: padding that every drawing and decoding call
    // must leave as it was.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * BytesPerPixel(format) + 5;
    // h + 2 rows: one guard row above the surface and one below it.
    buffer.resize(static_cast<std::size_t>(stride) * (h + 2));
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      // A varying byte pattern (17, 148, 23, …). Actual and expected surfaces get the same fill,
      // so comparing whole buffers shows any byte written where the reference wrote nothing.
      buffer[i] = static_cast<std::uint8_t>(i * 131 + 17);
    }
    // The pixels begin one stride in, after the top guard row.
    surface = Surface{buffer.data() + stride, stride, w, h, format};
  }
  // No bounds check: callers pass x and y inside the surface, or x up to width + 1 where the
  // surface is that wide.
  std::uint8_t* At(int x, int y) {
    return surface.pixels + surface.stride * y +
           static_cast<std::ptrdiff_t>(x) * BytesPerPixel(surface.format);
  }
};

// The plain drawing: every non-key pixel of the decoded sprite that lands inside the target and
// the clip, converted one at a time.
void ReferenceDraw(const Image& decoded, std::uint32_t key, TestSurface& target, int x, int y,
                   const std::optional<Rect>& clip, const std::vector<std::uint32_t>& palette) {
  const Surface& s = target.surface;
  for (int sy = 0; sy < decoded.height; ++sy) {
    for (int sx = 0; sx < decoded.width; ++sx) {
      // Computed in long long so that x + sx cannot overflow when x is INT32_MAX, as in the "far
      // away" placement.
      const long long tx = static_cast<long long>(x) + sx, ty = static_cast<long long>(y) + sy;
      if (tx < 0 || ty < 0 || tx >= s.width || ty >= s.height) continue;
      // The clip's far edges are summed in long long as well. The "clip at the far corner"
      // placement adds INT32_MAX to INT32_MAX - 5, which overflows int.
      if (clip &&
          (tx < clip->x || ty < clip->y || tx >= static_cast<long long>(clip->x) + clip->width ||
           ty >= static_cast<long long>(clip->y) + clip->height)) {
        continue;
      }
      const std::uint8_t* p =
          decoded.Row(sy) + static_cast<std::ptrdiff_t>(sx) * decoded.BytesPerPixel();
      std::uint32_t color;
      if (decoded.bitsPerPixel == 8) {
        // 8-bit keys compare the raw index, before any palette lookup, and use only the key's low
        // byte.
        if (key != NoColorKey && p[0] == (key & 0xFF)) continue;
        color = palette[p[0]];
      } else {
        // 24-bit pixels rebuild the color from their three stored bytes and compare it with the
        // key's low 24 bits.
        color = MakeColor(p[2], p[1], p[0]);
        if (key != NoColorKey && color == (key & 0xFFFFFF)) continue;
      }
      std::uint8_t* out = target.At(static_cast<int>(tx), static_cast<int>(ty));
      switch (s.format) {
        case PixelFormat::kIndexed8:
          // An indexed target takes the raw index; the palette is not used.
          out[0] = p[0];
          break;
        case PixelFormat::kBgr24:
        case PixelFormat::kBgra32:
          out[0] = static_cast<std::uint8_t>(BlueOf(color));
          out[1] = static_cast<std::uint8_t>(GreenOf(color));
          out[2] = static_cast<std::uint8_t>(RedOf(color));
          // Alpha is always 255 on a 32-bit target, so the palette's 0xAB top byte never reaches
          // the surface.
          if (s.format == PixelFormat::kBgra32) out[3] = 255;
          break;
      }
    }
  }
}

// One test sprite in three forms: the encoded stream, the drawable loaded from it, and the decoded
// image that ReferenceDraw copies from.
struct SpriteCase {
  std::string name;
  EncodedSprite encoded;
  DrawableSprite drawable;
  std::unique_ptr<Image> decoded;
};

// Every test sprite: blob and wide rows, 8 and 24 bits, each encoder, with and without a key.
std::vector<std::unique_ptr<SpriteCase>>& AllSprites() {
  // Built once, on the first call, and never freed, so every test shares the same sprites. Tests
  // that Prepare a drawable for another format restore its own format afterwards, so later tests
  // find it as loaded.
  static auto* sprites = [] {
    auto* list = new std::vector<std::unique_ptr<SpriteCase>>;
    struct Shape {
      const char* name;
      PixelFn fn;
      int w, h;
    };
    // Sprites of up to 256 x 256 pixels are drawn from compact spans, larger ones are not:
    // shapes on both sides of that size in each direction, a span of the full 256 columns.
    const Shape shapes[] = {{"blob", BlobPixel, 23, 17},
                            {"wide", WidePixel, 300, 5},
                            {"ladder", LadderPixel, 300, 7},
                            {"wide at the compact limit", WidePixel, 256, 5},
                            {"ladder just over the compact limit", LadderPixel, 257, 4},
                            {"tall blob at the compact limit", BlobPixel, 9, 256},
                            {"tall blob just over the compact limit", BlobPixel, 9, 257}};
    // Each encoder is given the same image, so the records produced by each one go through Load
    // and drawing.
    const Encoder encoders[] = {Encoder::kFast, Encoder::kSmall, Encoder::kForDecode};
    const std::vector<std::uint32_t> palette = TestPalette();
    // Decode needs a palette for 8-bit images, so the test palette is copied into one.
    Palette pal;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void, and this lambda returns a pointer.
    EXPECT_TRUE(pal.CopyFrom(palette.data(), 256));
    for (const Shape& shape : shapes) {
      for (int bits : {8, 24}) {
        const Image image = MakeImage(shape.fn, shape.w, shape.h, bits);
        for (bool keyed : {true, false}) {
          for (Encoder encoder : encoders) {
            auto c = std::make_unique<SpriteCase>();
            // Keyed cases take the key of their depth; the rest take NoColorKey, so nothing is
            // transparent.
            const std::uint32_t key = !keyed ? NoColorKey : bits == 8 ? kKey8 : kKey24;
            // Gives names such as "blob 8-bit keyed encoder 0", which FindSprite matches exactly.
            // The number is the encoder enumerator cast to int.
            c->name = std::string(shape.name) + " " + std::to_string(bits) + "-bit" +
                      (keyed ? " keyed" : " no key") + " encoder " +
                      std::to_string(static_cast<int>(encoder));
            EXPECT_TRUE(IsOk(c->encoded.Encode(image, key, encoder))) << c->name;
            EXPECT_TRUE(IsOk(DrawableSprite::Load(c->encoded, c->drawable))) << c->name;
            EXPECT_TRUE(IsOk(c->encoded.Decode(&pal, c->decoded))) << c->name;
            list->push_back(std::move(c));
          }
        }
      }
    }
    return list;
  }();
  return *sprites;
}

struct Placement {
  const char* name;
  int x, y;
  std::optional<Rect> clip;
};

// Draws at every placement (with `options`' palette) and compares with the reference.
void CheckAllPlacements(const SpriteCase& c, PixelFormat format, const DrawOptions& drawOptions,
                        int sw, int sh) {
  // Every placement is derived from the sprite's and the surface's sizes. For example, w = 23 on a
  // 15-wide surface puts "right edge crossed" at x = 15 - 11 = 4.
  const int w = c.drawable.width(), h = c.drawable.height();
  const Placement placements[] = {
      {"inside", 2, 1, std::nullopt},
      {"left edge crossed", -w / 2, 1, std::nullopt},
      {"right edge crossed", sw - w / 2, 1, std::nullopt},
      {"top edge crossed", 2, -h / 2, std::nullopt},
      {"bottom edge crossed", 2, sh - h / 2, std::nullopt},
      {"top-left corner", -w / 3, -h / 3, std::nullopt},
      {"top-right corner", sw - w / 3, -h / 3, std::nullopt},
      {"bottom-left corner", -w / 3, sh - h / 3, std::nullopt},
      {"bottom-right corner", sw - w / 3, sh - h / 3, std::nullopt},
      {"covering every edge", -3, -2, std::nullopt},
      {"wholly left", -w, 0, std::nullopt},
      {"wholly right", sw, 0, std::nullopt},
      {"wholly above", 0, -h, std::nullopt},
      {"wholly below", 0, sh, std::nullopt},
      {"far away", INT32_MAX, INT32_MIN, std::nullopt},
      {"clip inside", -1, -1, Rect{3, 2, 9, 6}},
      {"clip crossing the surface", 1, 1, Rect{-5, -4, 14, 10}},
      {"clip larger than the surface", -2, -2, Rect{-100, -100, 10000, 10000}},
      {"clip at the far corner", 0, 0, Rect{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}},
      {"empty clip", 1, 1, Rect{2, 2, 0, 5}},
      {"clip outside the surface", 0, 0, Rect{5000, 0, 10, 10}},
      {"clip of one column", -2, 0, Rect{4, 0, 1, 100}},
  };
  // The reference always draws with the test palette. In the prepared case the drawable was
  // prepared with this same palette, so the expected colors are the same.
  const std::vector<std::uint32_t> palette = TestPalette();
  // A copy, so that the clip can be set for each placement while the caller's palette fields are
  // kept.
  DrawOptions options = drawOptions;
  for (const Placement& p : placements) {
    const int x = p.x, y = p.y;
    // Both surfaces are built alike, with the same fill. Comparing whole buffers therefore also
    // checks the guard rows and the row padding.
    TestSurface actual(sw, sh, format), expected(sw, sh, format);
    options.clip = p.clip;
    ASSERT_TRUE(IsOk(DrawSprite(c.drawable, actual.surface, x, y, options)));
    ReferenceDraw(*c.decoded, c.encoded.colorKey, expected, x, y, p.clip, palette);
    ASSERT_EQ(actual.buffer, expected.buffer) << c.name << ", format " << static_cast<int>(format)
                                              << ", " << p.name << " at (" << x << ", " << y << ")";
  }
}

// An 8-bit sprite can go onto any of the three formats; a 24-bit one only onto the two
// direct-color formats. RefusesWhatCannotBeDrawn checks the 24-bit-onto-indexed refusal.
std::vector<PixelFormat> FormatsFor(const DrawableSprite& sprite) {
  if (sprite.bitsPerPixel() == 8) {
    return {PixelFormat::kIndexed8, PixelFormat::kBgr24, PixelFormat::kBgra32};
  }
  return {PixelFormat::kBgr24, PixelFormat::kBgra32};
}

// The format that matches the sprite's own depth. Preparing for it leaves no conversion, which
// PrepareRefusesWhatCannotBeConvertedAndFixesTheColors checks.
PixelFormat OwnFormat(const DrawableSprite& sprite) {
  return sprite.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
}

// Runs `check(options)` for every target format a sprite can go onto, twice where it differs
// from the sprite's own depth: converting on the way (with the palette), and prepared for
// that format (with no palette in the options: the prepared colors are used).
template <class Check>
void ForEachWayOfDrawing(SpriteCase& c, const Check& check) {
  const std::vector<std::uint32_t> palette = TestPalette();
  for (PixelFormat format : FormatsFor(c.drawable)) {
    for (bool prepared : {false, true}) {
      // Preparing for the sprite's own format would repeat the converting case, so it is skipped.
      if (prepared && format == OwnFormat(c.drawable)) continue;
      ASSERT_TRUE(
          IsOk(c.drawable.Prepare(prepared ? format : OwnFormat(c.drawable), palette.data(), 256)));
      DrawOptions options;
      if (!prepared) {
        options.palette = palette.data();
        options.paletteCount = 256;
      }
      SCOPED_TRACE(std::string(prepared ? "prepared" : "converting") + " onto format " +
                   std::to_string(static_cast<int>(format)));
      check(format, options);
    }
  }
  // Restores the own-format state that the other tests expect from AllSprites.
  ASSERT_TRUE(IsOk(c.drawable.Prepare(OwnFormat(c.drawable))));
}

TEST(DrawSpriteTest, PlacementsAndClipsMatchTheReference) {
  for (auto& c : AllSprites()) {
    ForEachWayOfDrawing(*c, [&](PixelFormat format, const DrawOptions& options) {
      // A surface smaller than the sprite and one larger.
      const int w = c->drawable.width(), h = c->drawable.height();
      // For the 23 x 17 blob these are 15 x 12 and 32 x 24, so every edge placement cuts the
      // sprite on the smaller surface.
      CheckAllPlacements(*c, format, options, w * 2 / 3, h * 2 / 3 + 1);
      CheckAllPlacements(*c, format, options, w + 9, h + 7);
    });
  }
}

// The left and right cuts at every column, which split records (masked ones included) at every
// possible pixel.
TEST(DrawSpriteTest, EveryColumnCutMatchesTheReference) {
  const std::vector<std::uint32_t> palette = TestPalette();
  for (auto& c : AllSprites()) {
    const int w = c->drawable.width(), h = c->drawable.height();
    ForEachWayOfDrawing(*c, [&](PixelFormat format, const DrawOptions& options) {
      // From x = -w, where nothing lands, to x = w, where nothing lands either. Every value in
      // between cuts the sprite on the left or on the right.
      for (int x = -w; x <= w; ++x) {
        // The surface is exactly as wide as the sprite, so at any x other than 0 one side is cut.
        TestSurface actual(w, h, format), expected(w, h, format);
        ASSERT_TRUE(IsOk(DrawSprite(c->drawable, actual.surface, x, 0, options)));
        ReferenceDraw(*c->decoded, c->encoded.colorKey, expected, x, 0, std::nullopt, palette);
        ASSERT_EQ(actual.buffer, expected.buffer) << c->name << ", x " << x;
      }
    });
  }
}

// The compact spans, where a sprite has them, are its spans; sprites over the size limit have
// none, so that the tests above draw both kinds, and compact ones with spans of at most 16
// pixels (copied in fewer pieces) and longer.
TEST(DrawableSpriteTest, CompactSpansAreTheSpans) {
  int compact = 0, full = 0, shortSpans = 0;
  for (auto& c : AllSprites()) {
    const DrawableSprite& d = c->drawable;
    // The compact limit is inclusive: 256 rows or columns qualify, 257 do not.
    const bool small =
        d.width() <= DrawableSprite::kCompactSize && d.height() <= DrawableSprite::kCompactSize;
    ASSERT_EQ(d.hasCompactSpans(), small) << c->name;
    ++(small ? compact : full);
    if (!small) {
      EXPECT_EQ(d.RowCompactSpans(0), nullptr) << c->name;
      continue;
    }
    // y runs up to height because RowSpans(height) is the end of the last row. The compact offsets
    // must match for every row start and for that end.
    for (int y = 0; y <= d.height(); ++y) {
      // Offsets from row 0 are compared, since the two span arrays are separate.
      ASSERT_EQ(d.RowCompactSpans(y) - d.RowCompactSpans(0), d.RowSpans(y) - d.RowSpans(0));
    }
    std::uint32_t longest = 0;
    // Finds the longest span over all rows, from the first span to the end.
    for (const SpriteSpan* span = d.RowSpans(0); span != d.RowSpans(d.height()); ++span) {
      longest = std::max(longest, span->count);
    }
    EXPECT_EQ(d.hasOnlyShortSpans(), longest <= DrawableSprite::kShortSpan) << c->name;
    // The bool counts as 1 when every span is short.
    shortSpans += longest <= DrawableSprite::kShortSpan;
    const CompactSpan* compactSpan = d.RowCompactSpans(0);
    for (const SpriteSpan* span = d.RowSpans(0); span != d.RowSpans(d.height());
         ++span, ++compactSpan) {
      ASSERT_EQ(compactSpan->row, span->row) << c->name;
      ASSERT_EQ(compactSpan->x, span->x) << c->name;
      ASSERT_EQ(compactSpan->count, span->count) << c->name;
    }
  }
  // Ensures that the sprite set covers compact sprites with only short spans, compact sprites with
  // a longer span, and full-size sprites.
  EXPECT_GT(compact, shortSpans);
  EXPECT_GT(shortSpans, 0);
  EXPECT_GT(full, 0);
}

TEST(DrawSpriteTest, DrawingAllocatesNothing) {
  const std::vector<std::uint32_t> palette = TestPalette();
  DrawOptions options;
  options.palette = palette.data();
  options.paletteCount = 256;
  options.clip = Rect{1, 1, 30, 30};
  TestSurface target(64, 48, PixelFormat::kBgra32);
  for (auto& c : AllSprites()) {
    for (bool prepared : {false, true}) {
      // Draws each sprite both converting and prepared for the target's 32-bit format.
      ASSERT_TRUE(IsOk(c->drawable.Prepare(prepared ? PixelFormat::kBgra32 : OwnFormat(c->drawable),
                                           palette.data(), 256)));
      // The count is taken around the two draws only. The Prepare above may allocate, and that is
      // not counted.
      const std::size_t before = g_allocations;
      const Status clipped = DrawSprite(c->drawable, target.surface, -3, 2, options);
      const Status whole =
          DrawSprite(c->drawable, target.surface, 5, -1, DrawOptions{{}, palette.data(), 256});
      const std::size_t after = g_allocations;
      ASSERT_TRUE(IsOk(clipped)) << c->name;
      ASSERT_TRUE(IsOk(whole)) << c->name;
      EXPECT_EQ(after, before) << c->name;
    }
    ASSERT_TRUE(IsOk(c->drawable.Prepare(OwnFormat(c->drawable))));
  }
}

// A linear search by name. On a miss it records a failure and still returns a real sprite, so the
// caller can carry on.
const SpriteCase& FindSprite(const std::string& name) {
  for (const auto& c : AllSprites()) {
    if (c->name == name) return *c;
  }
  ADD_FAILURE() << "no test sprite " << name;
  return *AllSprites().front();
}

TEST(DrawSpriteTest, RefusesWhatCannotBeDrawn) {
  const DrawableSprite& sprite8 = FindSprite("blob 8-bit keyed encoder 0").drawable;
  const DrawableSprite& sprite24 = FindSprite("blob 24-bit keyed encoder 0").drawable;
  const std::vector<std::uint32_t> palette = TestPalette();
  // One past the highest palette index the sprite draws, as
  // PaletteEntriesUsedCountsOnlyDrawnPixels shows with 201 for a stored 200. A palette of used - 1
  // entries is therefore one short.
  const int used = sprite8.paletteEntriesUsed();
  ASSERT_GT(used, 1);
  TestSurface bgra(16, 16, PixelFormat::kBgra32), indexed(16, 16, PixelFormat::kIndexed8);
  Surface shortStride = bgra.surface;
  // One byte less than 16 pixels x 4 bytes.
  shortStride.stride = 16 * 4 - 1;
  Surface noPixels = bgra.surface;
  noPixels.pixels = nullptr;
  Surface negative = bgra.surface;
  negative.height = -1;
  Surface unknownFormat = bgra.surface;
  unknownFormat.format = static_cast<PixelFormat>(9);
  // Default-constructed, with nothing loaded.
  const DrawableSprite empty;

  struct Case {
    const char* name;
    const DrawableSprite* sprite;
    Surface target;
    const std::uint32_t* palette;
    int paletteCount;
    std::optional<Rect> clip;
  };
  const Case cases[] = {
      {"24-bit sprite onto an 8-bit target", &sprite24, indexed.surface, nullptr, 0, {}},
      {"8-bit sprite onto 32 bits without a palette", &sprite8, bgra.surface, nullptr, 0, {}},
      {"palette one entry short", &sprite8, bgra.surface, palette.data(), used - 1, {}},
      {"palette of 257 entries", &sprite8, bgra.surface, palette.data(), 257, {}},
      {"palette count without entries", &sprite8, bgra.surface, nullptr, 256, {}},
      {"nothing loaded", &empty, bgra.surface, nullptr, 0, {}},
      {"stride shorter than a row", &sprite24, shortStride, nullptr, 0, {}},
      {"no pixels", &sprite24, noPixels, nullptr, 0, {}},
      {"negative height", &sprite24, negative, nullptr, 0, {}},
      {"unknown format", &sprite24, unknownFormat, nullptr, 0, {}},
      {"negative clip", &sprite24, bgra.surface, nullptr, 0, Rect{0, 0, -1, 4}},
  };
  // The altered surfaces share bgra's buffer. A snapshot of it proves that no refused call wrote
  // anything.
  const Bytes before = bgra.buffer;
  for (const Case& c : cases) {
    DrawOptions options;
    options.palette = c.palette;
    options.paletteCount = c.paletteCount;
    options.clip = c.clip;
    const Status status = DrawSprite(*c.sprite, c.target, 0, 0, options);
    // Every case is refused with kInvalidArgument.
    EXPECT_EQ(status.code(), StatusCode::kInvalidArgument) << c.name;
  }
  EXPECT_EQ(bgra.buffer, before);

  // A palette of exactly the entries the sprite uses is enough.
  DrawOptions exact;
  exact.palette = palette.data();
  exact.paletteCount = used;
  EXPECT_TRUE(IsOk(DrawSprite(sprite8, bgra.surface, 0, 0, exact)));
}

// The bytes of a .spr file: the header, then a stream made of the prefix (streamSize,
// reserved 0) and `body`.
Bytes SpriteFile(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const Bytes& body,
                 std::uint32_t key = 0) {
  // The header starts with 16 bytes copied from SpriteFormatId. Seven 32-bit fields follow,
  // written low byte first.
  Bytes file(SpriteFormatId, SpriteFormatId + 16);
  // The stream is its 8-byte prefix plus the body; for example, a 4-byte body gives a streamSize
  // of 12.
  const auto streamSize = static_cast<std::uint32_t>(8 + body.size());
  for (std::uint32_t field : {width, height, bits, key, streamSize, streamSize, 0u}) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(std::uint8_t(field >> shift));
  }
  // The body follows the prefix directly, with nothing after it.
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

EncodedSprite ParsedSprite(const Bytes& file) {
  EncodedSprite sprite;
  // Parsing is expected to succeed for every file built here. The damage lies only inside the
  // stream, where Load must find it.
  EXPECT_TRUE(IsOk(ParseSprite(file.data(), file.size(), sprite)));
  return sprite;
}

struct StreamCase {
  const char* name;
  std::uint32_t width, height, bits;
  Bytes body;
  const char* rule;  // part of the detail a refusal names
};

TEST(DrawableSpriteTest, DamagedStreamsAreRefusedAtLoad) {
  const StreamCase cases[] = {
      {"no records at all", 4, 1, 8, {}, "not longer than its prefix"},
      {"16 bits per pixel", 4, 1, 16, {0, 4, 4, 5}, "bits per pixel"},
      {"height the stream cannot cover", 4, 100, 8, {0, 4, 4, 5}, "cannot hold"},
      {"width the stream cannot cover", 1000, 1, 8, {0, 4, 4, 5}, "cannot hold"},
      {"TransparentRun of 0", 4, 1, 8, {0, 0, 0, 4, 4, 5}, "TransparentRun of 0"},
      {"8-bit SolidRun of 3", 3, 1, 8, {1, 3, 9, 9, 9, 9, 4, 5}, "SolidRun"},
      {"LiteralRun of 3", 3, 1, 8, {2, 3, 1, 2, 3, 4, 5}, "LiteralRun"},
      {"LiteralRun cut short", 4, 1, 8, {2, 4, 1, 2}, "cut short"},
      {"MaskedRun with k > n", 2, 1, 8, {3, 2, 3, 1, 1, 1, 0x07, 0, 4, 5}, "more pixels"},
      {"MaskedRun of 0 pixels", 2, 1, 8, {3, 0, 0, 0, 0, 2, 4, 5}, "0 pixels"},
      {"mask with more set bits than k", 4, 1, 8, {3, 4, 1, 9, 0x03, 0, 4, 5}, "one bit per"},
      {"mask with fewer set bits than k", 4, 1, 8, {3, 4, 2, 9, 9, 0x01, 0, 4, 5}, "one bit per"},
      {"opaque group after an empty one",
       24,
       1,
       8,
       {3, 24, 2, 9, 9, 0x01, 0, 0x01, 0, 4, 5},
       "one bit per"},
      {"mask without its 0", 4, 1, 8, {3, 4, 1, 9, 0x01, 4, 5}, "terminating 0"},
      {"record past the width", 4, 1, 8, {0, 5, 4, 5}, "past the sprite's width"},
      {"row one pixel short", 4, 1, 8, {0, 3, 4, 5}, "exactly the sprite's width"},
      {"row one pixel long", 4, 1, 8, {0, 4, 0, 1, 4, 5}, "past the sprite's width"},
      {"one row too few", 4, 2, 8, {0, 4, 4, 5, 0, 0, 0}, "before the last row"},
      {"one row too many", 4, 1, 8, {0, 4, 4, 0, 4, 4, 5}, "after the last row"},
      {"EndOfRow after the last row", 0, 1, 8, {4, 4, 5}, "EndOfRow after the last row"},
      {"missing EndOfImage", 4, 1, 8, {0, 4, 4, 4}, "EndOfRow after the last row"},
      {"stream ends after EndOfRow", 4, 1, 24, {1, 4, 1, 2, 3, 0, 4}, "without EndOfImage"},
      {"bytes after EndOfImage", 4, 1, 8, {0, 4, 4, 5, 0}, "bytes follow"},
      {"unknown opcode", 4, 1, 8, {6, 4, 4, 5}, "unknown opcode"},
      {"record cut at the stream's end", 4, 1, 8, {0, 2, 0, 1, 0}, "cut short"},
  };
  for (const StreamCase& c : cases) {
    const Bytes file = SpriteFile(c.width, c.height, c.bits, c.body);
    const EncodedSprite sprite = ParsedSprite(file);
    DrawableSprite drawable;
    const Status status = DrawableSprite::Load(sprite, drawable);
    EXPECT_EQ(status.code(), StatusCode::kInvalidData) << c.name;
    // The detail must contain the case's rule text, so each refusal is traced to the check that
    // made it.
    EXPECT_NE(std::string(status.detail()).find(c.rule), std::string::npos)
        << c.name << ": " << status.detail();
    // A refused load leaves the drawable unloaded.
    EXPECT_FALSE(drawable.loaded()) << c.name;
    // The same from the stream's bytes and the header's fields.
    const Status fromBytes =
        DrawableSprite::Load(file.data() + kSpriteHeaderSize, file.size() - kSpriteHeaderSize,
                             c.width, c.height, c.bits, 0, drawable);
    // Both entry points must produce the same detail text.
    EXPECT_STREQ(fromBytes.detail(), status.detail()) << c.name;
    // The decoder refuses the same streams.
    std::unique_ptr<Image> image;
    // A null palette is passed; only the refusal is checked.
    EXPECT_FALSE(sprite.Decode(nullptr, image).ok()) << c.name;
  }
  // The depth is set, but there are no stream bytes at all.
  EncodedSprite noData;
  noData.bitsPerPixel = 8;
  DrawableSprite drawable;
  EXPECT_EQ(DrawableSprite::Load(noData, drawable).code(), StatusCode::kInvalidData);
}

// Streams the decoder accepts though no encoder writes them: they load and draw as they decode.
TEST(DrawableSpriteTest, UnusualValidStreamsDrawAsTheyDecode) {
  const StreamCase cases[] = {
      {"width 0, height 2", 0, 2, 8, {4, 4, 5}, ""},
      {"mask 0xFF 0x01 over 12 pixels",
       12,
       1,
       8,
       {3, 12, 9, 1, 2, 3, 4, 5, 6, 8, 9, 10, 0xFF, 0x01, 0, 4, 5},
       ""},
      {"k = 0: ten transparent pixels", 10, 1, 8, {3, 10, 0, 0, 4, 5}, ""},
      {"24-bit SolidRun of 2", 2, 1, 24, {1, 2, 10, 20, 30, 0, 4, 5}, ""},
      {"mask bits past the record", 4, 1, 8, {3, 4, 3, 1, 2, 3, 0x31, 0, 4, 5}, ""},
      {"mask bytes past the record",
       4,
       1,
       24,
       {3, 4, 2, 1, 2, 3, 4, 5, 6, 0x01, 0x01, 0, 4, 5},
       ""},
      {"two rows of masked and literal",
       9,
       2,
       8,
       {3, 9, 6, 1, 2, 3, 4, 5, 6, 0x3D, 0x01, 0, 4, 2, 5, 11, 12, 13, 14, 15, 0, 4, 4, 5},
       ""},
  };
  const std::vector<std::uint32_t> palette = TestPalette();
  Palette pal;
  ASSERT_TRUE(pal.CopyFrom(palette.data(), 256));
  for (const StreamCase& c : cases) {
    const EncodedSprite sprite = ParsedSprite(SpriteFile(c.width, c.height, c.bits, c.body));
    DrawableSprite drawable;
    ASSERT_TRUE(IsOk(DrawableSprite::Load(sprite, drawable))) << c.name;
    std::unique_ptr<Image> decoded;
    ASSERT_TRUE(IsOk(sprite.Decode(&pal, decoded))) << c.name;
    for (const PixelFormat format : FormatsFor(drawable)) {
      // Sweeps x from fully left of the target to the right end, which cuts records at every
      // column.
      for (int x = -static_cast<int>(c.width); x <= static_cast<int>(c.width); ++x) {
        // One column wider than the sprite and 3 rows tall. The sprite goes on row 1, so rows 0
        // and 2 must keep their fill.
        TestSurface actual(static_cast<int>(c.width) + 1, 3, format);
        TestSurface expected(static_cast<int>(c.width) + 1, 3, format);
        DrawOptions options;
        options.palette = palette.data();
        options.paletteCount = 256;
        ASSERT_TRUE(IsOk(DrawSprite(drawable, actual.surface, x, 1, options)));
        // SpriteFile wrote 0 as the key, so the reference skips the pixels whose index or color is
        // 0.
        ReferenceDraw(*decoded, 0, expected, x, 1, std::nullopt, palette);
        ASSERT_EQ(actual.buffer, expected.buffer) << c.name << " at x " << x;
      }
    }
  }
}

TEST(DrawableSpriteTest, PaletteEntriesUsedCountsOnlyDrawnPixels) {
  // Stored pixels 200 (drawn) and 250 (past the record: never drawn); key 255 in a
  // TransparentRun is not drawn either.
  const EncodedSprite sprite =
      ParsedSprite(SpriteFile(5, 1, 8, {3, 4, 2, 200, 250, 0x11, 0, 0, 1, 4, 5}, 255));
  DrawableSprite drawable;
  ASSERT_TRUE(IsOk(DrawableSprite::Load(sprite, drawable)));
  // Index 200 is the highest one drawn, so 201 entries are used. The 250 lies past the record and
  // 255 is the key, so neither counts.
  EXPECT_EQ(drawable.paletteEntriesUsed(), 201);
  EXPECT_EQ(drawable.width(), 5);
  EXPECT_EQ(drawable.height(), 1);
  EXPECT_EQ(drawable.colorKey(), 255u);
}

TEST(DecodeSpriteTest, BgraHasAlphaZeroAtTheKey) {
  const std::vector<std::uint32_t> palette = TestPalette();
  for (auto& c : AllSprites()) {
    for (bool prepared : {false, true}) {
      ASSERT_TRUE(IsOk(c->drawable.Prepare(prepared ? PixelFormat::kBgra32 : OwnFormat(c->drawable),
                                           palette.data(), 256)));
      const int w = c->drawable.width(), h = c->drawable.height();
      // Two extra columns to the right of the sprite, which decoding must leave untouched.
      TestSurface target(w + 2, h, PixelFormat::kBgra32);
      const Bytes before = target.buffer;
      // Prepared sprites need no palette any more.
      ASSERT_TRUE(IsOk(prepared
                           ? DecodeSpriteToBgra(c->drawable, target.surface)
                           : DecodeSpriteToBgra(c->drawable, target.surface, palette.data(), 256)))
          << c->name;
      const Image& decoded = *c->decoded;
      const std::uint32_t key = c->encoded.colorKey;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w + 2; ++x) {
          const std::uint8_t* out = target.At(x, y);
          const std::size_t offset = static_cast<std::size_t>(out - target.buffer.data());
          if (x >= w) {  // beside the sprite: untouched
            ASSERT_EQ(Bytes(out, out + 4),
                      Bytes(before.begin() + offset, before.begin() + offset + 4));
            continue;
          }
          const std::uint8_t* p =
              decoded.Row(y) + static_cast<std::ptrdiff_t>(x) * decoded.BytesPerPixel();
          const std::uint32_t color =
              decoded.bitsPerPixel == 8 ? palette[p[0]] & 0xFFFFFF : MakeColor(p[2], p[1], p[0]);
          const bool transparent =
              key != NoColorKey &&
              (decoded.bitsPerPixel == 8 ? p[0] == (key & 0xFF) : color == (key & 0xFFFFFF));
          // A key pixel becomes all zero, alpha included; any other pixel gets alpha 255.
          const Bytes expected = transparent ? Bytes{0, 0, 0, 0}
                                             : Bytes{static_cast<std::uint8_t>(BlueOf(color)),
                                                     static_cast<std::uint8_t>(GreenOf(color)),
                                                     static_cast<std::uint8_t>(RedOf(color)), 255};
          ASSERT_EQ(Bytes(out, out + 4), expected) << c->name << " at (" << x << ", " << y << ")";
        }
      }
      // Guard rows and row padding are untouched.
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + target.surface.stride,
                             target.buffer.begin()));
    }
    ASSERT_TRUE(IsOk(c->drawable.Prepare(OwnFormat(c->drawable))));
  }
}

TEST(DecodeSpriteTest, IntoABufferEqualsDecodeAtTheCallersStride) {
  const std::vector<std::uint32_t> palette = TestPalette();
  for (auto& c : AllSprites()) {
    // A preparation for another format does not change what is decoded.
    ASSERT_TRUE(IsOk(c->drawable.Prepare(PixelFormat::kBgra32, palette.data(), 256)));
    const int w = c->drawable.width(), h = c->drawable.height();
    const PixelFormat format =
        c->drawable.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
    TestSurface target(w, h, format);
    TestSurface expected(w, h, format);
    // Copies the decoded rows at the target's stride into a second filled surface. Its padding and
    // guard rows keep the fill that the real decode must also leave.
    for (int y = 0; y < h; ++y) {
      std::memcpy(expected.At(0, y), c->decoded->Row(y),
                  static_cast<std::size_t>(w) * c->decoded->BytesPerPixel());
    }
    ASSERT_TRUE(IsOk(DecodeSpriteInto(c->drawable, target.surface))) << c->name;
    EXPECT_EQ(target.buffer, expected.buffer) << c->name;
    ASSERT_TRUE(IsOk(c->drawable.Prepare(OwnFormat(c->drawable))));
  }
}

TEST(DrawableSpriteTest, PrepareRefusesWhatCannotBeConvertedAndFixesTheColors) {
  // FindSprite returns const references, but each case was created non-const, so casting the const
  // away to call Prepare is defined.
  SpriteCase& c8 = const_cast<SpriteCase&>(FindSprite("blob 8-bit keyed encoder 0"));
  DrawableSprite& sprite24 =
      const_cast<SpriteCase&>(FindSprite("blob 24-bit keyed encoder 0")).drawable;
  DrawableSprite& sprite8 = c8.drawable;
  const std::vector<std::uint32_t> palette = TestPalette();
  EXPECT_EQ(sprite24.Prepare(PixelFormat::kIndexed8).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(sprite8.Prepare(PixelFormat::kBgra32).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(
      sprite8.Prepare(PixelFormat::kBgr24, palette.data(), sprite8.paletteEntriesUsed() - 1).code(),
      StatusCode::kInvalidArgument);
  EXPECT_EQ(sprite8.Prepare(static_cast<PixelFormat>(9), palette.data(), 256).code(),
            StatusCode::kInvalidArgument);
  EXPECT_EQ(DrawableSprite().Prepare(PixelFormat::kBgra32).code(), StatusCode::kInvalidArgument);
  // None of the refused calls above changed the prepared format.
  EXPECT_EQ(sprite8.preparedFormat(), PixelFormat::kIndexed8);  // unchanged by the refusals

  // Prepared with one palette, drawn with another: the prepared colors are drawn onto targets
  // of the prepared format, the other palette's onto the rest.
  std::vector<std::uint32_t> other(256);
  // A second palette that differs from the test palette, so the compared colors show which of the
  // two was used.
  for (std::uint32_t i = 0; i < 256; ++i) other[i] = MakeColor(255 - i, i, 7);
  ASSERT_TRUE(IsOk(sprite8.Prepare(PixelFormat::kBgra32, palette.data(), 256)));
  EXPECT_EQ(sprite8.preparedFormat(), PixelFormat::kBgra32);
  DrawOptions options;
  options.palette = other.data();
  options.paletteCount = 256;
  for (PixelFormat format : {PixelFormat::kBgra32, PixelFormat::kBgr24}) {
    const int w = sprite8.width(), h = sprite8.height();
    TestSurface actual(w, h, format), expected(w, h, format);
    ASSERT_TRUE(IsOk(DrawSprite(sprite8, actual.surface, 0, 0, options)));
    ReferenceDraw(*c8.decoded, c8.encoded.colorKey, expected, 0, 0, std::nullopt,
                  format == PixelFormat::kBgra32 ? palette : other);
    EXPECT_EQ(actual.buffer, expected.buffer) << static_cast<int>(format);
  }
  // Preparing for the sprite's own depth drops the conversion.
  ASSERT_TRUE(IsOk(sprite8.Prepare(PixelFormat::kIndexed8)));
  EXPECT_EQ(sprite8.preparedFormat(), PixelFormat::kIndexed8);
  TestSurface bgra(4, 4, PixelFormat::kBgra32);
  // Once the preparation is dropped, an 8-bit sprite drawn onto 32 bits with no palette is
  // refused. The test also leaves the sprite in its own format, as the other tests expect.
  EXPECT_EQ(DrawSprite(sprite8, bgra.surface, 0, 0).code(), StatusCode::kInvalidArgument);
}

TEST(DecodeSpriteTest, RefusesTargetsThatDoNotFit) {
  const DrawableSprite& sprite8 = FindSprite("blob 8-bit keyed encoder 0").drawable;
  const DrawableSprite& sprite24 = FindSprite("blob 24-bit keyed encoder 0").drawable;
  const std::vector<std::uint32_t> palette = TestPalette();
  const int w = sprite8.width(), h = sprite8.height();
  // One target is one column too narrow, the other one row too short.
  TestSurface small(w - 1, h, PixelFormat::kIndexed8), short24(w, h - 1, PixelFormat::kBgr24);
  TestSurface rgb(w, h, PixelFormat::kBgr24), indexed(w, h, PixelFormat::kIndexed8);
  TestSurface bgra(w, h, PixelFormat::kBgra32);
  EXPECT_EQ(DecodeSpriteInto(sprite8, small.surface).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(DecodeSpriteInto(sprite24, short24.surface).code(), StatusCode::kInvalidArgument);
  // A target of the other depth is refused in both directions.
  EXPECT_EQ(DecodeSpriteInto(sprite8, rgb.surface).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(DecodeSpriteInto(sprite24, indexed.surface).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(DecodeSpriteInto(DrawableSprite(), indexed.surface).code(),
            StatusCode::kInvalidArgument);
  // The BGRA decode needs a 32-bit target, and for an 8-bit sprite a palette covering every used
  // entry; a single entry is too few.
  EXPECT_EQ(DecodeSpriteToBgra(sprite24, rgb.surface).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(DecodeSpriteToBgra(sprite8, bgra.surface).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(DecodeSpriteToBgra(sprite8, bgra.surface, palette.data(), 1).code(),
            StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace picopak
