// What the runs say: every message about a file names it and, where known, the reason, after
// the words users know; warnings never change the exit code; names can neither split a line
// nor forge one; --quiet, --verbose and --jobs; running out of memory is always said.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// Files the cases start from: a.bmp (8-bit, 8 colors) and b.bmp (24-bit) of the sprite
// picture, a.spr with a.pal beside it and b.spr made from them, and an empty folder back/.
void MakeInputs(const TempDir& dir) {
  // a.bmp is the 8-bit picture, so encoding it with -p also writes a.pal beside a.spr, while the
  // 24-bit b.bmp gives only b.spr; every case and test relies on these three outputs.
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(8));
  WriteBmpFile(dir.work() / "b.bmp", SpritePicture(24));
  // The encode must succeed before any case runs, because sprite cases read a.spr, a.pal and b.spr
  // as made here.
  ASSERT_EQ(dir.Run({"-p", "a.bmp", "b.bmp"}).exitCode, 0);
  // back/ is created so that "-o back" has somewhere to write, while cases that use "-o missing"
  // name a folder that is never made.
  fs::create_directory(dir.work() / "back");
}

// A BMP file whose compression field names a kind that is not read (4: JPEG or RLE24).
void WriteCompressedBmp(const fs::path& path) {
  // The picture is first written as a normal 24-bit BMP, so that only the compression field
  // differs from a readable file.
  WriteBmpFile(path, SpritePicture(24));
  std::string bytes = ReadFile(path);
  // Offset 30 is where the BMP info header keeps its compression field, and only the low byte of
  // that field is overwritten here.
  bytes[30] = 4;
  WriteFile(path, bytes);
}

// One row of the parameterized message table: how to set up the files, what to run, and what the
// run must print, return and leave behind.
struct MessageCase {
  const char* title;
  // Runs once in each of the two directories the test uses, after MakeInputs, so it may change or
  // remove the files MakeInputs made.
  std::function<void(const TempDir&)> setup;  // after MakeInputs
  std::vector<std::string> args;
  int exitCode;
  // Checked with LinesStartWith against the run's stderr, so entries such as "ERROR: could not
  // read file short.spr: " leave the system's reason text open.
  std::vector<std::string> errStarts;  // stderr, line by line
  std::vector<std::string> outputs;    // files that exist afterwards
};

// gtest calls this to show a parameter in failure output, and printing only the title keeps the
// std::function member out of it.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.title;
}

// The setup for cases that need nothing beyond the MakeInputs files.
const auto kNothing = [](const TempDir&) {};

class Messages : public ::testing::TestWithParam<MessageCase> {};

// Each case runs with one worker and with four, which must print and write alike.
TEST_P(Messages, NameTheFileAndTheReason) {
  const MessageCase& c = GetParam();
  // Two separate directories are used because each run writes files, and both runs must start from
  // the same inputs.
  TempDir dir, fourJobs;
  for (const TempDir* d : {&dir, &fourJobs}) {
    MakeInputs(*d);
    c.setup(*d);
  }
  // The snapshot comes from dir only and is taken after setup, so the check below catches
  // temporary files the run itself leaves behind.
  const std::vector<std::string> temporaryBefore = dir.TemporaryFiles();
  const CliResult result = RunWithOneAndFourJobs(dir, fourJobs, c.args);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_TRUE(LinesStartWith(result.err, c.errStarts));
  for (const std::string& output : c.outputs) {
    // Outputs are looked up only in dir, the one-job directory.
    EXPECT_TRUE(fs::exists(dir.work() / output)) << output;
  }
  EXPECT_EQ(dir.TemporaryFiles(), temporaryBefore);
}

// The empty prefix gives names like Messages.NameTheFileAndTheReason/MissingPicture, with the
// title supplied by the generator at the end.
INSTANTIATE_TEST_SUITE_P(
    , Messages,
    ::testing::Values(
        // Reading pictures.
        MessageCase{"MissingPicture",
                    kNothing,
                    {"missing.bmp"},
                    2,
                    {"ERROR: unable to option file 'missing.bmp': No such file or directory"},
                    {}},
        MessageCase{"NotAPicture",
                    [](const TempDir& d) { WriteFile(d.work() / "note.bmp", "just text"); },
                    {"note.bmp"},
                    2,
                    {"ERROR: unable to read file header: 'note.bmp'"},
                    {}},
        MessageCase{"UnsupportedPicture",
                    [](const TempDir& d) { WriteCompressedBmp(d.work() / "packed.bmp"); },
                    {"packed.bmp"},
                    2,
                    {"ERROR: unsupported bitmap format: 'packed.bmp': "},
                    {}},
        // Reading sprites and their palettes.
        MessageCase{"MissingSprite",
                    kNothing,
                    {"-x", "missing.spr"},
                    2,
                    {"ERROR: unable to open file missing.spr: No such file or directory"},
                    {}},
        MessageCase{
            "NotASprite",
            [](const TempDir& d) { WriteFile(d.work() / "other.spr", std::string(64, 'x')); },
            {"-x", "other.spr"},
            2,
            {"ERROR: not an encoded sprite: other.spr"},
            {}},
        MessageCase{"ShortSprite",
                    [](const TempDir& d) { WriteFile(d.work() / "short.spr", "too short"); },
                    {"-x", "short.spr"},
                    2,
                    {"ERROR: could not read file short.spr: "},
                    {}},
        MessageCase{"UndecodableSprite",
                    [](const TempDir& d) {
                      // The broken sprite is written as wide.spr, so b.spr stays intact for the
                      // other cases, which get fresh directories anyway.
                      std::string wide = ReadFile(d.work() / "b.spr");
                      wide[18] = '\x0F';  // a width the stream cannot cover
                      WriteFile(d.work() / "wide.spr", wide);
                    },
                    {"-x", "-o", "back", "wide.spr"},
                    2,
                    {"ERROR: could not decode sprite image: 'wide.spr'"},
                    {}},
        MessageCase{"PaletteBesideMissing",
                    [](const TempDir& d) { fs::remove(d.work() / "a.pal"); },
                    {"-x", "-o", "back", "a.spr"},
                    2,
                    {"ERROR: unable to open palette file 'a.pal': No such file or directory"},
                    {}},
        MessageCase{"PaletteOfAnotherVersion",
                    [](const TempDir& d) {
                      // A well-formed JASC-PAL header with CRLF line ends and a single color, so
                      // the version field, 0200, is the only thing refused.
                      WriteFile(d.work() / "v.pal", "JASC-PAL\r\n0200\r\n1\r\n0 0 0\r\n");
                    },
                    {"-u", "v.pal", "a.bmp"},
                    2,
                    {"ERROR: unsupported JASC-PAL file version: 0200: 'v.pal'",
                     "       only version 0100 is supported."},
                    {}},
        MessageCase{"NotAPalette",
                    [](const TempDir& d) { WriteFile(d.work() / "bad.pal", "hello"); },
                    {"-x", "-u", "bad.pal", "a.spr"},
                    2,
                    {"ERROR: unrecognized palette file format: use JASC-PAL files: 'bad.pal'"},
                    {}},
        MessageCase{
            "PaletteCutShort",
            [](const TempDir& d) { WriteFile(d.work() / "cut.pal", "JASC-PAL 0100 3 1 2 3"); },
            {"-u", "cut.pal", "a.bmp"},
            2,
            {"ERROR: unable to load palette file: 'cut.pal'"},
            {}},
        MessageCase{"EmptyCommonPalette",
                    [](const TempDir& d) { WritePalFile(d.work() / "empty.pal", {}); },
                    {"-u", "empty.pal", "a.bmp"},
                    2,
                    {"ERROR: common palette 'empty.pal' must hold 1 to 256 colors: it holds 0"},
                    {}},
        // Writing.
        MessageCase{"OutputDirectoryMissing",
                    kNothing,
                    {"-8", "-o", "missing", "a.bmp"},
                    2,
                    {"ERROR: unable to create output file 'missing/a.spr': No such file or "
                     "directory",
                     "ERROR: unable to write palette file: missing/a.pal: No such file or "
                     "directory"},
                    {}},
        MessageCase{"PictureOutputDirectoryMissing",
                    kNothing,
                    {"-x", "-o", "missing", "b.spr"},
                    2,
                    {"ERROR: could not write file missing/b.bmp: No such file or directory"},
                    {}},
        MessageCase{"LocationOutside",
                    kNothing,
                    {"-l", "12", "0", "a.bmp"},
                    2,
                    {"ERROR: location (12,0) is outside image 'a.bmp'"},
                    {}},
        // Names with control characters are escaped: one line each, nothing forged.
        MessageCase{"NamesCannotSplitOrForgeLines",
                    kNothing,
                    {"two\nlines.bmp", "x\nERROR: forged\r.bmp"},
                    2,
                    {"ERROR: unable to option file 'x\\nERROR: forged\\r.bmp': No such file",
                     "ERROR: unable to option file 'two\\nlines.bmp': No such file"},
                    {}},
        // Warnings leave the exit code alone.
        MessageCase{"KeyColorNotInPalette",
                    kNothing,
                    {"-c", "90", "70", "70", "a.bmp"},
                    0,
                    {"WARNING: no palette entry of 'a.bmp' is the color key 90,70,70: the "
                     "nearest, index 5 (64,64,64), is transparent"},
                    {"a.spr"}},
        MessageCase{
            "KeyColorInPalette", kNothing, {"-c", "255", "0", "255", "a.bmp"}, 0, {}, {"a.spr"}},
        MessageCase{
            "IndexesPastThePalette",
            [](const TempDir& d) {
              // Four colors, while a.spr came from the 8-color a.bmp and uses indexes up to 7,
              // which is the gap the expected warning reports.
              WritePalFile(d.work() / "small.pal", {0x000000, 0xFF0000, 0x00C000, 0xFF00FF});
            },
            {"-x", "-u", "small.pal", "-o", "back", "a.spr"},
            0,
            {"WARNING: 'a.spr' uses palette indexes up to 7 but 'small.pal' holds 4 "
             "colors: pixels past them come out black"},
            {"back/a.bmp"}},
        // File names that look like switches.
        MessageCase{"DoubleDashMakesFileNames",
                    [](const TempDir& d) { fs::copy(d.work() / "b.bmp", d.work() / "-x.bmp"); },
                    {"--", "-x.bmp"},
                    0,
                    {},
                    {"-x.spr"}},
        MessageCase{"NamesAPatternMatchedAreFileNames",
                    [](const TempDir& d) { fs::copy(d.work() / "b.bmp", d.work() / "-x.bmp"); },
                    {"-e", "*.bmp"},
                    0,
                    {},
                    {"-x.spr"}},
        // Temporary and hidden files are never taken by a pattern.
        MessageCase{"HiddenFilesAreNotMatched",
                    [](const TempDir& d) {
                      fs::create_directory(d.work() / "out");
                      fs::rename(d.work() / "b.spr", d.work() / "out" / "b.spr");
                      // If the pattern took this file, decoding "partial" would fail and the exit
                      // code would not be 0.
                      WriteFile(d.work() / "out" / ".picopak-Ab12Cd", "partial");
                    },
                    {"-x", "-o", "back", "out/*"},
                    0,
                    {},
                    {"back/b.bmp"}}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
      // gtest requires test names made of letters, digits and underscores and unique within the
      // suite, so every title must follow that rule.
      return std::string(info.param.title);
    });

// The optimizing encoders take rows up to a limit; a wider row is refused with the encoder's
// own reason (a sparse file: its 64 MiB row takes no room on disk).
TEST(RowLimit, OptimizingEncodersSayWhyARowIsRefused) {
  TempDir dir;
  // 1u << 26 is 67108864 pixels, and at one byte per pixel that is the 64 MiB row named above.
  WriteSparseRowBmp(dir.work() / "wide.bmp", 1u << 26);
  const std::string start = "ERROR: unable to write entire encoded image: 'wide.spr': ";
  // -s and -d are the two optimizing encoders, run on the same input one after the other.
  for (const char* encoder : {"-s", "-d"}) {
    const CliResult result = dir.Run({encoder, "wide.bmp"});
    EXPECT_EQ(result.exitCode, 2) << encoder;
    ASSERT_TRUE(LinesStartWith(result.err, {start})) << encoder;
    // The message must run past the fixed prefix and its newline by at least one character,
    // meaning the encoder's reason is present.
    EXPECT_GT(result.err.size(), start.size() + 1) << encoder << ": no reason given";
    // A refused encode must not leave a partial wide.spr.
    EXPECT_FALSE(std::filesystem::exists(dir.work() / "wide.spr")) << encoder;
  }
  // The fast encoder has no such limit.
  const CliResult fast = dir.Run({"-e", "wide.bmp"});
  EXPECT_EQ(fast.exitCode, 0) << fast.err;
}

TEST(Progress, QuietDropsBannerAndProgressLinesButNotMessages) {
  TempDir dir;
  MakeInputs(dir);
  // a.bmp encodes while missing.bmp fails, so quiet must still let the error through to stderr and
  // the exit code still becomes 2.
  const CliResult encoded = dir.Run({"--quiet", "-p", "a.bmp", "missing.bmp"});
  EXPECT_EQ(encoded.out, "");
  EXPECT_TRUE(LinesStartWith(encoded.err, {"ERROR: unable to option file 'missing.bmp'"}));
  EXPECT_EQ(encoded.exitCode, 2);
  // --quiet comes after -x here, checking that its position among the options does not matter.
  const CliResult extracted = dir.Run({"-x", "--quiet", "-o", "back", "a.spr", "b.spr"});
  EXPECT_EQ(extracted.out, "");
  EXPECT_EQ(extracted.err, "");
  EXPECT_EQ(extracted.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir.work() / "back/a.bmp"));
  // common.pal is not among the MakeInputs files, and only stdout and the exit code are checked
  // for this run.
  const CliResult quantized = dir.Run({"-q", "common.pal", "--quiet", "a.bmp"});
  EXPECT_EQ(quantized.out, "");
  EXPECT_EQ(quantized.exitCode, 0);
}

TEST(Progress, NamesInProgressLinesAreEscaped) {
  TempDir dir;
  // The file does not exist, so the run fails, but its progress line is still printed first, and
  // only stdout is compared.
  const CliResult result = dir.Run({"bad\nname.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") + Line("bad\\nname.bmp"));
}

TEST(Progress, VerboseTellsKeyPaletteAndBytesWritten) {
  TempDir dir;
  MakeInputs(dir);
  fs::create_directory(dir.work() / "out");
  const CliResult encoded =
      dir.Run({"--verbose", "-p", "-c", "255", "0", "255", "-o", "out", "a.bmp", "b.bmp"});
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  // Sizes are read after the run, so the expected text holds the byte counts that were actually
  // written.
  const auto size = [&](const char* name) {
    return std::to_string(fs::file_size(dir.work() / name));
  };
  // The progress lines come out with b.bmp before a.bmp. The 24-bit file reports its key as a
  // color triple, and the 8-bit file reports it as the palette index whose color matches.
  EXPECT_EQ(encoded.out, kBanner + std::string("\nEncoding images...\n") + Line("b.bmp") +
                             "  key: 255,0,255; palette: none; wrote out/b.spr (" +
                             size("out/b.spr") + " bytes)\n" + Line("a.bmp") +
                             "  key: index 3 (255,0,255); palette: 256 colors; wrote out/a.spr (" +
                             size("out/a.spr") + " bytes), out/a.pal (" + size("out/a.pal") +
                             " bytes)\n");

  const CliResult extracted = dir.Run({"-x", "--verbose", "-o", "back", "a.spr", "b.spr"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  // Extraction prints no "Encoding images..." line after the banner, and a.spr's palette line
  // names the a.pal file it was read from.
  EXPECT_EQ(extracted.out, kBanner + Line("b.spr") +
                               "  key: none; palette: none; wrote back/b.bmp (" +
                               size("back/b.bmp") + " bytes)\n" + Line("a.spr") +
                               "  key: none; palette: 256 colors from 'a.pal'; wrote back/a.bmp (" +
                               size("back/a.bmp") + " bytes)\n");

  // A run whose output folder is missing still prints its verbose line, ending "wrote nothing".
  // Its exit code is not checked here.
  const CliResult failed = dir.Run({"--verbose", "-o", "missing", "b.bmp"});
  EXPECT_EQ(failed.out, kBanner + std::string("\nEncoding images...\n") + Line("b.bmp") +
                            "  key: none; palette: none; wrote nothing\n");
}

// --jobs is read and checked now; what a run prints and writes never depends on it.
TEST(Progress, JobsChangeNothingARunPrintsOrWrites) {
  // Two directories with identical inputs, because each run writes outputs that the other must
  // match byte for byte.
  TempDir one, two;
  for (const TempDir* dir : {&one, &two}) {
    WriteBmpFile(dir->work() / "a.bmp", SpritePicture(8));
    WriteBmpFile(dir->work() / "n.bmp", NoisePicture(40, 30, 4));
  }
  const std::vector<std::string> args = {"-8", "-s", "a.bmp", "missing.bmp", "n.bmp"};
  // Both the separate-value form and the "=" form of --jobs are used, so both spellings must be
  // accepted.
  std::vector<std::string> withOne = {"--jobs", "1"}, withTwo = {"--jobs=2"};
  withOne.insert(withOne.end(), args.begin(), args.end());
  withTwo.insert(withTwo.end(), args.begin(), args.end());
  const CliResult a = one.Run(withOne);
  const CliResult b = two.Run(withTwo);
  // missing.bmp makes the exit code 2, so the comparison also covers error text and the files the
  // other inputs still produce.
  EXPECT_EQ(a.exitCode, 2);
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  // The listings are compared first, so the loop below only reads names that exist in both
  // directories.
  ASSERT_EQ(one.Listing(), two.Listing());
  for (const std::string& name : one.Listing()) {
    EXPECT_EQ(ReadFile(one.work() / name), ReadFile(two.work() / name)) << name;
  }
}

// Test builds of picopak make the N-th large allocation fail when asked. Wherever it fails, the
// run says "out of memory" and fails; it never fails silently, crashes or reports another fault.
TEST(OutOfMemory, IsReportedWhereverItHappens) {
  const std::vector<std::vector<std::string>> runs = {
      {"-8", "-s", "a.bmp", "b.bmp"},
      {"-q", "common.pal", "-d", "a.bmp", "b.bmp"},
      {"-u", "a.pal", "-w", "a.bmp", "b.bmp"},
      {"-x", "-o", "back", "a.spr", "b.spr"},
  };
  for (const std::vector<std::string>& args : runs) {
    // One directory serves every n for these arguments, so later runs see any files earlier runs
    // wrote.
    TempDir dir;
    MakeInputs(dir);
    int failed = 0;
    int clean = 0;
    // Count up until the run no longer reaches the N-th allocation three times in a row.
    for (int n = 1; clean < 3 && n < 400; ++n) {
      CliRunSettings settings;
      // The environment variable tells the test build which large allocation to fail.
      settings.environment = {{"PICOPAK_TEST_FAIL_ALLOCATION", std::to_string(n)}};
      const CliResult result = dir.Run(args, settings);
      // A label such as "-8 -s, allocation 5" that names the failing run in every message below.
      const std::string what = args[0] + " " + args[1] + ", allocation " + std::to_string(n);
      ASSERT_EQ(result.signal, 0) << what;
      if (result.exitCode == 0) {
        // A clean run may still print warnings, but no error.
        EXPECT_EQ(result.err.find("ERROR: "), std::string::npos) << what << "\n" << result.err;
        ++clean;
        continue;
      }
      clean = 0;
      ++failed;
      EXPECT_TRUE(result.exitCode == 1 || result.exitCode == 2) << what;  // 1: collecting names
      const std::vector<std::string> lines = Lines(result.err);
      ASSERT_FALSE(lines.empty()) << what << ": failed without a word";
      for (const std::string& line : lines) {
        // Every stderr line must start with the out-of-memory text, so a failure must not be
        // followed by a second, different error.
        EXPECT_EQ(line.rfind("ERROR: out of memory", 0), 0u) << what << ": " << line;
      }
    }
    // Without at least one failed run, the hook never reached any allocation and the test proves
    // nothing.
    EXPECT_GT(failed, 0) << args[0] << ": the allocation hook did not take effect";
    // This fails when the loop stopped at the n cap before seeing three clean runs in a row.
    EXPECT_EQ(clean, 3) << args[0];
  }
}

}  // namespace
}  // namespace picopak::testing
