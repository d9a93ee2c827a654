// Pictures as users have them, end to end: every kind of BMP file the reader takes and PNG
// files, told apart by their contents whatever their names, wherever a BMP is taken (the
// encoding run, -q's analysis, wildcards); and colors kept exactly when they fit a palette.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picopak/color/image_conversion.h"
#include "picopak/common/image.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/png_read.h"
#include "picopak/sprite/encoded_sprite.h"
#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(PICOPAK_SOURCE_DIR) / "tests/data/bmpsuite";

// The BMP files of the suite that the reader must load.
std::vector<std::string> LoadableSuiteFiles() {
  std::ifstream table(kSuite / "expect-all-kinds.tsv");
  std::vector<std::string> files;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string file, expect;
    if (fields >> file >> expect && expect == "load") files.push_back(file);
  }
  return files;
}

// Every loadable BMP kind and PNG files, some under the other format's extension, through one
// wildcard: the analysis of -q and the run take each of them, with one worker and with four.
TEST(Pictures, EveryKindIsTakenWhereverABmpIs) {
  const std::vector<std::string> suite = LoadableSuiteFiles();
  ASSERT_GE(suite.size(), 40u);
  TempDir dir, fourJobs;
  std::vector<std::string> bases;
  for (const TempDir* d : {&dir, &fourJobs}) {
    fs::create_directories(d->work() / "in");
    fs::create_directories(d->work() / "out");
    bases.clear();
    for (const std::string& file : suite) {
      // Names of both folders meet in one: g_x and q_x.
      const std::string base = file.substr(0, 1) + "_" + fs::path(file).stem().string();
      fs::copy_file(kSuite / file, d->work() / "in" / (base + ".bmp"));
      bases.push_back(base);
    }
    if (PngInputBuiltIn()) {
      WritePngFile(d->work() / "in/alpha_named.bmp", AlphaPicture());
      WritePngFile(d->work() / "in/indexed.png", TransparentIndexPicture());
      bases.push_back("alpha_named");
      bases.push_back("indexed");
    }
    WriteBmpFile(d->work() / "in/bmp_named.png", SpritePicture(24));
    bases.push_back("bmp_named");
  }
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"-q", "common.pal"}, std::vector<std::string>{"-s"}}) {
    std::vector<std::string> args = switches;
    for (const char* word : {"--quiet", "-o", "out", "in/*"}) args.push_back(word);
    const CliResult result = RunWithOneAndFourJobs(dir, fourJobs, args);
    EXPECT_EQ(result.exitCode, 0) << switches[0];
    EXPECT_EQ(result.err, "") << switches[0];
    for (const std::string& base : bases) {
      SpriteHeader header;
      EXPECT_TRUE(ReadSpriteHeader(dir.work() / "out" / (base + ".spr"), header))
          << switches[0] << " " << base;
    }
  }
}

// The example picture has fewer than 257 colors: -8 keeps every one of them exactly.
TEST(Pictures, ColorsThatFitArePerfectlyKept) {
  TempDir dir;
  const fs::path example = fs::path(PICOPAK_SOURCE_DIR) / "examples/gem24.bmp";
  ASSERT_EQ(dir.Run({"-8", example.string()}).exitCode, 0);
  fs::create_directory(dir.work() / "back");
  ASSERT_EQ(dir.Run({"-x", "-o", "back", "gem24.spr"}).exitCode, 0);
  Picture original, back;
  ASSERT_TRUE(ReadBmpFile(example, original));
  ASSERT_TRUE(ReadBmpFile(dir.work() / "back/gem24.bmp", back));
  EXPECT_EQ(back.bitsPerPixel, 8);
  ASSERT_EQ(back.width, original.width);
  ASSERT_EQ(back.height, original.height);
  int wrong = 0;
  for (int y = 0; y < original.height; ++y) {
    for (int x = 0; x < original.width; ++x) wrong += back.ColorAt(x, y) != original.ColorAt(x, y);
  }
  EXPECT_EQ(wrong, 0) << "pixels whose color changed";
}

// A picture of more than 256 colors is quantized: the tool writes what the quantizer and the
// fast encoder make of it.
TEST(Pictures, ManyColorsGiveTheQuantizedPicture) {
  TempDir dir;
  WriteBmpFile(dir.work() / "noise.bmp", NoisePicture(40, 30, 11));  // 1,200 colors
  ASSERT_EQ(dir.Run({"-8", "noise.bmp"}).exitCode, 0);

  Image read;
  ASSERT_TRUE(ReadBmp(read, (dir.work() / "noise.bmp").string()).ok());
  std::unique_ptr<Image> quantized;
  ASSERT_TRUE(QuantizeImage(read, 256, quantized).ok());
  EncodedSprite sprite;
  ASSERT_TRUE(sprite.EncodeFast(*quantized, NoColorKey).ok());
  ASSERT_TRUE(sprite.WriteToFile((dir.work() / "expected.spr").string()).ok());
  EXPECT_EQ(ReadFile(dir.work() / "noise.spr"), ReadFile(dir.work() / "expected.spr"));

  std::vector<std::uint32_t> palette;
  ASSERT_TRUE(ReadPalFile(dir.work() / "noise.pal", palette));
  EXPECT_EQ(palette.size(), 256u);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), quantized->palette->entries.get()));
}

}  // namespace
}  // namespace picopak::testing
