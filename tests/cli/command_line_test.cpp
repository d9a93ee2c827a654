// The command line seen from outside: banner, usage, switch messages, switch values, long
// options, validation order and exit codes of invocations that end before any file is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picopak/version.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

// The usage exactly as printed after the banner, blank lines and the Windows-style example path
// included.
const std::string kUsage =
    " picopak [switches] files\n"
    "  -o path  output directory\n"
    "  -e       fast encoding of images (default)\n"
    "  -d       optimize encoding for decode performance\n"
    "  -s       optimize encoding for small image size\n"
    "  -x       extract/decode images into Windows BMP format\n"
    "  -24      output 24-bit color encoded images; expands 8-bit images\n"
    "  -8       output 8-bit palette encoded images; quantizes 24-bit images\n"
    "  -c R G B specify a red, green, blue color value for transparency\n"
    "  -l X Y   use the pixel color at (X,Y) for transparency\n"
    "  -p       output a color palette for each compressed file\n"
    "  -w       make palette compatible with Microsoft Windows\n"
    "  -q file  color quantize all images and output common color palette\n"
    "  -u file  use common color palette\n"
    "\n"
    " Example:\n"
    "   picopak -8plw 0 0 *.bmp\n"
    "or\n"
    "   picopak -xo c:\\images *.spr\n"
    "\n";

// Appended to kUsage only for --help, never on a bare invocation.
const std::string kLongOptions =
    " Long options, anywhere among the switches:\n"
    "  --quiet    no banner and no progress lines (errors and warnings stay)\n"
    "  --verbose  per file: the key chosen, the palette's size, the bytes written\n"
    "  --jobs N   files worked on at once (default: the number of cores)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "  --         every later word is a file name\n"
    "\n";

// The leading newline leaves a blank line between any earlier output and this message.
const std::string kNoFiles = "\nNo files specified\n";
// Printed with no banner in front.
const std::string kVersion = "picopak " PICOPAK_VERSION_STRING "\n";

TEST(CommandLine, NoArgumentsShowsBannerAndUsage) {
  // The usage alone: the long options are for --help.
  TempDir dir;
  // An empty list still runs PICOPAK_BINARY, because Start puts it first in argv.
  const CliResult result = dir.Run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kBanner + kUsage);
  EXPECT_EQ(result.err, "");
}

// One invocation with its arguments and the exact stdout after the optional banner, stderr and
// exit code. banner is false where --quiet or --version suppresses it.
struct CommandCase {
  const char* title;
  std::vector<std::string> args;
  std::string out;  // after the banner
  std::string err;
  int exitCode;
  bool banner = true;
};

// Lets gtest show a case by its title in messages instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.title;
}

// The cases check how words are consumed. "-cq 1 2 3" gives all three numbers to -c, leaving -q
// without a file. "-l 0 f.bmp" takes f.bmp as the Y value, so no files remain and kNoFiles
// appears.
class CommandLineCases : public ::testing::TestWithParam<CommandCase> {};

// Each case gets a fresh TempDir, so the listing check sees only what this run created.
TEST_P(CommandLineCases, PrintsExactlyAndExits) {
  const CommandCase& c = GetParam();
  TempDir dir;
  const CliResult result = dir.Run(c.args);
  // The ternary yields const char*, and adding c.out makes either branch a std::string. An empty
  // c.out means the run stopped at an error while file names remained.
  EXPECT_EQ(result.out, (c.banner ? kBanner : "") + c.out);
  // The error text is checked byte for byte. In EmptyValues, each of the two empty words gets its
  // own error while the "0" between them passes. In HugeValuesSaturate, out-of-range numbers
  // appear clamped to 2147483647 and -2147483648.
  EXPECT_EQ(result.err, c.err);
  // Every invocation here ends with 0 or 1: 0 for help, version and switch-only lines without
  // errors, and 1 when any error is printed.
  EXPECT_EQ(result.exitCode, c.exitCode);
  // None of these invocations may create anything.
  EXPECT_TRUE(dir.Listing().empty());
}

// Invocations that end before a run: switch-only command lines, switch errors, and every
// validation rule in its order (each case also breaks a later rule, so the first one must win).
INSTANTIATE_TEST_SUITE_P(
    , CommandLineCases,
    ::testing::Values(
        CommandCase{"OnlySwitches", {"-e", "-8"}, kNoFiles, "", 0},
        CommandCase{"ValuesUseUpTheWords", {"-o", "out"}, kNoFiles, "", 0},
        CommandCase{"LonePrefixIgnored", {"-"}, kNoFiles, "", 0},
        CommandCase{
            "UnknownLetterAlone", {"-z"}, kNoFiles, "ERROR: invalid switch 'z' specified\n", 1},
        CommandCase{"UnknownLetterAsTyped",
                    {"-Z", "f.bmp"},
                    "",
                    "ERROR: invalid switch 'Z' specified\n",
                    1},
        CommandCase{
            "TwoWithoutFour", {"-2", "f.bmp"}, "", "ERROR: invalid switch '2' specified\n", 1},
        CommandCase{"TwoFive",
                    {"-25", "f.bmp"},
                    "",
                    "ERROR: invalid switch '2' specified\nERROR: invalid switch '5' specified\n",
                    1},
        CommandCase{"ColorKeyShortOfValues",
                    {"-c", "1", "2"},
                    "",
                    "ERROR: expected R,G,B values for -c\n",
                    1},
        CommandCase{"LocationShortOfValues",
                    {"f.bmp", "-l", "3"},
                    "",
                    "ERROR: expected X,Y location for -l\n",
                    1},
        CommandCase{
            "OutputWithoutPath", {"-o"}, kNoFiles, "ERROR: expected output path for -o\n", 1},
        CommandCase{"QuantizeWithoutFile",
                    {"-q"},
                    kNoFiles,
                    "ERROR: expected output palette file name for -q\n",
                    1},
        CommandCase{"UseWithoutFile",
                    {"-u"},
                    kNoFiles,
                    "ERROR: expected input palette file namefor -u\n",
                    1},
        CommandCase{"EveryErrorPrinted",
                    {"-z", "-y2", "-c"},
                    kNoFiles,
                    "ERROR: invalid switch 'z' specified\nERROR: invalid switch 'y' specified\n"
                    "ERROR: invalid switch '2' specified\nERROR: expected R,G,B values for -c\n",
                    1},
        // -c takes the three words, so nothing is left for -q.
        CommandCase{"LettersTakeValuesInOrder",
                    {"-cq", "1", "2", "3"},
                    kNoFiles,
                    "ERROR: expected output palette file name for -q\n",
                    1},
        CommandCase{"ValuesMayBeginWithDash",
                    {"-c", "-1", "-2", "-3", "f.bmp"},
                    "",
                    "ERROR: invalid color key (-1,-2,-3) for -c\n",
                    1},
        CommandCase{"SlashStartsAFileName",
                    {"/z", "-x", "-p"},
                    "",
                    "ERROR: -x can only be used with -o and -u\n",
                    1},
        CommandCase{"SwitchErrorSilencesValidation",
                    {"-z", "-x", "-p", "f.bmp"},
                    "",
                    "ERROR: invalid switch 'z' specified\n",
                    1},
        CommandCase{"ExtractOnlyWithOutputAndUse",
                    {"-XO", "out", "-P", "-e", "-d", "f.spr"},
                    "",
                    "ERROR: -x can only be used with -o and -u\n",
                    1},
        CommandCase{"OneEncodingMethod",
                    {"-e", "-d", "-8", "-24", "f.bmp"},
                    "",
                    "ERROR: must specify only one encoding method: -e, -d, or -s\n",
                    1},
        CommandCase{"EightAndTwentyFour",
                    {"-8", "-24", "-c", "0", "0", "0", "-l", "0", "0", "f.bmp"},
                    "",
                    "ERROR: -8 and -24 can not be used together\n",
                    1},
        CommandCase{"ColorKeyAndLocation",
                    {"-c", "0", "0", "0", "-l", "0", "0", "-24", "-w", "f.bmp"},
                    "",
                    "ERROR: -c and -l can not be used together\n",
                    1},
        CommandCase{"TwentyFourWithPalette",
                    {"-24", "-q", "p.pal", "-u", "p.pal", "f.bmp"},
                    "",
                    "ERROR: -24 can not be used with palette options, use -8 instead\n",
                    1},
        CommandCase{"TwentyFourWithWindows",
                    {"-24w", "f.bmp"},
                    "",
                    "ERROR: -24 can not be used with palette options, use -8 instead\n",
                    1},
        CommandCase{"QuantizeAndUse",
                    {"-q", "p.pal", "-u", "p.pal", "-l", "-1", "0", "f.bmp"},
                    "",
                    "ERROR: -q and -u are incompatible options\n",
                    1},
        CommandCase{"NegativeLocation",
                    {"-l", "-1", "0", "f.bmp"},
                    "",
                    "ERROR: invalid location (-1,0) for -l\n",
                    1},
        CommandCase{"ColorKeyOutOfRange",
                    {"-c", "256", "0", "0", "f.bmp"},
                    "",
                    "ERROR: invalid color key (256,0,0) for -c\n",
                    1},
        CommandCase{"HugeValuesSaturate",
                    {"-c", "0", "99999999999", "-99999999999", "f.bmp"},
                    "",
                    "ERROR: invalid color key (0,2147483647,-2147483648) for -c\n",
                    1},
        CommandCase{"LastValuesWin",
                    {"-c", "1", "2", "3", "-c", "4", "5", "300", "f.bmp"},
                    "",
                    "ERROR: invalid color key (4,5,300) for -c\n",
                    1},
        // Switch values are decimal integers and nothing else; the words are still taken.
        CommandCase{"HexValue",
                    {"-c", "ff", "0", "0", "f.bmp"},
                    "",
                    "ERROR: invalid value 'ff' for -c: expected a decimal integer\n",
                    1},
        CommandCase{"FractionValue",
                    {"-l", "1.5", "0", "f.bmp"},
                    "",
                    "ERROR: invalid value '1.5' for -l: expected a decimal integer\n",
                    1},
        CommandCase{"EmptyValues",
                    {"-c", "", "0", "", "f.bmp"},
                    "",
                    "ERROR: invalid value '' for -c: expected a decimal integer\n"
                    "ERROR: invalid value '' for -c: expected a decimal integer\n",
                    1},
        CommandCase{"FileNameAsValue",
                    {"-l", "0", "f.bmp"},
                    kNoFiles,
                    "ERROR: invalid value 'f.bmp' for -l: expected a decimal integer\n",
                    1},
        CommandCase{"ValueWithControlCharacter",
                    {"-c", "1\n", "0", "0", "f.bmp"},
                    "",
                    "ERROR: invalid value '1\\n' for -c: expected a decimal integer\n",
                    1},
        // Long options.
        CommandCase{"Help", {"--help"}, kUsage + kLongOptions, "", 0},
        CommandCase{"HelpAmongOthers", {"-e", "f.bmp", "--help"}, kUsage + kLongOptions, "", 0},
        CommandCase{"QuietHelp", {"--quiet", "--help"}, kUsage + kLongOptions, "", 0, false},
        CommandCase{"Version", {"--version"}, kVersion, "", 0, false},
        CommandCase{"VersionWithSwitchError",
                    {"-z", "--version"},
                    kVersion,
                    "ERROR: invalid switch 'z' specified\n",
                    1,
                    false},
        CommandCase{"QuietWithoutFiles", {"--quiet", "-e"}, kNoFiles, "", 0, false},
        CommandCase{
            "UnknownLongOption", {"--bogus", "f.bmp"}, "", "ERROR: unknown option '--bogus'\n", 1},
        CommandCase{"LongOptionsAreExact",
                    {"--QUIET", "f.bmp"},
                    "",
                    "ERROR: unknown option '--QUIET'\n",
                    1},
        CommandCase{"JobsZero",
                    {"--jobs", "0", "f.bmp"},
                    "",
                    "ERROR: invalid value '0' for --jobs: expected a whole number from 1 up\n",
                    1},
        CommandCase{"JobsNotANumber",
                    {"--jobs=many", "f.bmp"},
                    "",
                    "ERROR: invalid value 'many' for --jobs: expected a whole number from 1 up\n",
                    1},
        CommandCase{"JobsWithoutValue",
                    {"--jobs"},
                    kNoFiles,
                    "ERROR: expected a number of jobs for --jobs\n",
                    1},
        CommandCase{"QuietAndVerbose",
                    {"--quiet", "--verbose", "f.bmp"},
                    "",
                    "ERROR: --quiet and --verbose can not be used together\n",
                    1,
                    false},
        // After "--" switch words are file names: here, every file is missing.
        CommandCase{"DoubleDashBeforeSwitchWords",
                    {"-x", "-z", "--", "-p"},
                    "",
                    "ERROR: invalid switch 'z' specified\n",
                    1}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
      // Test names come from the titles, so each title must be unique and made only of letters,
      // digits and underscores.
      return std::string(info.param.title);
    });

}  // namespace
}  // namespace picopak::testing
