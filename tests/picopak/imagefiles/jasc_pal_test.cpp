#include "picopak/imagefiles/jasc_pal.h"

#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "imagefiles_test_support.h"

namespace picopak {
namespace {

using namespace testing_support;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr char kUnrecognized[] = "ERROR: unrecognized palette file format: use JASC-PAL files\n";
constexpr char kLoadError[] = "ERROR: unable to load palette file\n";
constexpr char kOutOfMemory[] = "ERROR: out of memory\n";

std::string VersionMessage(const std::string& token) {
  return "ERROR: unsupported JASC-PAL file version: " + token +
         "\n       only version 0100 is supported.\n";
}

Palette MakePalette(std::vector<std::uint32_t> entries) {
  Palette palette;
  palette.count = static_cast<std::int32_t>(entries.size());
  if (!entries.empty()) {
    palette.entries = std::make_unique<std::uint32_t[]>(entries.size());
    std::copy(entries.begin(), entries.end(), palette.entries.get());
  }
  return palette;
}

std::vector<std::uint32_t> EntriesOf(const Palette& palette) {
  if (!palette.entries) return {};
  return std::vector<std::uint32_t>(palette.entries.get(), palette.entries.get() + palette.count);
}

class JascPalTest : public ScratchDirTest {
 protected:
  // Reads `text` as a palette file into `palette`; returns what went to standard error.
  std::string ReadText(const std::string& text, Palette& palette, bool& ok) {
    WriteFileText(dir_ / "p.pal", text);
    CaptureStderr();
    ok = ReadPaletteFile(palette, PathOf("p.pal"));
    return GetCapturedStderr();
  }
};

TEST_F(JascPalTest, WritesTheExactTextWithCrLfLines) {
  // The reserved byte is not written.
  const Palette palette = MakePalette({0xEEFF0000u, 0x00FFFFFFu});
  ASSERT_TRUE(WritePaletteFile(palette, PathOf("two.pal")));
  EXPECT_EQ(BytesAsText(ReadFileBytes(dir_ / "two.pal")),
            "JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n255 255 255\r\n");
  ASSERT_TRUE(WritePaletteFile(Palette{}, PathOf("empty.pal")));
  EXPECT_EQ(BytesAsText(ReadFileBytes(dir_ / "empty.pal")), "JASC-PAL\r\n0100\r\n0\r\n");
}

TEST_F(JascPalTest, RoundTripKeepsEntriesWithTheReservedByteCleared) {
  for (int count : {0, 1, 256, 5000}) {
    SCOPED_TRACE(count);
    std::vector<std::uint32_t> entries(count);
    for (int i = 0; i < count; ++i) entries[i] = static_cast<std::uint32_t>(i) * 2654435761u;
    const Palette written = MakePalette(entries);
    ASSERT_TRUE(WritePaletteFile(written, PathOf("r.pal")));
    Palette read = MakePalette({1, 2, 3});
    ASSERT_TRUE(ReadPaletteFile(read, PathOf("r.pal")));
    for (std::uint32_t& e : entries) e &= 0x00FFFFFFu;
    EXPECT_EQ(read.count, count);
    EXPECT_EQ(EntriesOf(read), entries);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"r.pal"});
}

TEST_F(JascPalTest, ReadsTokensSeparatedByAnyWhiteSpace) {
  const std::vector<std::uint32_t> expected = {0xFF0000u, 0xFFFFFFu, 0x010203u};
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"crlf lines", "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n255 255 255\r\n1 2 3\r\n"},
      {"lf lines", "JASC-PAL\n0100\n3\n255 0 0\n255 255 255\n1 2 3\n"},
      {"one line", "JASC-PAL 0100 3 255 0 0 255 255 255 1 2 3"},
      {"tabs and blank lines", "\n JASC-PAL\t0100\n\n3\t255\t0 0\r\n255  255\n255\r\n1 2 3"},
      {"fourth line ignored",
       "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n255 255 255\r\n1 2 3\r\n4 5 6\r\n"},
      {"garbage after the entries", "JASC-PAL 0100 3 255 0 0 255 255 255 1 2 3 not a color"},
      {"explicit plus sign", "JASC-PAL 0100 +3 +255 0 0 255 255 255 1 2 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Palette palette;
    bool ok = false;
    EXPECT_EQ(ReadText(c.text, palette, ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(EntriesOf(palette), expected);
  }
}

TEST_F(JascPalTest, ColorValuesKeepTheirLowestEightBits) {
  Palette palette;
  bool ok = false;
  ReadText("JASC-PAL\r\n0100\r\n3\r\n256 0 -1\r\n300 -256 511\r\n4294967297 -4294967295 0\r\n",
           palette, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(EntriesOf(palette),
            (std::vector<std::uint32_t>{MakeColor(0, 0, 255), MakeColor(44, 0, 255),
                                        MakeColor(1, 1, 0)}));
}

TEST_F(JascPalTest, ZeroEntriesGiveAPaletteWithoutEntries) {
  Palette palette = MakePalette({1, 2});
  bool ok = false;
  EXPECT_EQ(ReadText("JASC-PAL\r\n0100\r\n0\r\n", palette, ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(palette.count, 0);
  EXPECT_EQ(palette.entries, nullptr);
}

TEST_F(JascPalTest, BadFilesAreRefusedWithTheirMessageAndLeaveThePalette) {
  const std::string longToken(100, 'A');
  const std::string longVersion = "0100" + std::string(96, '7');
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty file", "", kUnrecognized},
      {"only white space", " \r\n\t", kUnrecognized},
      {"header in lower case", "jasc-pal\r\n0100\r\n1\r\n1 2 3\r\n", kUnrecognized},
      {"header with a suffix", "JASC-PALX\r\n0100\r\n1\r\n1 2 3\r\n", kUnrecognized},
      {"header token of 100 characters", longToken + "\r\n0100\r\n1\r\n1 2 3\r\n", kUnrecognized},
      {"header word then 92 more", "JASC-PAL" + longToken + "\r\n0100\r\n", kUnrecognized},
      {"version 0200", "JASC-PAL\r\n0200\r\n1\r\n1 2 3\r\n", VersionMessage("0200")},
      {"version missing", "JASC-PAL\r\n", VersionMessage("")},
      {"version token of 100 characters", "JASC-PAL\r\n" + longVersion + "\r\n1\r\n1 2 3\r\n",
       VersionMessage(longVersion.substr(0, 79))},
      {"count missing", "JASC-PAL\r\n0100\r\n", kLoadError},
      {"count not a number", "JASC-PAL\r\n0100\r\nmany\r\n1 2 3\r\n", kLoadError},
      {"count with trailing letters", "JASC-PAL\r\n0100\r\n1x\r\n1 2 3\r\n", kLoadError},
      {"count only a sign", "JASC-PAL\r\n0100\r\n-\r\n1 2 3\r\n", kLoadError},
      {"negative count", "JASC-PAL\r\n0100\r\n-1\r\n1 2 3\r\n", kOutOfMemory},
      {"count below the 32-bit range", "JASC-PAL\r\n0100\r\n-99999999999\r\n", kOutOfMemory},
      {"three declared, two lines", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n4 5 6\r\n", kLoadError},
      {"last entry cut short", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5\r\n", kLoadError},
      {"color not a number", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 five 6\r\n", kLoadError},
      {"color with trailing letters", "JASC-PAL\r\n0100\r\n1\r\n1 2 3a\r\n", kLoadError},
      {"count above the 32-bit range", "JASC-PAL\r\n0100\r\n99999999999\r\n1 2 3\r\n", kLoadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Palette palette = MakePalette({0x123456, 0x654321});
    const std::uint32_t* before = palette.entries.get();
    bool ok = true;
    EXPECT_EQ(ReadText(c.text, palette, ok), c.message);
    EXPECT_FALSE(ok);
    EXPECT_EQ(palette.count, 2);
    EXPECT_EQ(palette.entries.get(), before);
    EXPECT_EQ(EntriesOf(palette), (std::vector<std::uint32_t>{0x123456, 0x654321}));
  }
}

TEST_F(JascPalTest, HugeDeclaredCountInAShortFileAllocatesLittle) {
  WriteFileText(dir_ / "huge.pal", "JASC-PAL\r\n0100\r\n2147483647\r\n1 2 3\r\n");
  Palette palette;
  bool ok = true;
  std::size_t largest = 0;
  CaptureStderr();
  {
    AllocationProbe probe;
    ok = ReadPaletteFile(palette, PathOf("huge.pal"));
    largest = probe.Largest();
  }
  EXPECT_EQ(GetCapturedStderr(), kLoadError);
  EXPECT_FALSE(ok);
  EXPECT_LT(largest, 64u * 1024);
}

TEST_F(JascPalTest, MissingFileIsReported) {
  Palette palette;
  const std::string path = PathOf("none.pal");
  CaptureStderr();
  EXPECT_FALSE(ReadPaletteFile(palette, path));
  EXPECT_EQ(GetCapturedStderr(), "ERROR: unable to open palette file '" + path + "'\n");
}

TEST_F(JascPalTest, UncreatableFileIsReported) {
  const std::string path = PathOf("no-dir/x.pal");
  CaptureStderr();
  EXPECT_FALSE(WritePaletteFile(MakePalette({1}), path));
  EXPECT_EQ(GetCapturedStderr(), "ERROR: unable to write palette file: " + path + "\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(JascPalTest, WriteErrorIsReportedAndTheExistingFileKept) {
  const std::string path = PathOf("keep.pal");
  WriteFileText(path, "JASC-PAL\r\n0100\r\n0\r\n");
  std::vector<std::uint32_t> entries(2000, 0xFFFFFF);
  bool ok = true;
  CaptureStderr();
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Active());
    ok = WritePaletteFile(MakePalette(entries), path);
  }
  EXPECT_EQ(GetCapturedStderr(), "ERROR: unable to write palette file: " + path + "\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(BytesAsText(ReadFileBytes(path)), "JASC-PAL\r\n0100\r\n0\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.pal"});
}

}  // namespace
}  // namespace picopak
