#include "picopak/driver/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace picopak {
namespace {

TEST(ParseSwitchValue, ReadsLikeAtoiAndSaturates) {
  const struct {
    const char* word;
    std::int32_t value;
  } cases[] = {
      {"12", 12},
      {"  \t-7x", -7},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"- 3", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"000000000000000000042", 42},
      {"99999999999999999999999999", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSwitchValue(c.word), c.value) << c.word;
}

TEST(CountBits, CountsSetBits) {
  EXPECT_EQ(CountBits(0), 0);
  EXPECT_EQ(CountBits(FLAG_FAST | FLAG_SIZE_OPTIMIZED), 2);
  EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
}

int Parse(std::vector<const char*> words, Options& options) {
  return ParseSwitches(static_cast<int>(words.size()), words.data(), options);
}

TEST(ParseSwitches, CombinedWordTakesValuesInLetterOrder) {
  Options options;
  EXPECT_EQ(Parse({"-8plw", "3", "4", "x.bmp"}, options), 3);
  EXPECT_EQ(options.flags,
            FLAG_8BIT | FLAG_WRITE_PALETTE | FLAG_KEY_LOCATION | FLAG_WINDOWS_PALETTE);
  EXPECT_EQ(options.keyX, 3);
  EXPECT_EQ(options.keyY, 4);
}

TEST(ParseSwitches, KeepsReferencesToPaletteWords) {
  Options options;
  std::vector<const char*> words = {"-QCU", "q.pal", "1", "2", "3", "u.pal"};
  EXPECT_EQ(Parse(words, options), 6);
  EXPECT_EQ(options.quantizePaletteFile, words[1]);
  EXPECT_EQ(options.commonPaletteFile, words[5]);
  EXPECT_EQ(options.KeyColor(), 0x010203u);
  EXPECT_EQ(options.flags, FLAG_QUANTIZE_COMMON | FLAG_COLOR_KEY | FLAG_USE_COMMON);
}

TEST(ParseSwitches, MissingValuesUseNoWordAndFlagAnError) {
  Options options;
  EXPECT_EQ(Parse({"-oc", "dir", "1"}, options), 2);
  EXPECT_EQ(options.flags, FLAG_OUTPUT_DIR | FLAG_COLOR_KEY | FLAG_ERROR);
  EXPECT_EQ(options.outputDir, "dir/");
}

TEST(ParseSwitches, TwentyFourAndLonePrefix) {
  Options options;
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
  for (const auto& c : cases) {
    Options options;
    options.flags = c.given;
    EXPECT_TRUE(ValidateOptions(options)) << std::hex << c.given;
    EXPECT_EQ(options.flags, c.result) << std::hex << c.given;
  }
}

TEST(ValidateOptions, AcceptsBoundaryKeys) {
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

TEST(SetOutputDirectory, EndsInSeparator) {
  const std::string cwd = std::filesystem::current_path().string();
  const std::string longPath = std::string(1000, 'd');
  const struct {
    const char* path;
    std::string result;
  } cases[] = {
      {"out", "out/"},
      {"out/", "out/"},
      {"/", "/"},
      {"c:", "c:/"},
      {"", cwd + "/"},
      {nullptr, cwd + "/"},
      {longPath.c_str(), longPath + "/"},
  };
  for (const auto& c : cases) {
    std::string outputDir = "previous/";
    SetOutputDirectory(outputDir, c.path);
    EXPECT_EQ(outputDir, c.result) << (c.path ? c.path : "(null)");
  }
}

}  // namespace
}  // namespace picopak
