/*
 * Exercises the JASC-PAL palette reader and writer through their file and memory entry points.
 * JascPalTest::ReadText feeds each text both to ReadPalette from memory and to ReadPaletteFile
 * from a scratch file, and checks that they agree, so every reading case covers both paths at
 * once. The writing tests compare exact output bytes and round trips, and check that failed writes
 * leave no stray file and keep an existing one intact. The refusal tests expect a status code and
 * detail text, an untouched palette, bounded reads of endless input and small allocations for huge
 * declared counts.
 */
#include "picopak/imagefiles/jasc_pal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "allocation_probe.h"
#include "imagefiles_test_support.h"

namespace picopak {
namespace {

using namespace testing_support;

// The count comes from the vector size, and entries stay null for an empty vector, which matches
// the empty palette that a zero-count read is expected to produce.
Palette MakePalette(std::vector<std::uint32_t> entries) {
  Palette palette;
  palette.count = static_cast<std::int32_t>(entries.size());
  if (!entries.empty()) {
    palette.entries = std::make_unique<std::uint32_t[]>(entries.size());
    std::copy(entries.begin(), entries.end(), palette.entries.get());
  }
  return palette;
}

// Null entries give an empty vector whatever count says; otherwise exactly count entries are
// copied.
std::vector<std::uint32_t> EntriesOf(const Palette& palette) {
  if (!palette.entries) return {};
  return std::vector<std::uint32_t>(palette.entries.get(), palette.entries.get() + palette.count);
}

class JascPalTest : public ScratchDirTest {
 protected:
  // Reads `text` as a palette file into `palette`, and the same text from memory into a copy
  // of it: both must give the same status and palette. Returns the file's status.
  Status ReadText(const std::string& text, Palette& palette) {
    // The memory copy starts with the same entries as the caller's palette, so the EntriesOf
    // comparison below also checks that both paths leave a refused palette equally untouched.
    Palette fromMemory = MakePalette(EntriesOf(palette));
    const Status memory = ReadPalette(fromMemory, text.data(), text.size());
    WriteFileText(dir_ / "p.pal", text);
    const Status file = ReadPaletteFile(palette, PathOf("p.pal"));
    EXPECT_EQ(memory.code(), file.code());
    EXPECT_STREQ(memory.detail(), file.detail());
    EXPECT_EQ(EntriesOf(fromMemory), EntriesOf(palette));
    return file;
  }
};

// The first entry's reserved top byte 0xEE must not show up in the text: 0xEEFF0000 is written as
// 255 0 0, so red is taken from bits 16 to 23.
TEST_F(JascPalTest, WritesTheExactTextWithCrLfLines) {
  // The reserved byte is not written.
  const Palette palette = MakePalette({0xEEFF0000u, 0x00FFFFFFu});
  ASSERT_TRUE(WritePaletteFile(palette, PathOf("two.pal")).ok());
  EXPECT_EQ(BytesAsText(ReadFileBytes(dir_ / "two.pal")),
            "JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n255 255 255\r\n");
  ASSERT_TRUE(WritePaletteFile(Palette{}, PathOf("empty.pal")).ok());
  // An empty palette still gets the header, the version and a count line of 0.
  EXPECT_EQ(BytesAsText(ReadFileBytes(dir_ / "empty.pal")), "JASC-PAL\r\n0100\r\n0\r\n");
}

TEST_F(JascPalTest, RoundTripKeepsEntriesWithTheReservedByteCleared) {
  for (int count : {0, 1, 256, 5000}) {
    SCOPED_TRACE(count);
    std::vector<std::uint32_t> entries(count);
    // The product wraps modulo 2^32, so the top byte varies as well: i = 1 gives 0x9E3779B1, which
    // must come back as 0x3779B1.
    for (int i = 0; i < count; ++i) entries[i] = static_cast<std::uint32_t>(i) * 2654435761u;
    const Palette written = MakePalette(entries);
    ASSERT_TRUE(WritePaletteFile(written, PathOf("r.pal")).ok());
    // The read target starts with three entries, so a count of 0 or 1 only passes if the read
    // replaces the old entries instead of merging with them.
    Palette read = MakePalette({1, 2, 3});
    ASSERT_TRUE(ReadPaletteFile(read, PathOf("r.pal")).ok());
    for (std::uint32_t& e : entries) e &= 0x00FFFFFFu;
    EXPECT_EQ(read.count, count);
    EXPECT_EQ(EntriesOf(read), entries);
  }
  // Only the written file is left in the directory, so the writes leave no temporary file behind.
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
    // Line breaks are not required: a fourth line or garbage after the declared three colors is
    // ignored, and a leading plus sign is accepted.
    EXPECT_TRUE(ReadText(c.text, palette).ok());
    EXPECT_EQ(EntriesOf(palette), expected);
  }
}

TEST_F(JascPalTest, ColorValuesKeepTheirLowestEightBits) {
  Palette palette;
  ASSERT_TRUE(
      ReadText("JASC-PAL\r\n0100\r\n3\r\n256 0 -1\r\n300 -256 511\r\n4294967297 -4294967295 0\r\n",
               palette)
          .ok());
  // Worked numbers: 256 gives 0 and -1 gives 255; 300 gives 44, -256 gives 0 and 511 gives 255;
  // 4294967297 (2^32 + 1) and -4294967295 (1 - 2^32) both give 1.
  EXPECT_EQ(EntriesOf(palette),
            (std::vector<std::uint32_t>{MakeColor(0, 0, 255), MakeColor(44, 0, 255),
                                        MakeColor(1, 1, 0)}));
}

TEST_F(JascPalTest, ZeroEntriesGiveAPaletteWithoutEntries) {
  Palette palette = MakePalette({1, 2});
  // A count of 0 must clear a palette that already had entries and free them, leaving entries
  // null.
  EXPECT_TRUE(ReadText("JASC-PAL\r\n0100\r\n0\r\n", palette).ok());
  EXPECT_EQ(palette.count, 0);
  EXPECT_EQ(palette.entries, nullptr);
}

TEST_F(JascPalTest, BadFilesAreRefusedWithTheirReasonAndLeaveThePalette) {
  const std::string longToken(100, 'A');
  // This token is 100 characters long, and the expected detail quotes only its first 79.
  const std::string longVersion = "0100" + std::string(96, '7');
  // A 79-character token whose value is 1; the case with one more 0 appended is 80 characters long
  // and is refused for its length.
  const std::string number79 = std::string(78, '0') + "1";
  const struct {
    const char* name;
    std::string text;
    StatusCode code;
    std::string detail;
  } cases[] = {
      {"empty file", "", StatusCode::kBadHeader, "no JASC-PAL header"},
      {"only white space", " \r\n\t", StatusCode::kBadHeader, "no JASC-PAL header"},
      {"header in lower case", "jasc-pal\r\n0100\r\n1\r\n1 2 3\r\n", StatusCode::kBadHeader,
       "no JASC-PAL header"},
      {"header with a suffix", "JASC-PALX\r\n0100\r\n1\r\n1 2 3\r\n", StatusCode::kBadHeader,
       "no JASC-PAL header"},
      {"header token of 100 characters", longToken + "\r\n0100\r\n1\r\n1 2 3\r\n",
       StatusCode::kBadHeader, "no JASC-PAL header"},
      {"header word then 92 more", "JASC-PAL" + longToken + "\r\n0100\r\n", StatusCode::kBadHeader,
       "no JASC-PAL header"},
      {"version 0200", "JASC-PAL\r\n0200\r\n1\r\n1 2 3\r\n", StatusCode::kUnsupported, "0200"},
      {"version missing", "JASC-PAL\r\n", StatusCode::kUnsupported, ""},
      {"version token of 100 characters", "JASC-PAL\r\n" + longVersion + "\r\n1\r\n1 2 3\r\n",
       StatusCode::kUnsupported, longVersion.substr(0, 79)},
      {"count missing", "JASC-PAL\r\n0100\r\n", StatusCode::kTruncated,
       "the file ends before the color count"},
      {"count not a number", "JASC-PAL\r\n0100\r\nmany\r\n1 2 3\r\n", StatusCode::kInvalidData,
       "the color count is not a number"},
      {"count with trailing letters", "JASC-PAL\r\n0100\r\n1x\r\n1 2 3\r\n",
       StatusCode::kInvalidData, "the color count is not a number"},
      {"count only a sign", "JASC-PAL\r\n0100\r\n-\r\n1 2 3\r\n", StatusCode::kInvalidData,
       "the color count is not a number"},
      {"negative count", "JASC-PAL\r\n0100\r\n-1\r\n1 2 3\r\n", StatusCode::kOutOfMemory,
       "a count of -1 colors"},
      {"count below the 32-bit range", "JASC-PAL\r\n0100\r\n-99999999999\r\n",
       StatusCode::kOutOfMemory, "a count of -2147483648 colors"},
      {"three declared, two lines", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n4 5 6\r\n",
       StatusCode::kTruncated, "the file ends before color 3 of 3"},
      {"last entry cut short", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5\r\n", StatusCode::kTruncated,
       "the file ends before color 2 of 2"},
      {"color not a number", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 five 6\r\n",
       StatusCode::kInvalidData, "color 2 of 2 is not a number"},
      {"color with trailing letters", "JASC-PAL\r\n0100\r\n1\r\n1 2 3a\r\n",
       StatusCode::kInvalidData, "color 1 of 1 is not a number"},
      {"count above the 32-bit range", "JASC-PAL\r\n0100\r\n99999999999\r\n1 2 3\r\n",
       StatusCode::kTruncated, "the file ends before color 2 of 2147483647"},
      {"color token of 80 characters", "JASC-PAL 0100 1 1 2 " + number79 + "0",
       StatusCode::kInvalidData, "color 1 of 1 is longer than 79 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every refused case starts from the same two entries, so that an untouched palette can be
    // recognised.
    Palette palette = MakePalette({0x123456, 0x654321});
    const std::uint32_t* before = palette.entries.get();
    const Status status = ReadText(c.text, palette);
    EXPECT_EQ(status.code(), c.code) << StatusCodeName(status.code());
    EXPECT_EQ(status.detail(), c.detail);
    EXPECT_EQ(palette.count, 2);
    // The same buffer pointer proves that a refused read did not even reallocate the entries
    // before failing.
    EXPECT_EQ(palette.entries.get(), before);
    EXPECT_EQ(EntriesOf(palette), (std::vector<std::uint32_t>{0x123456, 0x654321}));
  }
  // A number of 79 characters is still a number.
  Palette palette;
  // The third color has the value 1, so the entry is red 1, green 2, blue 1.
  ASSERT_TRUE(ReadText("JASC-PAL 0100 1 1 2 " + number79, palette).ok());
  EXPECT_EQ(EntriesOf(palette), std::vector<std::uint32_t>{MakeColor(1, 2, 1)});
}

TEST_F(JascPalTest, EndlessInputIsRefusedAtOnce) {
  // /dev/zero never ends: its first token is longer than any header word.
  Palette palette = MakePalette({7});
  Status status = ReadPaletteFile(palette, "/dev/zero");
  EXPECT_EQ(status.code(), StatusCode::kBadHeader);
  // After a valid header, an endless count token is refused as well.
  const std::string fifo = PathOf("endless.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer learns that the reader has gone from a failed write, not from SIGPIPE.
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&fifo] {
    std::FILE* out = std::fopen(fifo.c_str(), "w");
    if (out == nullptr) return;
    std::fputs("JASC-PAL 0100 ", out);
    const std::string digits(4096, '1');
    // Writes until the reader has gone (EPIPE) or far more than any valid token.
    for (int i = 0; i < 1024 && std::fputs(digits.c_str(), out) >= 0; ++i) {
    }
    std::fclose(out);
  });
  // Opening the fifo blocks until the writer thread opens it, so the read has to run while that
  // thread is alive. The reader gives up once the count token passes 79 characters, which is well
  // before the writer's 4 MiB.
  status = ReadPaletteFile(palette, fifo);
  // After the join, the writer has either finished or stopped on a failed write, and only then is
  // the old SIGPIPE handler put back.
  writer.join();
  signal(SIGPIPE, previous);
  EXPECT_EQ(status.code(), StatusCode::kInvalidData);
  EXPECT_STREQ(status.detail(), "the color count is longer than 79 characters");
  // The refused read leaves the one-entry palette as it was.
  EXPECT_EQ(EntriesOf(palette), std::vector<std::uint32_t>{7});
}

TEST_F(JascPalTest, HugeDeclaredCountInAShortFileAllocatesLittle) {
  WriteFileText(dir_ / "huge.pal", "JASC-PAL\r\n0100\r\n2147483647\r\n1 2 3\r\n");
  Palette palette;
  Status status;
  std::size_t largest = 0;
  {
    AllocationProbe probe;
    status = ReadPaletteFile(palette, PathOf("huge.pal"));
    largest = probe.Largest();
  }
  EXPECT_EQ(status.code(), StatusCode::kTruncated);
  // The file declares 2147483647 colors but holds one, so the reader must not reserve room for the
  // declared count up front; the result stays under 64 KiB and the read ends as truncated.
  EXPECT_LT(largest, 64u * 1024);
}

TEST_F(JascPalTest, MissingFileIsReported) {
  Palette palette;
  const Status status = ReadPaletteFile(palette, PathOf("none.pal"));
  EXPECT_EQ(status.code(), StatusCode::kOpenFailed);
  EXPECT_STREQ(status.detail(), std::strerror(ENOENT));
  // A directory named like a palette file is expected to be refused as having no header, not as a
  // file that failed to open.
  fs::create_directory(dir_ / "dir.pal");
  EXPECT_EQ(ReadPaletteFile(palette, PathOf("dir.pal")).code(), StatusCode::kBadHeader);
}

TEST_F(JascPalTest, UncreatableFileIsReported) {
  const Status status = WritePaletteFile(MakePalette({1}), PathOf("no-dir/x.pal"));
  EXPECT_EQ(status.code(), StatusCode::kCreateFailed);
  EXPECT_STREQ(status.detail(), std::strerror(ENOENT));
  // A create that fails leaves nothing in the scratch directory.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(JascPalTest, WriteErrorIsReportedAndTheExistingFileKept) {
  const std::string path = PathOf("keep.pal");
  WriteFileText(path, "JASC-PAL\r\n0100\r\n0\r\n");
  // 2000 lines of "255 255 255" plus CRLF come to about 26000 bytes, far past the 1000-byte limit,
  // so the write has to fail with EFBIG.
  std::vector<std::uint32_t> entries(2000, 0xFFFFFF);
  Status status;
  {
    // The limit sets SIGXFSZ to be ignored, so a write past the limit fails with EFBIG instead of
    // killing the test process. It is restored when this scope ends, before the file is read back.
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Active());
    status = WritePaletteFile(MakePalette(entries), path);
  }
  EXPECT_EQ(status.code(), StatusCode::kWriteFailed);
  EXPECT_STREQ(status.detail(), std::strerror(EFBIG));
  EXPECT_EQ(BytesAsText(ReadFileBytes(path)), "JASC-PAL\r\n0100\r\n0\r\n");
  // The old file content and a lone directory entry show that the failed write neither replaced
  // the file nor left a partial one beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.pal"});
}

}  // namespace
}  // namespace picopak
