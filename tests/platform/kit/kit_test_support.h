// Helpers of the kit tests: headless drivers, temporary paths, small BMP files, reading the
// composed frame of a surface.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kestrel.h"
#include "kestrel_internal.h"
#include "kit_registry.h"
#include "marlin.h"
#include "osprey.h"

namespace kittest {

// Overwrites both SDL driver variables with the dummy drivers, so tests need no display or sound
// device. SDL reads these variables when a subsystem starts, so this has to run before the library
// opens video or audio.
inline void UseHeadlessDrivers() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The process id in the name keeps test processes that run side by side from sharing a file. For
// example, name "mix.raw" in process 1234 gives "<TempDir>kit_1234_mix.raw".
inline std::string TempPath(const std::string& name) {
  return testing::TempDir() + "kit_" + std::to_string(getpid()) + "_" + name;
}

// Joins the KIT_FIXTURE_DIR macro and the name with a slash. Nothing checks whether the file
// exists.
inline std::string Fixture(const std::string& name) {
  return std::string(KIT_FIXTURE_DIR) + "/" + name;
}

// Appends the low `bytes` bytes of value, least significant first. For example, 0x0102 with 4
// bytes gives 02 01 00 00. A 0x00RRGGBB pixel written with 3 bytes comes out as BB GG RR, the
// order BMP stores.
inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Writes an uncompressed bottom-up BMP. For 8 bits, `pixels` holds one index per pixel and
// `palette` up to 256 entries 0x00RRGGBB; for 24 bits, `pixels` holds 0x00RRGGBB values.
inline void WriteBmp(const std::string& path, int width, int height, int bits,
                     const std::vector<std::uint32_t>& pixels,
                     const std::vector<std::uint32_t>& palette = {}) {
  const int bytesPerPixel = bits / 8;
  // Each row is padded up to a multiple of four bytes. Width 5 at 24 bits is 15 bytes, rounded to
  // 16, while width 16 at 8 bits stays 16.
  const int stride = (width * bytesPerPixel + 3) & ~3;
  // An 8-bit file always carries a full table of 256 four-byte entries, however few colors
  // `palette` holds.
  const int paletteBytes = bits == 8 ? 1024 : 0;
  // Pixel data starts after the 14-byte file header and the 40-byte info header: at byte 54, or at
  // 1078 with a palette.
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe(out, offset + stride * height, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  // Info header, in order: its size 40, width, a positive height (so rows are bottom-up), one
  // plane, the bit count, compression 0, the image size, 2835 pixels per metre on both axes, the
  // count of colors used, and the count of important colors.
  PutLe(out, 40, 4);
  PutLe(out, width, 4);
  PutLe(out, height, 4);
  PutLe(out, 1, 2);
  PutLe(out, bits, 2);
  PutLe(out, 0, 4);
  PutLe(out, stride * height, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, bits == 8 ? 256 : 0, 4);
  PutLe(out, 0, 4);
  if (bits == 8) {
    // Entries past the given palette are written as zero. Each 0x00RRGGBB entry becomes BB GG RR
    // 00, the BMP color quad order.
    for (int i = 0; i < 256; ++i) PutLe(out, i < int(palette.size()) ? palette[i] : 0, 4);
  }
  // `pixels` is top-down, but a positive height means the file stores the bottom row first, so
  // rows are written from last to first.
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      // `pixels` must hold width * height values; the index is not checked.
      const std::uint32_t p = pixels[std::size_t(row) * width + x];
      PutLe(out, p, bytesPerPixel);
    }
    for (int pad = width * bytesPerPixel; pad < stride; ++pad) out.push_back(0);
  }
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before the function returns. A failed write is not reported.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// An 8-bit bitmap of one palette color, loaded from a file written for it.
inline MBITMAP SolidBitmap(int width, int height, std::uint32_t color) {
  // The color is part of the name, so bitmaps of different colors don't overwrite each other's
  // file.
  const std::string path = TempPath("solid_" + std::to_string(color) + ".bmp");
  // Every pixel is index 1, which points at `color`; entry 0 is black and is not used.
  WriteBmp(path, width, height, 8, std::vector<std::uint32_t>(std::size_t(width) * height, 1),
           {0, color});
  // EXPECT is used rather than ASSERT because gtest's ASSERT only works in functions that return
  // void. A failure is recorded, and the handle is still returned.
  MBITMAP bitmap = 0;
  EXPECT_EQ(hbmpCreate(width, height, 0, &bitmap), KIT_OK);
  EXPECT_EQ(hbmpLoad(bitmap, 0, 0, path.c_str(), 0, 0, 0, 0), KIT_OK);
  // The file is removed right after loading, so temporary bitmaps don't pile up.
  std::remove(path.c_str());
  return bitmap;
}

// Composed pixels in row-major order, `width` values per row.
struct Frame {
  std::vector<std::uint32_t> pixels;
  int width = 0;
  int height = 0;
  // Reads index y * width + x with no bounds check. For example, on a 40-wide frame, (35, 17) is
  // index 715.
  std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// If the composition fails, the failure is recorded and the frame comes back empty, with width and
// height 0.
inline Frame Composed(KSURFACE surface) {
  Frame frame;
  EXPECT_TRUE(kestrel::ComposeForTest(surface, &frame.pixels, &frame.width, &frame.height));
  return frame;
}

}  // namespace kittest
