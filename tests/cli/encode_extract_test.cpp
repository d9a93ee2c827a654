// The encoding and extraction runs end to end through the picopak binary: round trips for
// every encoder and color conversion, per-file failures, exit codes and output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "picopak/imagefiles/bmp_read.h"
#include "picopak/sprite/encoded_sprite.h"
#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

using picopak::EncodedSprite;
using picopak::Image;
using picopak::ImageView;
using picopak::Status;

namespace fs = std::filesystem;

// Takes the vector by value and sorts the copy, so callers can pass a brace list and compare it
// with a listing in sorted order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Every pixel of `actual` has the color of the same pixel of `expected`.
void ExpectSameColors(const Picture& expected, const Picture& actual, const std::string& what) {
  // These ASSERTs return only from this helper: the first size or pixel mismatch ends the scan,
  // but the calling test carries on.
  ASSERT_EQ(actual.width, expected.width) << what;
  ASSERT_EQ(actual.height, expected.height) << what;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      ASSERT_EQ(actual.ColorAt(x, y), expected.ColorAt(x, y)) << what << " at " << x << "," << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips: every encoder with every color conversion, on an 8-bit and a 24-bit input.

struct Conversion {
  // Used in the generated test name, after the encoder switch letter.
  const char* title;
  // Command-line switches for this conversion, inserted right after the encoder switch.
  std::vector<std::string> switches;
  int depth8;       // depth of the sprite made from the 8-bit input
  int depth24;      // ... from the 24-bit input
  bool palBeside8;  // a .pal is written beside the sprite of the 8-bit input
  bool palBeside24;
  // When set, extraction passes it after -u. For Quantize it is the palette the encoding run wrote
  // into out/, so each 8-bit sprite is read back against that shared palette.
  const char* commonPalette;  // palette used for extraction (-u), or null
};

// One row per conversion. For example, Plain keeps each input's depth (8 and 24), and only the
// 8-bit sprite gets a .pal beside it. Eight and EightWindows bring both sprites to 8 bits, so both
// get a .pal.
const Conversion kConversions[] = {
    {"Plain", {"-p"}, 8, 24, true, false, nullptr},
    {"Eight", {"-8"}, 8, 8, true, true, nullptr},
    {"TwentyFour", {"-24"}, 24, 24, false, false, nullptr},
    {"Windows", {"-w"}, 8, 24, true, false, nullptr},
    {"EightWindows", {"-8", "-w"}, 8, 8, true, true, nullptr},
    {"Quantize", {"-q", "common.pal"}, 8, 8, false, false, "out/common.pal"},
    {"UseCommon", {"-u", "given.pal"}, 8, 8, false, false, "given.pal"},
};

// The three encoder switches. Each is paired with every conversion.
const char* const kEncoders[] = {"-e", "-s", "-d"};

struct RoundTripCase {
  const char* encoder;
  Conversion conversion;
};

// Builds the cross product, encoder major: 3 encoders times 7 conversions gives 21 cases.
std::vector<RoundTripCase> AllRoundTrips() {
  std::vector<RoundTripCase> cases;
  for (const char* encoder : kEncoders) {
    for (const Conversion& conversion : kConversions) cases.push_back({encoder, conversion});
  }
  return cases;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ExtractedPicturesKeepColorsAndKey) {
  const RoundTripCase& c = GetParam();
  const Conversion& conv = c.conversion;
  // Every run is made twice, with one worker and with four, which must print and write alike.
  TempDir dir, fourJobs;
  const Picture input8 = SpritePicture(8);
  const Picture input24 = SpritePicture(24);
  // Both trees get the same inputs and empty out/ and back/ directories, so the one-job and
  // four-job runs start from identical state.
  for (const TempDir* d : {&dir, &fourJobs}) {
    fs::create_directories(d->work() / "in");
    fs::create_directories(d->work() / "out");
    fs::create_directories(d->work() / "back");
    WriteBmpFile(d->work() / "in/hero8.bmp", input8);
    WriteBmpFile(d->work() / "in/hero24.bmp", input24);
    // given.pal holds the 8-bit input's own palette, so the UseCommon case can map every pixel
    // exactly.
    WritePalFile(d->work() / "given.pal", input8.palette);
  }

  // Order of arguments: encoder, conversion switches, key -c 255 0 255 (magenta), output
  // directory, then the two inputs with hero8 named first.
  std::vector<std::string> encode = {c.encoder};
  encode.insert(encode.end(), conv.switches.begin(), conv.switches.end());
  for (const char* word : {"-c", "255", "0", "255", "-o", "out", "in/hero8.bmp", "in/hero24.bmp"}) {
    encode.push_back(word);
  }
  const CliResult encoded = RunWithOneAndFourJobs(dir, fourJobs, encode);
  ASSERT_EQ(encoded.err, "");
  ASSERT_EQ(encoded.exitCode, 0);
  // Only the Quantize conversion starts with -q. That case adds an analysis pass to the listing
  // and a common palette to out/.
  const bool quantize = conv.switches.front() == "-q";
  // The inputs are named hero8 then hero24, but both passes list hero24 first: names are taken
  // last first.
  std::string listing =
      quantize ? "\nAnalyzing images...\n" + Line("in/hero24.bmp") + Line("in/hero8.bmp") : "";
  listing += "\nEncoding images...\n" + Line("in/hero24.bmp") + Line("in/hero8.bmp");
  EXPECT_EQ(encoded.out, kBanner + listing);

  std::vector<std::string> extract = {"-x", "-o", "back"};
  if (conv.commonPalette != nullptr) {
    extract.push_back("-u");
    extract.push_back(conv.commonPalette);
  }
  // The pattern sorts to hero24.spr, hero8.spr ('2' before '8'). Taken last first, that yields
  // hero8 then hero24, as the next check expects.
  extract.push_back("out/*.spr");
  const CliResult extracted = RunWithOneAndFourJobs(dir, fourJobs, extract);
  ASSERT_EQ(extracted.err, "");
  ASSERT_EQ(extracted.exitCode, 0);
  EXPECT_EQ(extracted.out, kBanner + Line("out/hero8.spr") + Line("out/hero24.spr"));

  // Each entry pairs a sprite's base name with the picture it came from and its expected depth and
  // palette file. The reference members bind to input8 and input24, which outlive the loop.
  const struct {
    const char* base;
    const Picture& input;
    int depth;
    bool palBeside;
  } outputs[] = {{"hero8", input8, conv.depth8, conv.palBeside8},
                 {"hero24", input24, conv.depth24, conv.palBeside24}};
  // The exact tree expected in the one-job directory. Any extra file, such as an unexpected .pal
  // or a leftover temporary, fails the final comparison.
  std::vector<std::string> expectedFiles = {"back",
                                            "back/hero24.bmp",
                                            "back/hero8.bmp",
                                            "given.pal",
                                            "in",
                                            "in/hero24.bmp",
                                            "in/hero8.bmp",
                                            "out",
                                            "out/hero24.spr",
                                            "out/hero8.spr"};
  // With -o out the common palette is written into out/ under its base name.
  if (quantize) expectedFiles.push_back("out/common.pal");
  for (const auto& output : outputs) {
    const std::string what = std::string(c.encoder) + " " + output.base;
    SpriteHeader header;
    // Headers and extracted pictures are checked only in the one-job directory.
    ASSERT_TRUE(ReadSpriteHeader(dir.work() / "out" / (std::string(output.base) + ".spr"), header));
    EXPECT_EQ(header.bitsPerPixel, static_cast<std::uint32_t>(output.depth)) << what;
    Picture back;
    ASSERT_TRUE(ReadBmpFile(dir.work() / "back" / (std::string(output.base) + ".bmp"), back));
    EXPECT_EQ(back.bitsPerPixel, output.depth) << what;
    ExpectSameColors(output.input, back, what);
    // The key is the magenta background: the color itself, or the index that holds it.
    if (output.depth == 24) {
      // A 24-bit key is the color itself: 0x00FF00FF for magenta.
      EXPECT_EQ(header.colorKey, kMagenta) << what;
    } else {
      // An 8-bit key is a palette index. It must lie within the extracted palette and name
      // magenta. pixels[0] is the top-left pixel, which is the magenta background.
      ASSERT_LT(header.colorKey, back.palette.size()) << what;
      EXPECT_EQ(back.palette[header.colorKey], kMagenta) << what;
      EXPECT_EQ(back.pixels[0], header.colorKey) << what;
    }
    if (output.palBeside) expectedFiles.push_back("out/" + std::string(output.base) + ".pal");
  }
  // Listing is compared with a sorted list, so the order in which expected names were pushed does
  // not matter.
  EXPECT_EQ(dir.Listing(), Sorted(expectedFiles));
}

INSTANTIATE_TEST_SUITE_P(, RoundTrip, ::testing::ValuesIn(AllRoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // Skipping the leading '-' of the encoder switch gives names such as
                           // "e" plus "Plain", that is "ePlain".
                           return std::string(info.param.encoder + 1) + info.param.conversion.title;
                         });

// ---------------------------------------------------------------------------------------------
// Encoding run.

class EncodingRun : public ::testing::Test {
 protected:
  // The same sprite picture, stored once as 8-bit and once as 24-bit.
  void SetUp() override {
    WriteBmpFile(dir_.work() / "a.bmp", SpritePicture(8));
    WriteBmpFile(dir_.work() / "b.bmp", SpritePicture(24));
  }
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed read is recorded and the header is returned as it stands.
  SpriteHeader Header(const std::string& name) {
    SpriteHeader header;
    EXPECT_TRUE(ReadSpriteHeader(dir_.work() / name, header)) << name;
    return header;
  }
  TempDir dir_;
};

TEST_F(EncodingRun, ProcessesLastNamedFirstAndWritesNothingElse) {
  // No encoder or key switch, and no -o: the sprites land beside their inputs.
  const CliResult result = dir_.Run({"a.bmp", "b.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") +
                            "b.bmp                           \n"
                            "a.bmp                           \n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir_.Listing(), (std::vector<std::string>{"a.bmp", "a.spr", "b.bmp", "b.spr"}));
  // Without -c or -l, the header of both depths stores 0xFFFFFFFF as the key.
  EXPECT_EQ(Header("a.spr").colorKey, 0xFFFFFFFFu);
  EXPECT_EQ(Header("b.spr").colorKey, 0xFFFFFFFFu);
}

TEST_F(EncodingRun, PatternIsSortedIgnoringCaseAndTakenLastFirst) {
  // After the rename the pattern matches A.bmp and b.bmp. Sorted they give A, b; taken last first
  // they give b, then A.
  fs::rename(dir_.work() / "a.bmp", dir_.work() / "A.bmp");
  const CliResult result = dir_.Run({"*.bmp"});
  EXPECT_EQ(result.out,
            kBanner + std::string("\nEncoding images...\n") + Line("b.bmp") + Line("A.bmp"));
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(EncodingRun, FailedFilesAreReportedAndTheRunGoesOn) {
  // A missing name and a pattern that matches nothing are each listed by their literal text,
  // reported on standard error, and skipped. The remaining files are still encoded, and the exit
  // code becomes 2.
  const CliResult result = dir_.Run({"a.bmp", "missing.bmp", "nothing*.bmp", "b.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") + Line("b.bmp") +
                            Line("nothing*.bmp") + Line("missing.bmp") + Line("a.bmp"));
  EXPECT_EQ(result.err,
            "ERROR: unable to option file 'nothing*.bmp': No such file or directory\n"
            "ERROR: unable to option file 'missing.bmp': No such file or directory\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(dir_.Listing(), (std::vector<std::string>{"a.bmp", "a.spr", "b.bmp", "b.spr"}));
}

TEST_F(EncodingRun, ColorKeyChoice) {
  // Rows of 5 24-bit pixels are padded in the file: the location must follow the row stride.
  const Picture padded = NoisePicture(5, 3, 9);
  WriteBmpFile(dir_.work() / "n.bmp", padded);
  // Palette of a.bmp: 0 black, 1 red, 2 green, 3 magenta, 4 blue, 5 dark grey, 6 grey, 7 white;
  // its top-left pixel is magenta, the third pixel of the top row of b.bmp too, (1,1) red.
  const struct {
    const char* title;
    std::vector<std::string> args;
    const char* file;
    std::uint32_t key;
    std::vector<std::string> warnings = {};  // line starts on standard error
  } cases[] = {
      {"exact 8-bit", {"-c", "255", "0", "255", "a.bmp"}, "a.spr", 3},
      {"nearest 8-bit",
       {"-c", "90", "70", "70", "a.bmp"},
       "a.spr",
       5,
       {"WARNING: no palette entry of 'a.bmp' is the color key 90,70,70: the nearest, index 5 "}},
      {"tie takes lowest index",
       {"-c", "96", "96", "96", "a.bmp"},
       "a.spr",
       5,
       {"WARNING: no palette entry of 'a.bmp' is the color key 96,96,96: the nearest, index 5 "}},
      {"location 8-bit", {"-l", "1", "1", "a.bmp"}, "a.spr", 1},
      {"color 24-bit", {"-c", "255", "0", "255", "b.bmp"}, "b.spr", 0x00FF00FF},
      {"color absent 24-bit", {"-c", "1", "2", "3", "b.bmp"}, "b.spr", 0x00010203},
      {"location 24-bit", {"-l", "2", "0", "b.bmp"}, "b.spr", 0x00FF00FF},
      {"location 24-bit red", {"-l", "1", "1", "b.bmp"}, "b.spr", 0x00FF0000},
      {"location last pixel", {"-l", "11", "8", "b.bmp"}, "b.spr", 0x00FF00FF},
      {"location on padded rows", {"-l", "2", "2", "n.bmp"}, "n.spr", padded.ColorAt(2, 2)},
  };
  for (const auto& c : cases) {
    const CliResult result = dir_.Run(c.args);
    EXPECT_EQ(result.exitCode, 0) << c.title;
    EXPECT_TRUE(LinesStartWith(result.err, c.warnings)) << c.title;
    EXPECT_EQ(Header(c.file).colorKey, c.key) << c.title;
  }
}

TEST_F(EncodingRun, EachEncoderSwitchSelectsItsEncoder) {
  // The example picture is read directly with the library as well. Each encoder switch must
  // produce a file byte for byte equal to the one the matching library method writes for key
  // 0xFF00FF, which is -c 255 0 255.
  const fs::path example = fs::path(PICOPAK_SOURCE_DIR) / "examples/gem24.bmp";
  Image image;
  ASSERT_TRUE(ReadBmp(image, example.string()).ok());
  const struct {
    const char* encoderSwitch;
    // Pointer to member function, so one loop can call the encoder paired with each switch.
    Status (EncodedSprite::*encode)(const ImageView&, std::uint32_t);
  } encoders[] = {{"-e", &EncodedSprite::EncodeFast},
                  {"-s", &EncodedSprite::EncodeSmall},
                  {"-d", &EncodedSprite::EncodeForDecode}};
  std::set<std::string> distinct;
  for (const auto& e : encoders) {
    const CliResult result = dir_.Run({e.encoderSwitch, "-c", "255", "0", "255", example.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EncodedSprite sprite;
    // Calls the library encoder chosen by this row on the picture read above, with the same key as
    // the run.
    ASSERT_TRUE((sprite.*e.encode)(image, 0xFF00FF).ok());
    ASSERT_TRUE(sprite.WriteToFile((dir_.work() / "expected.spr").string()).ok());
    const std::string produced = ReadFile(dir_.work() / "gem24.spr");
    EXPECT_EQ(produced, ReadFile(dir_.work() / "expected.spr")) << e.encoderSwitch;
    distinct.insert(produced);
  }
  // The picture tells the three encoders apart.
  EXPECT_EQ(distinct.size(), 3u);
}

TEST_F(EncodingRun, WindowsPaletteBlackKeyIsReservedEntryZero) {
  // -w with a black key. The key becomes index 0, and the written palette begins with at least ten
  // black entries.
  const CliResult result = dir_.Run({"-w", "-c", "0", "0", "0", "a.bmp"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Header("a.spr").colorKey, 0u);
  std::vector<std::uint32_t> palette;
  ASSERT_TRUE(ReadPalFile(dir_.work() / "a.pal", palette));
  ASSERT_GT(palette.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(palette[i], 0u) << i;
  // The picture's black pixel carries an index of its own, not the reserved entry 0.
  fs::create_directory(dir_.work() / "back");
  ASSERT_EQ(dir_.Run({"-x", "-o", "back", "a.spr"}).exitCode, 0);
  Picture back;
  ASSERT_TRUE(ReadBmpFile(dir_.work() / "back/a.bmp", back));
  EXPECT_EQ(back.ColorAt(1, 6), 0u);
  // Row-major index of (1,6) in a 12-wide picture: 6 * 12 + 1 = 73. The black pixel there must use
  // an index of 10 or more, not one of the reserved entries.
  EXPECT_GE(back.pixels[6 * 12 + 1], 10);
}

TEST_F(EncodingRun, LocationOutsideImageSkipsTheFile) {
  WriteBmpFile(dir_.work() / "wide.bmp", NoisePicture(20, 2, 7));
  // a.bmp and b.bmp are 12 pixels wide, so columns run 0 to 11 and column 12 is outside. The 20 by
  // 2 wide.bmp contains (12,0) and is the only one encoded. The errors come last-named first.
  const CliResult result = dir_.Run({"-l", "12", "0", "a.bmp", "wide.bmp", "b.bmp"});
  EXPECT_EQ(result.err,
            "ERROR: location (12,0) is outside image 'b.bmp'\n"
            "ERROR: location (12,0) is outside image 'a.bmp'\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(dir_.Listing(), (std::vector<std::string>{"a.bmp", "b.bmp", "wide.bmp", "wide.spr"}));

  // Rows run 0 to 8 in a picture 9 high, so row 9 is just below it.
  const CliResult below = dir_.Run({"-l", "0", "9", "a.bmp"});
  EXPECT_EQ(below.err, "ERROR: location (0,9) is outside image 'a.bmp'\n");
  EXPECT_EQ(below.exitCode, 2);
}

TEST_F(EncodingRun, CommonPaletteGoesIntoOutputDirectoryUnderItsBaseName) {
  fs::create_directories(dir_.work() / "pals/deep");
  fs::create_directories(dir_.work() / "out");
  // The directories under pals/ stay empty: only the base name shared.pal is used, inside out/.
  const CliResult result = dir_.Run({"-q", "pals/deep/shared.pal", "-o", "out", "a.bmp", "b.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nAnalyzing images...\n") + Line("b.bmp") +
                            Line("a.bmp") + "\nEncoding images...\n" + Line("b.bmp") +
                            Line("a.bmp"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir_.Listing(),
            (std::vector<std::string>{"a.bmp", "b.bmp", "out", "out/a.spr", "out/b.spr",
                                      "out/shared.pal", "pals", "pals/deep"}));
  std::vector<std::uint32_t> palette;
  ASSERT_TRUE(ReadPalFile(dir_.work() / "out/shared.pal", palette));
  for (std::uint32_t color : SpritePicture(8).palette) {
    // Every color drawn in the picture must appear somewhere in the common palette. Position does
    // not matter.
    if (color == 0x404040 || color == 0x808080) continue;  // not drawn in the picture
    EXPECT_NE(std::find(palette.begin(), palette.end(), color), palette.end()) << std::hex << color;
  }
  // An unreadable file is reported in both passes and left out.
  const CliResult failed = dir_.Run({"-q", "p.pal", "a.bmp", "gone.bmp"});
  EXPECT_TRUE(LinesStartWith(failed.err, {"ERROR: unable to option file 'gone.bmp': ",
                                          "ERROR: unable to option file 'gone.bmp': "}));
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_TRUE(fs::exists(dir_.work() / "a.spr"));
  EXPECT_TRUE(fs::exists(dir_.work() / "p.pal"));
}

TEST_F(EncodingRun, UnusableCommonPaletteEndsTheRunBeforeAnyFile) {
  WritePalFile(dir_.work() / "empty.pal", {});
  // 257 entries, one more than the allowed maximum. Every entry is the same color, so only the
  // count matters.
  WritePalFile(dir_.work() / "huge.pal", std::vector<std::uint32_t>(257, 0x123456));
  const struct {
    const char* palette;
    const char* err;
  } cases[] = {
      {"missing.pal",
       "ERROR: unable to open palette file 'missing.pal': No such file or directory"},
      {"empty.pal", "ERROR: common palette 'empty.pal' must hold 1 to 256 colors: it holds 0"},
      {"huge.pal", "ERROR: common palette 'huge.pal' must hold 1 to 256 colors: it holds 257"},
  };
  for (const auto& c : cases) {
    // Each bad palette stops the run after the banner, before any input is read or any sprite
    // written.
    const CliResult result = dir_.Run({"-u", c.palette, "a.bmp", "b.bmp"});
    EXPECT_EQ(result.out, kBanner) << c.palette;
    EXPECT_TRUE(LinesStartWith(result.err, {c.err})) << c.palette;
    EXPECT_EQ(result.exitCode, 2) << c.palette;
    EXPECT_FALSE(fs::exists(dir_.work() / "a.spr")) << c.palette;
    EXPECT_FALSE(fs::exists(dir_.work() / "b.spr")) << c.palette;
  }
}

TEST_F(EncodingRun, SameBaseNameLaterFileWins) {
  fs::create_directories(dir_.work() / "x");
  fs::create_directories(dir_.work() / "y");
  WriteBmpFile(dir_.work() / "x/a.bmp", NoisePicture(5, 3, 1));
  WriteBmpFile(dir_.work() / "y/a.bmp", NoisePicture(7, 2, 2));
  // out/ does not exist, so both inputs fail on the same output name and the run exits with 2.
  const CliResult result = dir_.Run({"-o", "out", "x/a.bmp", "y/a.bmp"});
  EXPECT_EQ(result.exitCode, 2);  // the output directory does not exist
  EXPECT_TRUE(LinesStartWith(result.err, {"ERROR: unable to create output file 'out/a.spr': ",
                                          "ERROR: unable to create output file 'out/a.spr': "}));
  // Both inputs now write a.spr in the working directory. y/a.bmp (7 by 2) goes first and x/a.bmp
  // (5 by 3) replaces it, so width 5 survives.
  ASSERT_EQ(dir_.Run({"x/a.bmp", "y/a.bmp"}).exitCode, 0);
  EXPECT_EQ(Header("a.spr").width, 5u);  // y/a.bmp came first, x/a.bmp replaced it
}

TEST_F(EncodingRun, FailedWriteLeavesExistingOutputAndNoTemporaryFile) {
  WriteBmpFile(dir_.work() / "big.bmp", NoisePicture(64, 64, 3));
  WriteFile(dir_.work() / "big.spr", "old contents");
  CliRunSettings settings;
  // Limit on the size of any file the run writes. b.spr fits; the sprite of the 64 by 64 noise
  // does not.
  settings.fileSizeLimit = 4096;  // the noise sprite needs about 12 KiB
  const CliResult result = dir_.Run({"b.bmp", "big.bmp"}, settings);
  EXPECT_EQ(result.err, "ERROR: unable to write entire encoded image: 'big.spr': File too large\n");
  EXPECT_EQ(result.exitCode, 2);
  // The failed write leaves the previous big.spr as it was. The listing shows no temporary file
  // next to it.
  EXPECT_EQ(ReadFile(dir_.work() / "big.spr"), "old contents");
  EXPECT_EQ(dir_.Listing(),
            (std::vector<std::string>{"a.bmp", "b.bmp", "b.spr", "big.bmp", "big.spr"}));
}

// ---------------------------------------------------------------------------------------------
// Extraction run.

class ExtractionRun : public ::testing::Test {
 protected:
  // a.spr: 8-bit with a.pal beside it; b.spr: 24-bit.
  void SetUp() override {
    WriteBmpFile(dir_.work() / "a.bmp", SpritePicture(8));
    WriteBmpFile(dir_.work() / "b.bmp", SpritePicture(24));
    // -p keeps each depth. a.spr gets a.pal beside it, while the 24-bit b.spr needs no palette.
    ASSERT_EQ(dir_.Run({"-p", "a.bmp", "b.bmp"}).exitCode, 0);
    fs::create_directories(dir_.work() / "back");
  }
  TempDir dir_;
};

TEST_F(ExtractionRun, MissingPaletteBesideEightBitSpriteSkipsIt) {
  fs::create_directories(dir_.work() / "s");
  // a.pal stays in the working directory, but the palette is looked up beside the sprite, as
  // s/a.pal. Only the 8-bit sprite fails.
  fs::rename(dir_.work() / "a.spr", dir_.work() / "s/a.spr");
  const CliResult result = dir_.Run({"-x", "-o", "back", "s/a.spr", "b.spr"});
  EXPECT_EQ(result.out, kBanner + Line("b.spr") + Line("s/a.spr"));
  EXPECT_EQ(result.err,
            "ERROR: unable to open palette file 's/a.pal': No such file or directory\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(fs::exists(dir_.work() / "back/b.bmp"));
  EXPECT_FALSE(fs::exists(dir_.work() / "back/a.bmp"));
}

TEST_F(ExtractionRun, CommonPaletteOverridesPaletteBeside) {
  std::vector<std::uint32_t> other(8);
  // A grey ramp of equal channels: i = 2 gives 0x010101 * 60 = 0x3C3C3C, and i = 7 gives 0xD2D2D2.
  // No channel passes 255, since 7 * 30 = 210.
  for (int i = 0; i < 8; ++i) other[i] = 0x010101u * (i * 30);
  WritePalFile(dir_.work() / "other.pal", other);
  const CliResult result = dir_.Run({"-x", "-u", "other.pal", "-o", "back", "a.spr"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Picture back;
  ASSERT_TRUE(ReadBmpFile(dir_.work() / "back/a.bmp", back));
  // The extracted 8-bit picture carries a 256-entry palette. Its first eight entries come from
  // other.pal, while the pixel indices are unchanged from the source.
  ASSERT_EQ(back.palette.size(), 256u);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), back.palette.begin()));
  EXPECT_EQ(back.pixels, SpritePicture(8).pixels);
}

TEST_F(ExtractionRun, UnusableCommonPaletteEndsTheRun) {
  WritePalFile(dir_.work() / "empty.pal", {});
  // Neither a missing nor an empty -u palette lets any sprite be decoded: back/ stays empty after
  // both runs.
  const CliResult missing = dir_.Run({"-x", "-u", "none.pal", "-o", "back", "a.spr"});
  EXPECT_EQ(missing.out, kBanner);
  EXPECT_EQ(missing.err,
            "ERROR: unable to open palette file 'none.pal': No such file or directory\n");
  EXPECT_EQ(missing.exitCode, 2);
  const CliResult empty = dir_.Run({"-x", "-u", "empty.pal", "-o", "back", "a.spr"});
  EXPECT_EQ(empty.err, "ERROR: common palette 'empty.pal' must hold 1 to 256 colors: it holds 0\n");
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(fs::is_empty(dir_.work() / "back"));
}

TEST_F(ExtractionRun, BadSpriteFilesAreReportedAndSkipped) {
  // Nine bytes cannot be read as a sprite, and 64 'x' bytes are not recognized as one. Each gets
  // its own message.
  WriteFile(dir_.work() / "short.spr", "too short");
  WriteFile(dir_.work() / "other.spr", std::string(64, 'x'));
  // A header that claims far more pixels than its stream can describe.
  std::string wide = ReadFile(dir_.work() / "b.spr");
  // Only bytes 16 to 18 of a copy of the valid 24-bit sprite change. The header is still
  // recognized, so the failure comes from decoding, not from the header check.
  wide[16] = '\x40';
  wide[17] = '\x42';
  wide[18] = '\x0F';
  WriteFile(dir_.work() / "wide.spr", wide);
  const CliResult result =
      dir_.Run({"-x", "-o", "back", "short.spr", "other.spr", "wide.spr", "b.spr"});
  EXPECT_EQ(result.out,
            kBanner + Line("b.spr") + Line("wide.spr") + Line("other.spr") + Line("short.spr"));
  EXPECT_TRUE(LinesStartWith(result.err, {"ERROR: could not decode sprite image: 'wide.spr'",
                                          "ERROR: not an encoded sprite: other.spr",
                                          "ERROR: could not read file short.spr: "}));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(dir_.Listing(), Sorted({"a.bmp", "a.pal", "a.spr", "b.bmp", "b.spr", "back",
                                    "back/b.bmp", "other.spr", "short.spr", "wide.spr"}));
}

TEST_F(ExtractionRun, FailedWriteLeavesExistingBmpUntouched) {
  WriteBmpFile(dir_.work() / "big.bmp", NoisePicture(64, 64, 5));
  // Made without a size limit, so big.spr exists before the limited extraction.
  ASSERT_EQ(dir_.Run({"big.bmp"}).exitCode, 0);
  WriteFile(dir_.work() / "back/big.bmp", "old picture");
  CliRunSettings settings;
  settings.fileSizeLimit = 4096;
  const CliResult result = dir_.Run({"-x", "-o", "back", "big.spr"}, settings);
  EXPECT_EQ(result.err,
            "ERROR: unable to write file back/big.bmp; out of disk space?: File too large\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFile(dir_.work() / "back/big.bmp"), "old picture");
  // rfind with position 0 tests for a prefix, keeping back/ and its entries. The limited write
  // must leave only the old back/big.bmp there, with no temporary file beside it.
  EXPECT_EQ(Sorted({"back", "back/big.bmp"}), [&] {
    std::vector<std::string> names;
    for (const std::string& n : dir_.Listing()) {
      if (n.rfind("back", 0) == 0) names.push_back(n);
    }
    return names;
  }());
}

}  // namespace
}  // namespace picopak::testing
