// Interoperability with ImageMagick (`convert`, `identify`): files written by WriteBmp are read
// by ImageMagick with the same size and colors, and BMP files that ImageMagick writes are read
// by ReadBmp with their true colors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/bmp_write.h"

namespace picopak {
namespace {

using namespace testing_support;

std::string Quote(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

// Runs a shell command; returns its standard output, or sets `ok` to false when it fails.
std::string RunCommand(const std::string& command, bool& ok) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  ok = pipe != nullptr;
  if (!ok) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ok = pclose(pipe) == 0;
  return output;
}

// Deterministic colors, distinct enough that a wrong index or channel order shows.
std::uint32_t TestColor(int i) {
  return MakeColor((i * 97 + 13) & 0xFF, (i * 53 + 200) & 0xFF, (i * 31 + 7) & 0xFF);
}

// The picture as ImageMagick decodes it.
Ppm DecodeWithImageMagick(const fs::path& bmp, const fs::path& ppmPath) {
  bool ok = false;
  RunCommand("convert " + Quote(bmp) + " -depth 8 ppm:" + Quote(ppmPath), ok);
  EXPECT_TRUE(ok) << "convert could not read " << bmp;
  Ppm ppm;
  EXPECT_TRUE(ReadPpm(ppmPath, ppm));
  return ppm;
}

// An image of `colors` distinct colors in a pattern, as a PPM.
Ppm Pattern(int width, int height, int colors) {
  Ppm ppm;
  ppm.width = width;
  ppm.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = TestColor((x * 3 + y * 5) % colors);
      ppm.rgb.push_back(static_cast<std::uint8_t>(RedOf(c)));
      ppm.rgb.push_back(static_cast<std::uint8_t>(GreenOf(c)));
      ppm.rgb.push_back(static_cast<std::uint8_t>(BlueOf(c)));
    }
  }
  return ppm;
}

class BmpImageMagickTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    bool ok = false;
    RunCommand("command -v convert && command -v identify", ok);
    ASSERT_TRUE(ok) << "ImageMagick's convert and identify are needed (scripts/install-deps)";
  }
};

TEST_F(BmpImageMagickTest, ImageMagickReadsWhatWriteBmpWrites) {
  const struct {
    int bits, width, height, paletteEntries;
  } cases[] = {{8, 13, 7, 256}, {8, 5, 3, 16}, {8, 1, 4, 2},
               {24, 13, 7, 0},  {24, 1, 1, 0}, {24, 6, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
    Image image;
    image.width = c.width;
    image.height = c.height;
    image.bitsPerPixel = c.bits;
    image.stride = c.width * c.bits / 8;
    image.pixels = std::make_unique<std::uint8_t[]>(image.stride * c.height);
    if (c.bits == 8) {
      image.palette = std::make_unique<Palette>();
      image.palette->count = c.paletteEntries;
      image.palette->entries = std::make_unique<std::uint32_t[]>(c.paletteEntries);
      for (int i = 0; i < c.paletteEntries; ++i) image.palette->entries[i] = TestColor(i);
    }
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int index = (x * 7 + y * 11) % (c.bits == 8 ? c.paletteEntries : 256);
        if (c.bits == 8) {
          image.Row(y)[x] = static_cast<std::uint8_t>(index);
        } else {
          const std::uint32_t color = TestColor(index);
          image.Row(y)[3 * x] = static_cast<std::uint8_t>(BlueOf(color));
          image.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(color));
          image.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(RedOf(color));
        }
      }
    }
    const fs::path bmp = dir_ / "ours.bmp";
    ASSERT_TRUE(WriteBmp(image, bmp.string()).ok());

    bool ok = false;
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(bmp), ok),
              std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_TRUE(ok);
    ExpectColorsOf(image, DecodeWithImageMagick(bmp, dir_ / "theirs.ppm"));
  }
}

// The same picture in the top-down form: height negated, rows in the opposite order.
Bytes TopDown(const Bytes& file) {
  Bytes out = file;
  const std::uint32_t offset = GetU32(file, 10);
  const std::int32_t width = static_cast<std::int32_t>(GetU32(file, 18));
  const std::int32_t height = static_cast<std::int32_t>(GetU32(file, 22));
  const std::size_t stride = ((static_cast<std::size_t>(width) * GetU16(file, 28) / 8) + 3) & ~3u;
  PutU32(out, 22, static_cast<std::uint32_t>(-height));
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(file.begin() + offset + y * stride, stride,
                out.begin() + offset + (height - 1 - y) * stride);
  }
  return out;
}

// The same 8-bit picture with a color table of only the entries its pixels use.
Bytes ShortTable(const Bytes& file) {
  const std::uint32_t offset = GetU32(file, 10);
  const std::uint32_t tableAt = 14 + GetU32(file, 14);
  const std::uint8_t used = *std::max_element(file.begin() + offset, file.end());
  const std::uint32_t entries = used + 1u;
  Bytes out(file.begin(), file.begin() + tableAt + 4 * entries);
  out.insert(out.end(), file.begin() + offset, file.end());
  PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutU32(out, 10, tableAt + 4 * entries);
  PutU32(out, 46, entries);
  return out;
}

TEST_F(BmpImageMagickTest, ReadBmpReadsWhatImageMagickWrites) {
  // 40 colors, so that ImageMagick stores 8 bits per pixel when asked for a palette.
  const Ppm source = Pattern(13, 7, 40);
  WritePpm(dir_ / "source.ppm", source);
  const struct {
    const char* name;
    const char* arguments;
    int bits;
  } writes[] = {{"bmp3_24", "-type TrueColor -compress None BMP3:", 24},
                {"v5_24", "-type TrueColor -compress None BMP:", 24},
                {"bmp3_8", "-type Palette -compress None BMP3:", 8},
                {"v5_8", "-type Palette -compress None BMP:", 8},
                {"rle8", "-type Palette -compress RLE BMP3:", 8},
                {"v5_32_alpha", "-alpha on -type TrueColorAlpha BMP:", 32}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    const fs::path written = dir_ / (std::string(w.name) + ".bmp");
    bool ok = false;
    RunCommand("convert " + Quote(dir_ / "source.ppm") + " " + w.arguments + Quote(written), ok);
    ASSERT_TRUE(ok);
    const Bytes file = ReadFileBytes(written);
    ASSERT_EQ(GetU16(file, 28), w.bits);

    // Rows of fixed size can be turned over; RLE rows cannot.
    const bool rle = GetU32(file, 30) == 1 || GetU32(file, 30) == 2;
    std::vector<std::pair<std::string, Bytes>> variants = {{"as written", file}};
    if (!rle) variants.push_back({"top-down", TopDown(file)});
    if (w.bits == 8 && GetU32(file, 30) == 0) {
      ASSERT_LT(GetU32(ShortTable(file), 46), 256u);
      variants.push_back({"short table", ShortTable(file)});
      variants.push_back({"short table, top-down", TopDown(ShortTable(file))});
    }
    for (const auto& [variant, bytes] : variants) {
      SCOPED_TRACE(variant);
      const fs::path path = dir_ / "variant.bmp";
      WriteFileBytes(path, bytes);
      // ImageMagick itself sees the source picture in the derived file.
      EXPECT_EQ(DecodeWithImageMagick(path, dir_ / "check.ppm").rgb, source.rgb);
      Image image;
      ASSERT_TRUE(ReadBmp(image, path.string()).ok());
      EXPECT_EQ(image.bitsPerPixel, w.bits == 8 ? 8 : 24);
      EXPECT_EQ(image.transparent, nullptr);
      ExpectColorsOf(image, source);
    }
  }
}

}  // namespace
}  // namespace picopak
