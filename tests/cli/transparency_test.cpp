// Pictures with transparency through the tool: PNG files with alpha or a transparent palette
// index, and 32-bit BMP files with alpha. Their transparent pixels (alpha below half) come out
// with the key after -x, and no opaque pixel does unless the user named its color, at both
// depths and with every conversion; a PNG and a BMP of one picture give the same sprite; a key
// that must be shared with opaque pixels is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "picopak/imagefiles/png_read.h"
#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kLastEntry = -1;  // the key is the palette's last entry (appended)

// The -u palette of the cases: the opaque colors of both pictures, then white.
const std::vector<std::uint32_t> kGivenPalette = {0xFF0000, 0x00FF00, 0x0000FF, kMagenta, 0xFFFFFF};

struct KeyCase {
  const char* title;
  bool indexed;  // the 8-bit picture (else the 24-bit one with alpha)
  std::vector<std::string> switches;
  int depth;                                     // of the sprite
  std::uint32_t keyColor;                        // 24-bit: the key; 8-bit: its entry's color
  int keyIndex;                                  // 8-bit: the key's index, or kLastEntry
  std::optional<std::uint32_t> alsoTransparent;  // an opaque color that is the key too
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.title;
}

// The 24-bit picture's opaque pixels hold red, green, blue and magenta, so the automatic key
// is the first color below magenta, 255,0,254 (which only a transparent pixel holds).
const KeyCase kKeyCases[] = {
    {"Automatic", false, {}, 24, 0xFF00FE, 0, std::nullopt},
    {"ColorNobodyHas", false, {"-c", "1", "2", "3"}, 24, 0x010203, 0, std::nullopt},
    {"ColorOfOpaquePixels", false, {"-c", "0", "0", "255"}, 24, 0x0000FF, 0, 0x0000FF},
    {"LocationOnOpaquePixel", false, {"-l", "1", "0"}, 24, 0xFF0000, 0, 0xFF0000},
    {"LocationOnTransparentPixel", false, {"-l", "0", "0"}, 24, 0xFF00FE, 0, std::nullopt},
    {"TwentyFour", false, {"-24"}, 24, 0xFF00FE, 0, std::nullopt},
    {"WindowsStaysTwentyFour", false, {"-w"}, 24, 0xFF00FE, 0, std::nullopt},
    {"Eight", false, {"-8"}, 8, 0xFF00FE, kLastEntry, std::nullopt},
    {"EightNamedColor", false, {"-8", "-c", "255", "0", "255"}, 8, kMagenta, kLastEntry, kMagenta},
    {"EightWindows", false, {"-8", "-w"}, 8, 0xFF00FE, kLastEntry, std::nullopt},
    {"Common", false, {"-q", "common.pal"}, 8, 0xFF00FE, kLastEntry, std::nullopt},
    {"CommonNamedColor",
     false,
     {"-q", "common.pal", "-c", "0", "0", "255"},
     8,
     0x0000FF,
     kLastEntry,
     0x0000FF},
    {"GivenPalette", false, {"-u", "given.pal"}, 8, 0xFFFFFF, 4, std::nullopt},
    // The 8-bit picture: entries 0 and 5 are transparent, 1 to 4 red, green, blue, magenta.
    {"IndexedKeepsPalette", true, {}, 8, 0x000000, 0, std::nullopt},
    {"IndexedEight", true, {"-8"}, 8, 0x000000, 0, std::nullopt},
    {"IndexedNamedColorHasEntry", true, {"-c", "255", "0", "255"}, 8, kMagenta, 4, kMagenta},
    {"IndexedLocation", true, {"-l", "1", "0"}, 8, 0xFF0000, 1, 0xFF0000},
    {"IndexedTwentyFour", true, {"-24"}, 24, 0xFF00FE, 0, std::nullopt},
    {"IndexedWindows", true, {"-w"}, 8, 0xFF00FE, kLastEntry, std::nullopt},
    {"IndexedCommon", true, {"-q", "common.pal"}, 8, 0xFF00FE, kLastEntry, std::nullopt},
    {"IndexedGivenPalette", true, {"-u", "given.pal"}, 8, 0xFFFFFF, 4, std::nullopt},
};

class TransparentPictures : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  }
};

// Encodes the PNG (with one worker and with four), extracts the sprite and checks the key and
// exactly which pixels hold it.
TEST_P(TransparentPictures, KeyIsExactlyWhereAlphaWasBelowHalf) {
  const KeyCase& c = GetParam();
  const Picture picture = c.indexed ? TransparentIndexPicture() : AlphaPicture();
  TempDir dir, fourJobs;
  for (const TempDir* d : {&dir, &fourJobs}) {
    WritePngFile(d->work() / "pic.png", picture);
    WritePalFile(d->work() / "given.pal", kGivenPalette);
  }
  std::vector<std::string> args = c.switches;
  // The palette beside each 8-bit sprite is what -x reads (-24 takes no palette switch).
  if (std::find(args.begin(), args.end(), "-24") == args.end()) args.push_back("-p");
  args.push_back("pic.png");
  const CliResult encoded = RunWithOneAndFourJobs(dir, fourJobs, args);
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  EXPECT_EQ(encoded.err, "");

  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir.work() / "pic.spr", header));
  ASSERT_EQ(header.bitsPerPixel, static_cast<std::uint32_t>(c.depth));
  fs::create_directory(dir.work() / "back");
  ASSERT_EQ(dir.Run({"-x", "-o", "back", "pic.spr"}).exitCode, 0);
  Picture back;
  ASSERT_TRUE(ReadBmpFile(dir.work() / "back/pic.bmp", back));
  ASSERT_EQ(back.width, picture.width);
  ASSERT_EQ(back.height, picture.height);

  if (c.depth == 24) {
    EXPECT_EQ(header.colorKey, c.keyColor);
  } else {
    std::vector<std::uint32_t> palette;
    ASSERT_TRUE(ReadPalFile(dir.work() / "pic.pal", palette));
    const int index = c.keyIndex == kLastEntry ? static_cast<int>(palette.size()) - 1 : c.keyIndex;
    EXPECT_EQ(header.colorKey, static_cast<std::uint32_t>(index));
    ASSERT_LT(header.colorKey, palette.size());
    EXPECT_EQ(palette[header.colorKey], c.keyColor);
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const bool expected = picture.TransparentAt(x, y) ||
                            (c.alsoTransparent && picture.ColorAt(x, y) == *c.alsoTransparent);
      const std::size_t at = static_cast<std::size_t>(y) * back.width + x;
      const bool hasKey =
          c.depth == 8 ? back.pixels[at] == header.colorKey : back.ColorAt(x, y) == header.colorKey;
      EXPECT_EQ(hasKey, expected) << "pixel " << x << "," << y;
      // Opaque pixels keep their colors (all of them fit every palette here).
      if (!expected) {
        EXPECT_EQ(back.ColorAt(x, y), picture.ColorAt(x, y)) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, TransparentPictures, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.title);
                         });

// A 32-bit BMP with alpha and a PNG with alpha of one picture are the same picture.
TEST(TransparencyRuns, PngAndBmpWithAlphaGiveTheSameSprites) {
  if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  const Picture picture = AlphaPicture();
  TempDir dir;
  fs::create_directories(dir.work() / "png");
  fs::create_directories(dir.work() / "bmp");
  WritePngFile(dir.work() / "png/pic.png", picture);
  WriteBmp32File(dir.work() / "bmp/pic.bmp", picture);
  const std::vector<std::vector<std::string>> runs = {
      {}, {"-8"}, {"-s"}, {"-d", "-c", "0", "0", "255"}, {"-8", "-w"}, {"-q", "c.pal"},
  };
  for (const std::vector<std::string>& switches : runs) {
    std::string what = "switches:";
    for (const std::string& s : switches) what += " " + s;
    for (const char* kind : {"png", "bmp"}) {
      std::vector<std::string> args = switches;
      for (const char* word : {"-p", "-o", kind}) args.push_back(word);
      args.push_back(std::string(kind) + "/pic." + kind);
      const CliResult result = dir.Run(args);
      ASSERT_EQ(result.exitCode, 0) << what << " " << kind << "\n" << result.err;
    }
    const std::string sprite = ReadFile(dir.work() / "png/pic.spr");
    ASSERT_GT(sprite.size(), 36u) << what;
    EXPECT_EQ(ReadFile(dir.work() / "bmp/pic.spr"), sprite) << what;
    EXPECT_EQ(ReadFile(dir.work() / "bmp/pic.pal"), ReadFile(dir.work() / "png/pic.pal")) << what;
  }
}

// A given palette whose 256 entries the picture's opaque pixels all use: the transparent
// pixels can only share an entry, and the run says so without failing.
TEST(TransparencyRuns, KeySharedWithOpaquePixelsIsWarnedOf) {
  if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  Picture picture;
  picture.width = 16;
  picture.height = 17;
  picture.bitsPerPixel = 24;
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < picture.width * picture.height; ++i) {
    // 256 grays, opaque, then a row of transparent pixels.
    const std::uint32_t color = i < 256 ? static_cast<std::uint32_t>(i) * 0x010101u : 0;
    if (i < 256) palette.push_back(color);
    for (int shift : {0, 8, 16}) {
      picture.pixels.push_back(static_cast<std::uint8_t>((color >> shift) & 0xFF));
    }
    picture.alpha.push_back(i < 256 ? 255 : 0);
  }
  TempDir dir;
  WritePngFile(dir.work() / "full.png", picture);
  WritePalFile(dir.work() / "all.pal", palette);
  const CliResult result = dir.Run({"--verbose", "-u", "all.pal", "-p", "full.png"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_TRUE(LinesStartWith(
      result.err,
      {"WARNING: no palette entry of 'full.png' is free for its transparent pixels: they share "
       "index "}));
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir.work() / "full.spr", header));
  EXPECT_LT(header.colorKey, 256u);
  // The index named by the warning is the key, and --verbose shows it with its color.
  const std::string index = std::to_string(header.colorKey);
  EXPECT_NE(result.err.find("share index " + index + " ("), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("  key: index " + index + " ("), std::string::npos) << result.out;
}

// -l outside a picture with transparency is refused as for any picture.
TEST(TransparencyRuns, LocationOutsideIsRefused) {
  if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  TempDir dir;
  WritePngFile(dir.work() / "pic.png", AlphaPicture());
  const CliResult result = dir.Run({"-l", "6", "0", "pic.png"});
  EXPECT_EQ(result.err, "ERROR: location (6,0) is outside image 'pic.png'\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_FALSE(fs::exists(dir.work() / "pic.spr"));
}

// --verbose tells the key chosen for a picture with transparency: index and color.
TEST(TransparencyRuns, VerboseTellsTheKeyEntry) {
  if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  TempDir dir;
  WritePngFile(dir.work() / "pic.png", AlphaPicture());
  const CliResult result = dir.Run({"--verbose", "-8", "pic.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("  key: index 4 (255,0,254); palette: 5 colors; wrote pic.spr ("),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace picopak::testing
