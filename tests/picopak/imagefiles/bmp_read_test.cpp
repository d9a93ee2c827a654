#include "picopak/imagefiles/bmp_read.h"

#include <gtest/gtest.h>

#include <climits>

#include "allocation_probe.h"
#include "imagefiles_test_support.h"
#include "picopak/common/alloc.h"

namespace picopak {
namespace {

using namespace testing_support;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr char kHeaderError[] = "ERROR: unable to read file header\n";
constexpr char kUnsupported[] = "ERROR: unsupported bitmap format\n";
constexpr char kOutOfMemory[] = "ERROR: out of memory\n";

// `rows` stored rows of `stride` bytes; every byte tells its row and column.
Bytes NumberedRows(int stride, int rows) {
  Bytes b;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < stride; ++x) b.push_back(static_cast<std::uint8_t>(y * 16 + x));
  }
  return b;
}

BmpSpec Good24(int width, int height) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = 24;
  const int stride = (width * 3 + 3) & ~3;
  spec.pixelArray = NumberedRows(stride, height < 0 ? -height : height);
  return spec;
}

BmpSpec Good8(int width, int height, int tableEntries) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = 8;
  spec.colorsUsed = static_cast<std::uint32_t>(tableEntries);
  for (int i = 0; i < tableEntries; ++i) {
    spec.colorTable.push_back(0xAB000000u | static_cast<std::uint32_t>(i * 0x010203));
  }
  const int stride = (width + 3) & ~3;
  spec.pixelArray = NumberedRows(stride, height < 0 ? -height : height);
  return spec;
}

// A file of about 100 bytes whose header claims a picture of the given size.
BmpSpec Claims(std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = bitsPerPixel;
  spec.pixelArray = Bytes(46, 0x55);
  return spec;
}

class BmpReadTest : public ScratchDirTest {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return PathOf(name);
  }
  // Reads `path` into `image`, returning what went to standard error.
  std::string Read(Image& image, const std::string& path, bool& ok) {
    CaptureStderr();
    ok = ReadBmp(image, path);
    return GetCapturedStderr();
  }
};

// ---- refusals: one small file per defect, each with its exact message -------------------

struct BadBmp {
  std::string name;
  Bytes bytes;
  std::string message;
};

std::vector<BadBmp> BadBmps() {
  std::vector<BadBmp> cases;
  const Bytes good = BuildBmp(Good24(2, 2));

  cases.push_back({"bmp_twenty_bytes_long", Bytes(good.begin(), good.begin() + 20), kHeaderError});
  cases.push_back({"bmp_empty_file", Bytes(), kHeaderError});
  Bytes wrongType = good;
  wrongType[0] = 'M';
  wrongType[1] = 'B';
  cases.push_back({"bmp_type_not_BM", wrongType, kHeaderError});
  cases.push_back(
      {"bmp_info_header_cut_short", Bytes(good.begin(), good.begin() + 53), kHeaderError});

  BmpSpec spec = Good24(2, 2);
  spec.infoSize = 12;
  spec.pixelOffset = 54;  // the 40 bytes of a larger header are present
  cases.push_back({"bmp_info_header_size_12", BuildBmp(spec), kUnsupported});
  spec = Good8(4, 2, 4);
  spec.compression = 1;
  cases.push_back({"bmp_rle8_compression", BuildBmp(spec), kUnsupported});
  for (std::uint16_t bits : {1, 4, 16, 32}) {
    spec = Good24(2, 2);
    spec.bitsPerPixel = bits;
    spec.pixelArray.resize(64);
    cases.push_back(
        {"bmp_" + std::to_string(bits) + "_bits_per_pixel", BuildBmp(spec), kUnsupported});
  }

  spec = Good24(2, 2);
  spec.width = 0;
  cases.push_back({"bmp_width_zero", BuildBmp(spec), kUnsupported});
  spec.width = -2;
  cases.push_back({"bmp_width_negative", BuildBmp(spec), kUnsupported});
  spec.width = INT32_MIN;
  cases.push_back({"bmp_width_int32_min", BuildBmp(spec), kUnsupported});
  spec = Good24(2, 2);
  spec.height = 0;
  cases.push_back({"bmp_height_zero", BuildBmp(spec), kUnsupported});
  spec.height = INT32_MIN;
  cases.push_back({"bmp_height_int32_min", BuildBmp(spec), kUnsupported});

  // The pixel array fits (it starts inside the table), but the 16 declared table entries do not.
  spec = Good8(4, 1, 8);
  spec.colorsUsed = 16;
  spec.pixelOffset = 54;
  spec.pixelArray = Bytes(4, 7);
  cases.push_back({"bmp_color_table_cut_short", BuildBmp(spec), kUnsupported});

  spec = Good24(2, 2);
  spec.pixelArray.resize(spec.pixelArray.size() - 1);
  cases.push_back({"bmp_pixel_array_cut_short", BuildBmp(spec), kUnsupported});
  spec = Good24(2, 2);
  Bytes pastEnd = BuildBmp(spec);
  PutU32(pastEnd, 10, 100000);
  cases.push_back({"bmp_pixel_offset_past_end", pastEnd, kUnsupported});
  PutU32(pastEnd, 10, 0xFFFFFFFFu);
  cases.push_back({"bmp_pixel_offset_4g", pastEnd, kUnsupported});

  cases.push_back({"bmp_claims_60000_by_60000", BuildBmp(Claims(60000, 60000, 24)), kUnsupported});
  cases.push_back({"bmp_8bit_top_down_claims_60000_by_60000", BuildBmp(Claims(60000, -60000, 8)),
                   kUnsupported});
  cases.push_back(
      {"bmp_size_product_overflows", BuildBmp(Claims(INT32_MAX, INT32_MAX, 0xFFFF)), kUnsupported});
  return cases;
}

TEST_F(BmpReadTest, BadFilesAreRefusedWithTheirMessageAndLeaveNoPixels) {
  for (const BadBmp& bad : BadBmps()) {
    SCOPED_TRACE(bad.name);
    Image image;
    bool ok = false;
    ASSERT_TRUE(ReadBmp(image, Put("good.bmp", BuildBmp(Good8(3, 2, 4)))));
    const std::string message = Read(image, Put(bad.name + ".bmp", bad.bytes), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, bad.message);
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST_F(BmpReadTest, MissingFileLeavesThePreviousPictureInPlace) {
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("a.bmp", BuildBmp(Good8(3, 2, 4)))));
  const std::uint8_t* pixels = image.pixels.get();
  bool ok = true;
  const std::string missing = PathOf("no such file.bmp");
  EXPECT_EQ(Read(image, missing, ok), "ERROR: unable to option file '" + missing + "'\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(image.pixels.get(), pixels);
  EXPECT_EQ(image.width, 3);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_EQ(image.palette->count, 256);
}

TEST_F(BmpReadTest, HugeClaimsAreRefusedWithoutALargeAllocation) {
  for (const BadBmp& bad : BadBmps()) {
    const std::string path = Put(bad.name + ".bmp", bad.bytes);
    Image image;
    std::size_t largest = 0;
    CaptureStderr();
    {
      AllocationProbe probe;
      EXPECT_FALSE(ReadBmp(image, path));
      largest = probe.Largest();
    }
    GetCapturedStderr();
    EXPECT_LT(largest, 4096u) << bad.name;
  }
}

TEST_F(BmpReadTest, NegativeWidthIsRefusedBeforeAnyAllocation) {
  BmpSpec spec = Good24(2, 2);
  spec.width = -1000;
  const std::string path = Put("bmp_width_negative.bmp", BuildBmp(spec));
  Image image;
  std::size_t allocations = 0;
  CaptureStderr();
  {
    AllocationProbe probe;
    EXPECT_FALSE(ReadBmp(image, path));
    allocations = probe.Count();
  }
  EXPECT_EQ(GetCapturedStderr(), kUnsupported);
  EXPECT_EQ(allocations, 0u);
}

TEST_F(BmpReadTest, FailedPixelAllocationReportsOutOfMemory) {
  // Call 1 is the pixel buffer; for 8-bit files call 2 is the palette record, call 3 its entries.
  const struct {
    const char* name;
    BmpSpec spec;
    int failingCall;
  } cases[] = {{"pixels_24", Good24(2, 2), 1},
               {"pixels_8", Good8(2, 2, 4), 1},
               {"palette_record", Good8(2, 2, 4), 2},
               {"palette_entries", Good8(2, 2, 4), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("file.bmp", BuildBmp(c.spec));
    Image image;
    bool ok = true;
    FailAllocationAt(c.failingCall);
    const std::string message = Read(image, path, ok);
    FailAllocationAt(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, kOutOfMemory);
    EXPECT_EQ(image.pixels, nullptr);
  }
}

// ---- pictures that are read ----------------------------------------------------------------

TEST_F(BmpReadTest, StrideIsTheFileRowSize) {
  const struct {
    int bits, width, stride;
  } cases[] = {{8, 1, 4}, {24, 1, 4}, {24, 3, 12}, {8, 5, 8}, {24, 4, 12}, {8, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
    const BmpSpec spec = c.bits == 8 ? Good8(c.width, 2, 2) : Good24(c.width, 2);
    Image image;
    ASSERT_TRUE(ReadBmp(image, Put("s.bmp", BuildBmp(spec))));
    EXPECT_EQ(image.stride, c.stride);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bitsPerPixel, c.bits);
  }
}

TEST_F(BmpReadTest, BottomUpRowsAreTurnedOverWithFillerBytesKept) {
  // Width 3, 24 bits: 9 pixel bytes and 3 filler bytes per row; 3 rows, the middle one stays.
  const BmpSpec spec = Good24(3, 3);
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("up.bmp", BuildBmp(spec))));
  ASSERT_EQ(image.stride, 12);
  ASSERT_EQ(image.height, 3);
  EXPECT_EQ(image.palette, nullptr);
  for (int y = 0; y < 3; ++y) {
    const int storedRow = 2 - y;
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(image.Row(y)[x], spec.pixelArray[storedRow * 12 + x]) << y << "," << x;
    }
  }
}

TEST_F(BmpReadTest, TopDownRowsKeepTheirOrderAndHeightIsPositive) {
  for (int rows : {1, 2, 5}) {
    SCOPED_TRACE(rows);
    const BmpSpec spec = Good8(5, -rows, 3);
    Image image;
    ASSERT_TRUE(ReadBmp(image, Put("down.bmp", BuildBmp(spec))));
    EXPECT_EQ(image.height, rows);
    EXPECT_EQ(image.width, 5);
    ASSERT_EQ(image.stride, 8);
    EXPECT_TRUE(std::equal(spec.pixelArray.begin(), spec.pixelArray.end(), image.pixels.get()));
  }
}

TEST_F(BmpReadTest, ShortColorTableIsPaddedWithZeroEntries) {
  // The bytes after the 16 entries are pixels; they must not become palette entries.
  BmpSpec spec = Good8(4, 4, 16);
  spec.pixelArray = Bytes(16, 0xEE);
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("short.bmp", BuildBmp(spec))));
  ASSERT_NE(image.palette, nullptr);
  ASSERT_EQ(image.palette->count, 256);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t expected = i < 16 ? spec.colorTable[i] : 0;
    EXPECT_EQ(image.palette->entries[i], expected) << i;  // reserved byte kept as stored
  }
  EXPECT_EQ(image.pixels[0], 0xEE);
}

TEST_F(BmpReadTest, ColorTableFollowsTheInfoHeaderAndHoldsColorsUsedEntries) {
  const struct {
    const char* name;
    std::uint32_t infoSize;
    int tableEntries;
    std::uint32_t colorsUsed;
    int expectedFromTable;
  } cases[] = {{"colors_used_0_means_256", 40, 256, 0, 256},
               {"v4_header", 108, 20, 20, 20},
               {"v5_header", 124, 20, 20, 20},
               {"os2_v2_header_64", 64, 3, 3, 3},
               {"oversize_table_first_256", 40, 300, 300, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec = Good8(2, 2, c.tableEntries);
    spec.infoSize = c.infoSize;
    spec.colorsUsed = c.colorsUsed;
    Image image;
    ASSERT_TRUE(ReadBmp(image, Put("t.bmp", BuildBmp(spec))));
    ASSERT_EQ(image.palette->count, 256);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t expected = i < c.expectedFromTable ? spec.colorTable[i] : 0;
      ASSERT_EQ(image.palette->entries[i], expected) << i;
    }
  }
}

TEST_F(BmpReadTest, PixelOffsetIsHonoured) {
  BmpSpec spec = Good24(1, 2);
  spec.pixelOffset = 200;
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("offset.bmp", BuildBmp(spec))));
  EXPECT_EQ(image.Row(0)[0], spec.pixelArray[4]);
  EXPECT_EQ(image.Row(1)[0], spec.pixelArray[0]);
}

TEST_F(BmpReadTest, SecondReadReplacesPictureAndPalette) {
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("a.bmp", BuildBmp(Good8(3, 2, 4)))));
  ASSERT_TRUE(ReadBmp(image, Put("b.bmp", BuildBmp(Good24(7, 5)))));
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.bitsPerPixel, 24);
  EXPECT_EQ(image.palette, nullptr);
  ASSERT_TRUE(ReadBmp(image, Put("c.bmp", BuildBmp(Good8(2, 1, 2)))));
  EXPECT_EQ(image.bitsPerPixel, 8);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_EQ(image.palette->entries[1], 0xAB010203u);
}

}  // namespace
}  // namespace picopak
