/*
 * Tests CollectArguments, which turns expanded command-line words into Options, a FileList of
 * names and error text. Also tests PrintableName, which escapes control bytes in a name before it
 * is printed. The Collect helper drains the list with PopFront, so names come out in the reverse
 * of the order they were given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picopak/driver/entry_point.h"
#include "picopak/driver/messages.h"

namespace picopak {
namespace {

struct Collected {
  Options options;
  std::vector<std::string> files;  // in the order the run takes them
  std::string errors;
};

Collected Collect(const std::vector<ExpandedWord>& words) {
  Collected result;
  FileList list;
  EXPECT_TRUE(CollectArguments(words, result.options, list, result.errors));
  while (const char* name = list.PopFront()) result.files.push_back(name);
  return result;
}

TEST(CollectArguments, DoubleDashEndsTheSwitches) {
  // After --, words that look like switches are files: -x and --quiet land in files, quiet stays
  // false, and only the -o flag is set.
  const Collected c = Collect({{"-o"}, {"out"}, {"--"}, {"-x"}, {"--quiet"}, {"a.bmp"}});
  EXPECT_EQ(c.options.flags, FLAG_OUTPUT_DIR);
  EXPECT_FALSE(c.options.quiet);
  EXPECT_EQ(c.files, (std::vector<std::string>{"a.bmp", "--quiet", "-x"}));
  EXPECT_EQ(c.errors, "");
}

TEST(CollectArguments, DoubleDashTakenAsAValueIsAValue) {
  // Here -o consumes -- as its value, so the switches do not end; -x is still read as a switch,
  // and the directory gains a trailing /.
  const Collected c = Collect({{"-o"}, {"--"}, {"-x"}});
  EXPECT_EQ(c.options.outputDir, "--/");
  EXPECT_EQ(c.options.flags, FLAG_OUTPUT_DIR | FLAG_EXTRACT);
  EXPECT_TRUE(c.files.empty());
}

TEST(CollectArguments, NamesAPatternMatchedAreFileNames) {
  // A file called "-x.bmp" found by "*.bmp" must not turn into the switches -x, -. and so on.
  const Collected c = Collect({{"-e"}, {"-x.bmp", true}, {"b.bmp", true}});
  EXPECT_EQ(c.options.flags, FLAG_FAST);
  EXPECT_EQ(c.files, (std::vector<std::string>{"b.bmp", "-x.bmp"}));
  EXPECT_EQ(c.errors, "");
}

TEST(CollectArguments, LongOptionsStandAnywhereAmongTheSwitches) {
  const Collected c =
      Collect({{"a.bmp"}, {"--verbose"}, {"-c"}, {"1"}, {"2"}, {"3"}, {"--jobs"}, {"2"}, {"b"}});
  EXPECT_TRUE(c.options.verbose);
  EXPECT_EQ(c.options.jobs, 2);
  EXPECT_EQ(c.options.KeyColor(), 0x010203u);
  EXPECT_EQ(c.files, (std::vector<std::string>{"b", "a.bmp"}));
}

TEST(PrintableName, EscapesControlCharactersOnly) {
  const struct {
    std::string name;
    std::string printed;
  } cases[] = {
      {"plain name.bmp", "plain name.bmp"},
      {"two\nlines.bmp", "two\\nlines.bmp"},
      {"cr\r tab\t", "cr\\r tab\\t"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
      {"back\\slash and \xc3\xa9", "back\\slash and \xc3\xa9"},
      {std::string(5000, 'n') + "\n", std::string(5000, 'n') + "\\n"},  // longer than a buffer
  };
  // Control bytes, including NUL, ESC and DEL, become short escapes such as \n or upper-case \xNN;
  // backslashes and the UTF-8 bytes of an accented letter pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.printed);
}

}  // namespace
}  // namespace picopak
