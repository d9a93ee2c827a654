// Failures around the files: a full disk while each kind of output is written, inputs and
// outputs that are not what they should be, and a file that disappears between the two
// passes of a common-palette run. Nothing partial may be left behind and nothing existing
// may be damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// A limit below every palette file of these tests and above the small sprites.
constexpr std::uint64_t kSmallDisk = 1024;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.work() / "out");
    WriteBmpFile(dir_.work() / "noise.bmp", NoisePicture(16, 16, 7));
  }
  CliResult RunOnSmallDisk(const std::vector<std::string>& args) {
    CliRunSettings settings;
    settings.fileSizeLimit = kSmallDisk;
    return dir_.Run(args, settings);
  }
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const std::string& name : dir_.Listing()) {
      if (name.rfind("out/", 0) == 0) names.push_back(name);
    }
    return names;
  }
  TempDir dir_;
};

TEST_F(FullDisk, PaletteBesideSpriteFailsAloneAndKeepsTheOldOne) {
  // -8 turns the noise into a 256-color sprite of about 300 bytes with a larger palette.
  WriteFile(dir_.work() / "out/noise.pal", "old palette");
  const CliResult result = RunOnSmallDisk({"-8", "-o", "out", "noise.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") + Line("noise.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to write palette file: out/noise.pal\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFile(dir_.work() / "out/noise.pal"), "old palette");
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"out/noise.pal", "out/noise.spr"}));
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir_.work() / "out/noise.spr", header));
  EXPECT_EQ(header.bitsPerPixel, 8u);
}

TEST_F(FullDisk, CommonPaletteFailureIsReportedAndTheRunGoesOn) {
  WriteFile(dir_.work() / "out/common.pal", "old common palette");
  WriteBmpFile(dir_.work() / "sprite.bmp", SpritePicture(24));
  const CliResult result =
      RunOnSmallDisk({"-q", "common.pal", "-o", "out", "sprite.bmp", "noise.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nAnalyzing images...\n") + Line("noise.bmp") +
                            Line("sprite.bmp") + "\nEncoding images...\n" + Line("noise.bmp") +
                            Line("sprite.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to write palette file: out/common.pal\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFile(dir_.work() / "out/common.pal"), "old common palette");
  EXPECT_EQ(OutputNames(),
            (std::vector<std::string>{"out/common.pal", "out/noise.spr", "out/sprite.spr"}));
}

// Inputs and outputs that are directories, or files where a directory is expected.
TEST(WrongKindOfFile, IsReportedAsAFailedFile) {
  const struct {
    const char* title;
    std::vector<std::string> args;
    std::string out;  // after the banner
    const char* err;
  } cases[] = {
      {"image input is a directory",
       {"dir.bmp"},
       "\nEncoding images...\n" + Line("dir.bmp"),
       "ERROR: unable to read file header\n"},
      {"sprite input is a directory",
       {"-x", "dir.spr"},
       Line("dir.spr"),
       "ERROR: could not read file dir.spr\n"},
      {"common palette is a directory",
       {"-u", "dir.pal", "sprite.bmp"},
       "",
       "ERROR: unrecognized palette file format: use JASC-PAL files\n"},
      {"output directory is a file",
       {"-o", "plain", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'plain/sprite.spr'\n"},
      {"sprite output is a directory",
       {"-o", "taken", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'taken/sprite.spr'\n"},
      {"picture output is a directory",
       {"-x", "-o", "taken", "made.spr"},
       Line("made.spr"),
       "ERROR: could not write file taken/made.bmp\n"},
      {"output directory does not exist",
       {"-o", "missing", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'missing/sprite.spr'\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* name : {"dir.bmp", "dir.spr", "dir.pal"}) {
      fs::create_directory(dir.work() / name);
    }
    WriteFile(dir.work() / "plain", "a file");
    WriteBmpFile(dir.work() / "sprite.bmp", SpritePicture(8));
    WriteBmpFile(dir.work() / "made.bmp", SpritePicture(24));
    ASSERT_EQ(dir.Run({"made.bmp"}).exitCode, 0);
    fs::create_directories(dir.work() / "taken/sprite.spr");
    fs::create_directories(dir.work() / "taken/made.bmp");
    const std::vector<std::string> before = dir.Listing();
    const CliResult result = dir.Run(c.args);
    EXPECT_EQ(result.out, kBanner + c.out) << c.title;
    EXPECT_EQ(result.err, c.err) << c.title;
    EXPECT_EQ(result.exitCode, 2) << c.title;
    EXPECT_EQ(dir.Listing(), before) << c.title;
    EXPECT_EQ(ReadFile(dir.work() / "plain"), "a file") << c.title;
  }
}

// The analysis pass reads a.bmp; it is gone when the encoding pass comes to it.
TEST(CommonPaletteRun, FileRemovedBetweenThePassesIsReportedAndSkipped) {
  TempDir dir;
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(24));
  WriteBmpFile(dir.work() / "b.bmp", NoisePicture(6, 5, 3));
  CliRunSettings settings;
  settings.environment = {{"LD_PRELOAD", PICOPAK_REMOVE_ON_REOPEN},
                          {"PICOPAK_TEST_REMOVE_ON_REOPEN", "a.bmp"}};
  // The preloaded library comes before the sanitizer runtime in sanitizer builds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.environment.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                        (asan != nullptr && *asan ? ":" : "") +
                                                        "verify_asan_link_order=0");
  const CliResult result = dir.Run({"-q", "common.pal", "b.bmp", "a.bmp"}, settings);
  EXPECT_EQ(result.out, kBanner + std::string("\nAnalyzing images...\n") + Line("a.bmp") +
                            Line("b.bmp") + "\nEncoding images...\n" + Line("a.bmp") +
                            Line("b.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to option file 'a.bmp'\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"b.bmp", "b.spr", "common.pal"}));
  // The common palette still holds the colors of the file that disappeared.
  std::vector<std::uint32_t> common;
  ASSERT_TRUE(ReadPalFile(dir.work() / "common.pal", common));
  EXPECT_NE(std::find(common.begin(), common.end(), 0xFF0000u), common.end());
}

}  // namespace
}  // namespace picopak::testing
