/*
 * Tests option parsing. ParseSwitchValue reads a strict decimal integer and clamps it to the int32
 * range. ParseSwitches walks the words, setting flags and taking values, and returns how many
 * words it used. ValidateOptions adds the switches that others imply and rejects quiet together
 * with verbose, and SetOutputDirectory normalises the output folder.
 */
#include "picopak/driver/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace picopak {
namespace {

TEST(ParseSwitchValue, DecimalIntegersOnlyAndSaturates) {
  const struct {
    const char* word;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"12", 12},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"000000000000000000042", 42},
      {"99999999999999999999999999", INT32_MAX},
      // Anything else is refused.
      {"", std::nullopt},
      {"ff", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"  \t-7", std::nullopt},
      {"-7x", std::nullopt},
      {"7 ", std::nullopt},
      {"- 3", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
  };
  // Only an optional sign followed by digits is accepted, with no spaces around them. Leading
  // zeros are fine, and a value of any length past the range saturates rather than failing.
  for (const auto& c : cases) EXPECT_EQ(ParseSwitchValue(c.word), c.value) << c.word;
}

TEST(CountBits, CountsSetBits) {
  EXPECT_EQ(CountBits(0), 0);
  // The two flags are distinct single bits, so their OR counts 2; all 32 bits set counts 32.
  EXPECT_EQ(CountBits(FLAG_FAST | FLAG_SIZE_OPTIMIZED), 2);
  EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
}

// Passes the vector as argc/argv, and sends messages to a local string that is thrown away when
// the caller gives none.
int Parse(std::vector<const char*> words, Options& options, std::string* errors = nullptr) {
  std::string ignored;
  return ParseSwitches(static_cast<int>(words.size()), words.data(), options,
                       errors != nullptr ? *errors : ignored);
}

TEST(ParseSwitches, CombinedWordTakesValuesInLetterOrder) {
  Options options;
  // One letter of -8plw takes the values 3 and 4 as keyX and keyY, so 3 words are used; x.bmp is
  // not reached.
  EXPECT_EQ(Parse({"-8plw", "3", "4", "x.bmp"}, options), 3);
  EXPECT_EQ(options.flags,
            FLAG_8BIT | FLAG_WRITE_PALETTE | FLAG_KEY_LOCATION | FLAG_WINDOWS_PALETTE);
  EXPECT_EQ(options.keyX, 3);
  EXPECT_EQ(options.keyY, 4);
}

TEST(ParseSwitches, KeepsReferencesToPaletteWords) {
  Options options;
  std::vector<const char*> words = {"-QCU", "q.pal", "1", "2", "3", "u.pal"};
  // Values are taken in letter order: q.pal for the quantize palette, 1 2 3 for the key colour,
  // then u.pal for the common palette, using all six words.
  EXPECT_EQ(Parse(words, options), 6);
  EXPECT_EQ(options.quantizePaletteFile, words[1]);
  EXPECT_EQ(options.commonPaletteFile, words[5]);
  EXPECT_EQ(options.KeyColor(), 0x010203u);
  EXPECT_EQ(options.flags, FLAG_QUANTIZE_COMMON | FLAG_COLOR_KEY | FLAG_USE_COMMON);
}

TEST(ParseSwitches, MissingValuesUseNoWordAndFlagAnError) {
  Options options;
  std::string errors;
  // -o takes dir, then -c needs three numbers but only 1 is left. It takes none and sets
  // FLAG_ERROR, so the count stops at 2 and 1 stays unused.
  EXPECT_EQ(Parse({"-oc", "dir", "1"}, options, &errors), 2);
  EXPECT_EQ(options.flags, FLAG_OUTPUT_DIR | FLAG_COLOR_KEY | FLAG_ERROR);
  EXPECT_EQ(options.outputDir, "dir/");
  EXPECT_EQ(errors, "ERROR: expected R,G,B values for -c\n");
}

TEST(ParseSwitches, ValueThatIsNoNumberIsTakenAndFlagged) {
  Options options;
  std::string errors;
  // ff is consumed as a value even though it is no number, so 4 words are used and x.bmp is left;
  // red and blue still get 1 and 3.
  EXPECT_EQ(Parse({"-c", "1", "ff", "3", "x.bmp"}, options, &errors), 4);
  EXPECT_TRUE(options.Has(FLAG_ERROR));
  EXPECT_EQ(options.keyRed, 1);
  EXPECT_EQ(options.keyBlue, 3);
  EXPECT_EQ(errors, "ERROR: invalid value 'ff' for -c: expected a decimal integer\n");
}

TEST(ParseSwitches, LongOptions) {
  const struct {
    std::vector<const char*> words;
    int used;
    bool error;
    bool help, version, quiet, verbose;
    std::int32_t jobs;
  } cases[] = {
      {{"--help", "x"}, 1, false, true, false, false, false, 0},
      {{"--version"}, 1, false, false, true, false, false, 0},
      {{"--quiet"}, 1, false, false, false, true, false, 0},
      {{"--verbose"}, 1, false, false, false, false, true, 0},
      {{"--jobs", "3", "x"}, 2, false, false, false, false, false, 3},
      {{"--jobs=4"}, 1, false, false, false, false, false, 4},
      {{"--jobs", "0"}, 2, true, false, false, false, false, 0},
      {{"--jobs", "two"}, 2, true, false, false, false, false, 0},
      {{"--jobs"}, 1, true, false, false, false, false, 0},
      {{"--jobs="}, 1, true, false, false, false, false, 0},
      {{"--Quiet"}, 1, true, false, false, false, false, 0},
      {{"--quiet=1"}, 1, true, false, false, false, false, 0},
      {{"--"}, 1, false, false, false, false, false, 0},
  };
  // --jobs takes its value from the next word or after =, and zero, a non-number or a missing
  // value is an error. Case matters, a switch that takes no value refuses =, and a lone -- uses
  // one word and sets nothing.
  for (const auto& c : cases) {
    Options options;
    std::string errors;
    EXPECT_EQ(Parse(c.words, options, &errors), c.used) << c.words[0];
    EXPECT_EQ(options.Has(FLAG_ERROR), c.error) << c.words[0];
    // rfind from position 0 tests whether errors starts with "ERROR: ".
    EXPECT_EQ(errors.rfind("ERROR: ", 0) == 0, c.error) << c.words[0];
    EXPECT_EQ(options.help, c.help) << c.words[0];
    EXPECT_EQ(options.version, c.version) << c.words[0];
    EXPECT_EQ(options.quiet, c.quiet) << c.words[0];
    EXPECT_EQ(options.verbose, c.verbose) << c.words[0];
    EXPECT_EQ(options.jobs, c.jobs) << c.words[0];
    EXPECT_EQ(options.flags & ~FLAG_ERROR, 0u) << c.words[0];
  }
  Options defaults;
  // A default Options has jobs 0, as the cases above show, yet JobCount still yields at least one.
  EXPECT_GE(defaults.JobCount(), 1);
}

TEST(ParseSwitches, UnknownLetterIsEscaped) {
  Options options;
  std::string errors;
  // The newline letter appears escaped as \n inside the message.
  Parse({"-\n"}, options, &errors);
  EXPECT_EQ(errors, "ERROR: invalid switch '\\n' specified\n");
}

TEST(ParseSwitches, TwentyFourAndLonePrefix) {
  Options options;
  // A lone - uses its word and sets nothing, and -24 is one switch for 24-bit. -42 is refused, and
  // since options is reused, FLAG_ERROR joins the flag left by the previous call.
  EXPECT_EQ(Parse({"-"}, options), 1);
  EXPECT_EQ(options.flags, 0u);
  EXPECT_EQ(Parse({"-24"}, options), 1);
  EXPECT_EQ(options.flags, FLAG_24BIT);
  EXPECT_EQ(Parse({"-42"}, options), 1);
  EXPECT_EQ(options.flags, FLAG_24BIT | FLAG_ERROR);
}

TEST(ValidateOptions, AddsImpliedSwitches) {
  const struct {
    std::uint32_t given;
    std::uint32_t result;
  } cases[] = {
      {FLAG_8BIT, FLAG_8BIT | FLAG_WRITE_PALETTE},
      {FLAG_WINDOWS_PALETTE, FLAG_WINDOWS_PALETTE | FLAG_WRITE_PALETTE},
      {FLAG_QUANTIZE_COMMON, FLAG_QUANTIZE_COMMON | FLAG_8BIT},
      {FLAG_USE_COMMON | FLAG_WINDOWS_PALETTE, FLAG_USE_COMMON | FLAG_WINDOWS_PALETTE | FLAG_8BIT},
      {FLAG_8BIT | FLAG_QUANTIZE_COMMON, FLAG_8BIT | FLAG_QUANTIZE_COMMON},
      {FLAG_EXTRACT | FLAG_USE_COMMON | FLAG_OUTPUT_DIR,
       FLAG_EXTRACT | FLAG_USE_COMMON | FLAG_OUTPUT_DIR | FLAG_8BIT},
      {FLAG_FAST | FLAG_FAST, FLAG_FAST},
      {FLAG_24BIT | FLAG_COLOR_KEY, FLAG_24BIT | FLAG_COLOR_KEY},
      {0, 0},
  };
  // The 8-bit and Windows-palette flags imply writing a palette, quantizing to or using a common
  // palette implies 8-bit, and flags already present are left unchanged.
  for (const auto& c : cases) {
    Options options;
    options.flags = c.given;
    EXPECT_TRUE(ValidateOptions(options)) << std::hex << c.given;
    EXPECT_EQ(options.flags, c.result) << std::hex << c.given;
  }
}

TEST(ValidateOptions, AcceptsBoundaryKeys) {
  // Key values at the edges, 0, 255 and INT32_MAX, pass validation.
  Options options;
  options.flags = FLAG_COLOR_KEY;
  options.keyRed = 255;
  options.keyBlue = 0;
  EXPECT_TRUE(ValidateOptions(options));
  options.flags = FLAG_KEY_LOCATION;
  options.keyX = 0;
  options.keyY = INT32_MAX;
  EXPECT_TRUE(ValidateOptions(options));
}

TEST(ValidateOptions, QuietAndVerboseExcludeEachOther) {
  Options options;
  options.quiet = options.verbose = true;
  EXPECT_FALSE(ValidateOptions(options));
}

TEST(SetOutputDirectory, EndsInSeparatorOrIsEmptyForTheCurrentDirectory) {
  const std::string longPath = std::string(1000, 'd');
  const struct {
    const char* path;
    std::string result;
  } cases[] = {
      {"out", "out/"},
      {"out/", "out/"},
      {"/", "/"},
      {"c:", "c:/"},
      {"", ""},
      {nullptr, ""},
      {longPath.c_str(), longPath + "/"},
  };
  // The previous value is replaced in every case. A path gets a / unless it already ends in one,
  // and an empty or null path gives the empty string; a 1000-character path is kept whole.
  for (const auto& c : cases) {
    std::string outputDir = "previous/";
    SetOutputDirectory(outputDir, c.path);
    EXPECT_EQ(outputDir, c.result) << (c.path ? c.path : "(null)");
  }
}

}  // namespace
}  // namespace picopak
