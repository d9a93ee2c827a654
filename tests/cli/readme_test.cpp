// The README's tested blocks (those after a "<!-- tested: NAME -->" line), run with /bin/sh
// exactly as they are written: the examples give back every picture they encode, a PNG with
// alpha gives a clean transparent edge as it is, and the batch recipe writes what one run
// writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picopak/imagefiles/png_read.h"
#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// The shell block that follows the marker of `name` in the README.
std::string ReadmeBlock(const std::string& name) {
  const std::string readme = ReadFile(fs::path(PICOPAK_SOURCE_DIR) / "README.md");
  std::string marker = "<!-- tested: ";
  marker.append(name).append(" -->\n```sh\n");
  const std::size_t start = readme.find(marker);
  if (start == std::string::npos) return std::string();
  const std::size_t body = start + marker.size();
  const std::size_t end = readme.find("```\n", body);
  return end == std::string::npos ? std::string() : readme.substr(body, end - body);
}

CliResult RunBlock(const TempDir& dir, const std::string& name) {
  const std::string block = ReadmeBlock(name);
  EXPECT_FALSE(block.empty()) << "no tested block '" << name << "' in README.md";
  return dir.Shell("set -e\n" + block);
}

void ExpectSameColors(const Picture& expected, const Picture& actual, const std::string& what) {
  ASSERT_EQ(actual.width, expected.width) << what;
  ASSERT_EQ(actual.height, expected.height) << what;
  int wrong = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x)
      wrong += actual.ColorAt(x, y) != expected.ColorAt(x, y);
  }
  EXPECT_EQ(wrong, 0) << what << ": pixels of another color";
}

TEST(Readme, ExamplesGiveBackEveryPictureTheyEncode) {
  TempDir dir;
  fs::copy(fs::path(PICOPAK_SOURCE_DIR) / "examples", dir.work() / "examples");
  const CliResult result = RunBlock(dir, "examples");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  int compared = 0;
  for (const auto& source : fs::directory_iterator(dir.work() / "examples")) {
    if (source.path().extension() != ".bmp") continue;
    Picture original;
    ASSERT_TRUE(ReadBmpFile(source.path(), original)) << source.path();
    for (const char* run : {"eight", "small", "common"}) {
      const fs::path extracted = dir.work() / "back" / run / source.path().filename();
      Picture back;
      ASSERT_TRUE(ReadBmpFile(extracted, back)) << extracted;
      ExpectSameColors(original, back, extracted.string());
      ++compared;
    }
  }
  EXPECT_GE(compared, 9);
  EXPECT_EQ(dir.TemporaryFiles(), std::vector<std::string>());
}

// Any PNG works as it is: pixels under half opaque take the key, the others keep their
// colors, half-transparent ones included (nothing is blended).
TEST(Readme, AnyPngGivesACleanTransparentEdge) {
  if (!PngInputBuiltIn()) GTEST_SKIP() << "this build reads no PNG";
  TempDir dir;
  // One row: opaque red, green at alpha 200, blue at alpha 128 (opaque: half or more), then
  // three pixels under half opaque, which must all become the key color.
  Picture hero;
  hero.width = 6;
  hero.height = 1;
  hero.bitsPerPixel = 24;
  const std::uint32_t colors[] = {0xFF0000, 0x00C800, 0x0000FF, 0x0A141E, 0xFFFFFF, 0x28323C};
  hero.alpha = {255, 200, 128, 127, 0, 1};
  for (const std::uint32_t color : colors) {
    for (int shift : {0, 8, 16}) hero.pixels.push_back(static_cast<std::uint8_t>(color >> shift));
  }
  WritePngFile(dir.work() / "hero.png", hero);

  const CliResult result = RunBlock(dir, "prepare");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir.work() / "hero.spr", header));
  EXPECT_EQ(header.bitsPerPixel, 24u);
  EXPECT_EQ(header.colorKey, kMagenta);
  Picture back;
  ASSERT_TRUE(ReadBmpFile(dir.work() / "back/hero.bmp", back));
  const std::vector<std::uint32_t> expected = {0xFF0000, 0x00C800, 0x0000FF,
                                               kMagenta, kMagenta, kMagenta};
  ASSERT_EQ(back.width, 6);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(back.ColorAt(x, 0), expected[x]) << "pixel " << x;
}

TEST(Readme, BatchRecipeWritesWhatOneRunWrites) {
  TempDir dir;
  fs::create_directory(dir.work() / "sprites");
  for (int i = 0; i < 40; ++i) {
    WriteBmpFile(dir.work() / "sprites" / NumberedName("s", i, ".bmp"),
                 NoisePicture(6 + i % 5, 4 + i % 3, static_cast<std::uint32_t>(i)));
  }
  WriteBmpFile(dir.work() / "sprites" / "-dash.bmp", SpritePicture(8));
  const CliResult result = RunBlock(dir, "batch");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");

  fs::create_directory(dir.work() / "single");
  const CliResult single =
      dir.Run({"--quiet", "-u", "pal/common.pal", "-o", "single", "sprites/*.bmp"});
  ASSERT_EQ(single.exitCode, 0) << single.err;
  std::vector<std::string> batchNames, singleNames;
  for (const auto& entry : fs::directory_iterator(dir.work() / "out")) {
    batchNames.push_back(entry.path().filename().string());
  }
  for (const auto& entry : fs::directory_iterator(dir.work() / "single")) {
    singleNames.push_back(entry.path().filename().string());
  }
  std::sort(batchNames.begin(), batchNames.end());
  std::sort(singleNames.begin(), singleNames.end());
  EXPECT_EQ(batchNames.size(), 41u);
  ASSERT_EQ(batchNames, singleNames);
  for (const std::string& name : batchNames) {
    EXPECT_EQ(ReadFile(dir.work() / "out" / name), ReadFile(dir.work() / "single" / name)) << name;
  }
}

}  // namespace
}  // namespace picopak::testing
