// Batches on several workers (--jobs): whatever the number of workers, a run prints the same
// lines in the same order, ends with the same code and leaves the same files, also when files
// fail in the middle of a batch, when inputs share a base name (the later one wins), with -q's
// two passes, with -x, and for one big picture whose threads go to the codec's bands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// Sets up both directories of a twin run alike.
template <class Setup>
void InBoth(const TempDir& one, const TempDir& four, Setup setup) {
  setup(one.work());
  setup(four.work());
}

TEST(Batch, LaterInputOfOneBaseNameWins) {
  TempDir one, four;
  InBoth(one, four, [](const fs::path& work) {
    for (const char* folder : {"x", "y", "z", "back"}) fs::create_directories(work / folder);
    WriteBmpFile(work / "x/a.bmp", NoisePicture(5, 3, 1));
    WriteBmpFile(work / "y/a.bmp", NoisePicture(7, 2, 2));
    WriteBmpFile(work / "z/a.bmp", NoisePicture(9, 4, 3));
    for (int i = 0; i < 12; ++i) {
      WriteBmpFile(work / NumberedName("s", i, ".bmp"), NoisePicture(6, 6, 10 + i));
    }
  });
  // Taken last named first: z/a.bmp, then y/a.bmp, then x/a.bmp, whose sprite stays.
  const CliResult encoded = RunWithOneAndFourJobs(
      one, four, {"--verbose", "x/a.bmp", "s*.bmp", "y/a.bmp", "z/a.bmp", "s*.bmp"});
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(one.work() / "a.spr", header));
  EXPECT_EQ(header.width, 5u);

  InBoth(one, four, [](const fs::path& work) {
    fs::copy_file(work / "a.spr", work / "x/a.spr");
    fs::copy_file(work / "s1.spr", work / "y/a.spr");
  });
  const CliResult extracted =
      RunWithOneAndFourJobs(one, four, {"-x", "-o", "back", "x/a.spr", "y/a.spr", "s*.spr"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  Picture back;
  ASSERT_TRUE(ReadBmpFile(one.work() / "back/a.bmp", back));
  EXPECT_EQ(back.width, 5);
}

// Files of every kind of failure among good ones: each is reported in its place, the others are
// written, and the run fails as a whole.
TEST(Batch, FilesFailingInTheMiddleAreReportedInTheirPlace) {
  TempDir one, four;
  InBoth(one, four, [](const fs::path& work) {
    fs::create_directories(work / "out/f07.spr");  // an output that is a directory
    for (int i = 0; i < 24; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.bmp", i);
      if (i == 3) continue;  // missing
      if (i == 5)
        WriteFile(work / name, "not a picture");
      else if (i == 11)
        WriteBmpFile(work / name, NoisePicture(2, 2, 4));  // -l 3 3 outside
      else if (i % 2 == 0)
        WriteBmpFile(work / name, SpritePicture(8));
      else
        WriteBmpFile(work / name, NoisePicture(8 + i, 5, static_cast<std::uint32_t>(i)));
    }
    std::string cut = ReadFile(work / "f13.bmp");
    cut.resize(cut.size() / 2);
    WriteFile(work / "f13.bmp", cut);
  });
  std::vector<std::string> args = {"--verbose", "-8", "-l", "3", "3", "-o", "out"};
  for (int i = 0; i < 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bmp", i);
    args.push_back(name);
  }
  const CliResult result = RunWithOneAndFourJobs(one, four, args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(LinesStartWith(result.err, {"ERROR: ", "ERROR: ", "ERROR: ", "ERROR: ", "ERROR: "}))
      << result.err;
  // The progress lines, last named first, each followed by what it printed.
  std::size_t at = 0;
  for (int i = 23; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bmp", i);
    const std::size_t found = result.out.find(Line(name), at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  EXPECT_TRUE(fs::exists(one.work() / "out/f22.spr"));
  EXPECT_TRUE(fs::exists(one.work() / "out/f00.pal"));
  EXPECT_FALSE(fs::exists(one.work() / "out/f11.spr"));
}

TEST(Batch, CommonPaletteAndExtractionAgree) {
  TempDir one, four;
  InBoth(one, four, [](const fs::path& work) {
    fs::create_directories(work / "out");
    fs::create_directories(work / "back");
    for (int i = 0; i < 16; ++i) {
      WriteBmpFile(work / NumberedName("p", i, ".bmp"),
                   i % 3 == 0 ? SpritePicture(8) : NoisePicture(7, 3 + i % 4, 40 + i));
    }
  });
  const CliResult quantized = RunWithOneAndFourJobs(
      one, four, {"-q", "common.pal", "-o", "out", "p*.bmp", "gone.bmp", "p1*.bmp"});
  EXPECT_EQ(quantized.exitCode, 2);
  EXPECT_TRUE(LinesStartWith(quantized.err, {"ERROR: unable to option file 'gone.bmp'",
                                             "ERROR: unable to option file 'gone.bmp'"}));

  // Two sprites get the common palette beside them (the others have none), one is damaged.
  InBoth(one, four, [](const fs::path& work) {
    for (int i : {2, 5})
      fs::copy_file(work / "out/common.pal", work / "out" / NumberedName("p", i, ".pal"));
    std::string damaged = ReadFile(work / "out/p4.spr");
    damaged.resize(40);
    WriteFile(work / "out/p4.spr", damaged);
  });
  const CliResult extracted = RunWithOneAndFourJobs(one, four, {"-x", "-o", "back", "out/*.spr"});
  EXPECT_EQ(extracted.exitCode, 2);
  EXPECT_TRUE(fs::exists(one.work() / "back/p2.bmp"));
  EXPECT_FALSE(fs::exists(one.work() / "back/p3.bmp"));
}

// One picture big enough to be cut into bands: its jobs go to the codec.
TEST(Batch, BigPictureAloneGivesTheSameSprite) {
  TempDir one, four;
  InBoth(one, four, [](const fs::path& work) {
    fs::create_directories(work / "back");
    WriteBmpFile(work / "big.bmp", NoisePicture(1100, 500, 77));
  });
  for (const char* encoder : {"-e", "-s"}) {
    const CliResult encoded = RunWithOneAndFourJobs(one, four, {encoder, "big.bmp"});
    ASSERT_EQ(encoded.exitCode, 0) << encoder << encoded.err;
    const CliResult extracted = RunWithOneAndFourJobs(one, four, {"-x", "-o", "back", "big.spr"});
    ASSERT_EQ(extracted.exitCode, 0) << encoder << extracted.err;
  }
}

}  // namespace
}  // namespace picopak::testing
