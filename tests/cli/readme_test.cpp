// The README's tested blocks (those after a "<!-- tested: NAME -->" line), run with /bin/sh
// exactly as they are written: the examples give back every picture they encode, the
// preparation of a picture with alpha gives a clean transparent edge, and the batch recipe
// writes what one run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// The shell block that follows the marker of `name` in the README.
std::string ReadmeBlock(const std::string& name) {
  const std::string readme = ReadFile(fs::path(PICOPAK_SOURCE_DIR) / "README.md");
  const std::string marker = "<!-- tested: " + name + " -->\n```sh\n";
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

TEST(Readme, PreparedPictureHasACleanTransparentEdge) {
  TempDir dir;
  // One row: opaque red, green at alpha 200, blue at alpha 128 (opaque: half or more), then
  // three pixels under half opaque, which must all become the key color.
  const unsigned char rgba[] = {255, 0,  0,  255, 0,   200, 0,   200, 0,  0,  255, 128,
                                10,  20, 30, 127, 255, 255, 255, 0,   40, 50, 60,  1};
  WriteFile(dir.work() / "hero.rgba",
            std::string(reinterpret_cast<const char*>(rgba), sizeof rgba));
  const CliResult png = dir.Shell("convert -size 6x1 -depth 8 rgba:hero.rgba hero.png");
  ASSERT_EQ(png.exitCode, 0) << png.err;

  const CliResult result = RunBlock(dir, "prepare");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir.work() / "hero.spr", header));
  EXPECT_EQ(header.bitsPerPixel, 24u);
  EXPECT_EQ(header.colorKey, kMagenta);

  fs::create_directory(dir.work() / "back");
  ASSERT_EQ(dir.Run({"-x", "-o", "back", "hero.spr"}).exitCode, 0);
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
