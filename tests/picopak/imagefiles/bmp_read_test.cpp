/*
 * Tests ReadBmp on files made by BuildBmp from a BmpSpec. A table of bad files checks that each
 * defect gives its own status code and detail, leaves the image empty, and is caught before any
 * large allocation. Other tests cover the layout (stride, row order, palette padding, pixel
 * offset), every allocation failure, and RLE decoding. RLE is checked both against hand-traced
 * expectations and against PlainRleDecode on random records. Large files read from a path must
 * match the same bytes read from memory, and a file truncated after it was opened must be refused.
 */
#include "picopak/imagefiles/bmp_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "allocation_probe.h"
#include "imagefiles_test_support.h"
#include "picopak/common/alloc.h"
#include "picopak/imagefiles/bmp_header.h"
#include "plain_rle_decode.h"

namespace picopak {
namespace {

using namespace testing_support;

// `rows` stored rows of `stride` bytes; every byte tells its row and column.
Bytes NumberedRows(int stride, int rows) {
  // The byte value is y*16+x truncated to 8 bits; for example, row 1, column 2 gives 18.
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
  // Rows are rounded up to 4 bytes: width 3 gives 9 bytes, so the stride is 12.
  const int stride = (width * 3 + 3) & ~3;
  // A negative height means top-down; the number of stored rows is its magnitude.
  spec.pixelArray = NumberedRows(stride, height < 0 ? -height : height);
  return spec;
}

BmpSpec Good8(int width, int height, int tableEntries) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = 8;
  // Entry i is 0xAB000000 | i*0x010203, so entry 1 is 0xAB010203. The non-zero top byte shows
  // whether the reserved byte is passed through unchanged.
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
  // 46 pixel bytes keep the whole file near 100 bytes, far below what the claimed size needs;
  // indexed kinds get a one-entry table.
  spec.pixelArray = Bytes(46, 0x55);
  if (bitsPerPixel <= 8) {
    spec.colorsUsed = 1;
    spec.colorTable = {0};
  }
  return spec;
}

// An RLE8 (or RLE4) picture of width x height with a 4-entry table and the given data.
BmpSpec Rle(int width, int height, Bytes data, bool fourBits = false) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = fourBits ? 4 : 8;
  // Compression 1 is RLE8 and 2 is RLE4.
  spec.compression = fourBits ? 2 : 1;
  spec.colorsUsed = 4;
  spec.colorTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  spec.pixelArray = std::move(data);
  return spec;
}

// A 16- or 32-bit BI_BITFIELDS picture whose masks follow the 40-byte header.
BmpSpec BitFields(std::uint16_t bits, std::vector<std::uint32_t> masks) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.bitsPerPixel = bits;
  // Four masks choose BI_ALPHABITFIELDS (6) and three choose BI_BITFIELDS (3). The masks are
  // passed through the color table so that they sit right after the 40-byte header.
  spec.compression = masks.size() == 4 ? 6 : 3;
  spec.colorTable = std::move(masks);
  // 16 bytes is exactly a 2x2 picture at 32 bits; the 32-bit cut-short case removes one of them.
  spec.pixelArray = Bytes(16, 0x5A);
  return spec;
}

Bytes Cut(const Bytes& bytes, std::size_t size) {
  // `size` must not exceed bytes.size().
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

Status Read(Image& image, const Bytes& bytes) {
  return ReadBmp(image, bytes.data(), bytes.size());
}

// ---- refusals: one small file per defect, each with its status and reason ----------------

struct BadBmp {
  std::string name;
  Bytes bytes;
  StatusCode code;
  // Defects with several possible details are matched by this prefix, for example a picture size
  // followed by more text.
  std::string detail;  // the detail starts with this
  bool exact = false;  // the detail is this
};

// Each case is a small file with one defect, built from a valid 2x2 24-bit file or spec so that
// only that defect is present.
std::vector<BadBmp> BadBmps() {
  std::vector<BadBmp> cases;
  const Bytes good = BuildBmp(Good24(2, 2));
  auto add = [&cases](std::string name, Bytes bytes, StatusCode code, std::string detail) {
    cases.push_back({std::move(name), std::move(bytes), code, std::move(detail)});
  };
  auto addSpec = [&add](std::string name, const BmpSpec& spec, StatusCode code,
                        std::string detail) {
    add(std::move(name), BuildBmp(spec), code, std::move(detail));
  };

  // Headers.
  add("bmp_empty_file", Bytes(), StatusCode::kBadHeader, "the file header is cut short");
  // 20 bytes hold the 14-byte file header and only part of the info header's size field.
  add("bmp_twenty_bytes_long", Cut(good, 20), StatusCode::kBadHeader,
      "the info header is cut short");
  Bytes wrongType = good;
  wrongType[0] = 'M';
  wrongType[1] = 'B';
  add("bmp_type_not_BM", wrongType, StatusCode::kBadHeader, "not a BMP file");
  // 53 bytes is one short of the 14-byte file header plus a 40-byte info header.
  add("bmp_info_header_cut_short", Cut(good, 53), StatusCode::kBadHeader,
      "the info header is cut short");
  // None of these is an accepted header size. The pixel offset is pinned to 54 so the pixels do
  // not move with the size, and PutU32 then writes the exact value into the size field.
  for (std::uint32_t size : {0u, 20u, 39u, 125u, 0xFFFFFFFFu}) {
    BmpSpec spec = Good24(2, 2);
    spec.infoSize = size;
    // The pixel offset stays 54 whatever size the header claims.
    spec.pixelOffset = 54;
    Bytes bytes = BuildBmp(spec);
    PutU32(bytes, 14, size);
    add("bmp_info_header_size_" + std::to_string(size), bytes, StatusCode::kUnsupported,
        "an info header of " + std::to_string(size) + " bytes");
  }

  // Sizes.
  BmpSpec spec = Good24(2, 2);
  // `spec` carries over between iterations; only the width changes. INT32_MIN is the value whose
  // negation does not fit in 32 bits.
  for (std::int32_t width : {0, -2, INT32_MIN}) {
    spec.width = width;
    addSpec("bmp_width_" + std::to_string(width), spec, StatusCode::kUnsupported,
            "width " + std::to_string(width));
  }
  spec = Good24(2, 2);
  // Negative heights are otherwise top-down; 0 and INT32_MIN are refused.
  for (std::int32_t height : {0, INT32_MIN}) {
    spec.height = height;
    addSpec("bmp_height_" + std::to_string(height), spec, StatusCode::kUnsupported,
            "height " + std::to_string(height));
  }

  // Kinds not read.
  for (std::uint16_t bits : {0, 3, 64, 65535}) {
    spec = Good24(2, 2);
    spec.bitsPerPixel = bits;
    addSpec("bmp_" + std::to_string(bits) + "_bits_per_pixel", spec, StatusCode::kUnsupported,
            std::to_string(bits) + " bits per pixel");
  }
  const struct {
    const char* name;
    std::uint32_t infoSize;
    std::uint16_t bits;
    std::uint32_t compression;
    const char* detail;
  } compressions[] = {
      {"rle8_with_4_bits", 40, 4, 1, "RLE8 compression with 4 bits per pixel"},
      {"rle4_with_8_bits", 40, 8, 2, "RLE4 compression with 8 bits per pixel"},
      {"bitfields_with_24_bits", 40, 24, 3, "bit-field compression with 24 bits per pixel"},
      {"jpeg", 40, 0, 4, "JPEG compression"},
      {"png", 40, 0, 5, "PNG compression"},
      {"os2_huffman", 64, 1, 3, "Huffman compression"},
      {"os2_rle24", 64, 24, 4, "RLE24 compression"},
      {"cmyk", 40, 32, 11, "compression 11"},
  };
  for (const auto& c : compressions) {
    // `spec` is rebuilt for each compression so that only the header size, bit count and
    // compression differ.
    spec = Good24(2, 2);
    spec.infoSize = c.infoSize;
    spec.bitsPerPixel = c.bits;
    spec.compression = c.compression;
    addSpec(std::string("bmp_") + c.name, spec, StatusCode::kUnsupported, c.detail);
    // cases.back() is the case just added; these details must match in full, not just as a prefix.
    cases.back().exact = true;
  }

  // Parts cut short.
  spec = Good8(4, 1, 8);  // the pixel array starts inside the 16 declared entries
  // The table has 8 real entries (32 bytes) and 4 pixel bytes, but it declares 16 entries (64
  // bytes). With the offset at 54, the file ends before the declared table does.
  spec.colorsUsed = 16;
  spec.pixelOffset = 54;
  spec.pixelArray = Bytes(4, 7);
  addSpec("bmp_color_table_cut_short", spec, StatusCode::kTruncated,
          "the color table is cut short");
  spec = Good24(2, 2);
  // One byte short of the last row's padding.
  spec.pixelArray.resize(spec.pixelArray.size() - 1);
  addSpec("bmp_pixel_array_cut_short", spec, StatusCode::kTruncated,
          "the pixel array is cut short");
  Bytes pastEnd = good;
  // 100000 is beyond the file. 0xFFFFFFFF then checks that adding the offset to a position does
  // not wrap round.
  PutU32(pastEnd, 10, 100000);
  add("bmp_pixel_offset_past_end", pastEnd, StatusCode::kTruncated,
      "the pixel array starts past the end");
  PutU32(pastEnd, 10, 0xFFFFFFFFu);
  add("bmp_pixel_offset_4g", pastEnd, StatusCode::kTruncated,
      "the pixel array starts past the end");
  // With no masks and no pixels, the file ends at byte 54, exactly where the masks should begin.
  spec = BitFields(32, {});
  spec.pixelArray.clear();
  spec.pixelOffset = 54;
  addSpec("bmp_bit_field_masks_cut_short", spec, StatusCode::kTruncated,
          "the bit-field masks are cut short");
  spec = BitFields(32, {0xFF0000, 0xFF00, 0xFF});
  // 15 of the 16 bytes that 2x2 pixels at 32 bits need.
  spec.pixelArray.resize(15);
  addSpec("bmp_32_bit_pixels_cut_short", spec, StatusCode::kTruncated,
          "the pixel array is cut short");

  // Claims no small file can fill; products that overflow 64 bits.
  addSpec("bmp_claims_60000_by_60000", Claims(60000, 60000, 24), StatusCode::kTruncated,
          "the pixel array is cut short");
  addSpec("bmp_8bit_top_down_claims_60000_by_60000", Claims(60000, -60000, 8),
          StatusCode::kTruncated, "the pixel array is cut short");
  // Width times height times 4 bytes is just under 2^64, so the size check must hold at the very
  // top of the 64-bit range.
  addSpec("bmp_32bit_int32_max_squared", Claims(INT32_MAX, INT32_MAX, 32), StatusCode::kTruncated,
          "the pixel array is cut short");
  // The negative height takes the top-down path, with 1-bit rows packed eight pixels to a byte.
  addSpec("bmp_1bit_int32_max_squared", Claims(INT32_MAX, -INT32_MAX, 1), StatusCode::kTruncated,
          "the pixel array is cut short");

  // Bit-field masks that cannot be.
  addSpec("bmp_red_mask_empty", BitFields(16, {0, 0x3E0, 0x1F}), StatusCode::kInvalidData,
          "the red mask is empty");
  addSpec("bmp_blue_mask_empty", BitFields(32, {0xFF0000, 0xFF00, 0}), StatusCode::kInvalidData,
          "the blue mask is empty");
  // 0x7C00 and 0x07E0 share bit 10.
  addSpec("bmp_masks_overlap", BitFields(16, {0x7C00, 0x07E0, 0x1F}), StatusCode::kInvalidData,
          "the masks overlap");
  // The alpha mask 0xFF800000 reaches down into bit 23 of the red mask.
  addSpec("bmp_alpha_mask_overlaps", BitFields(32, {0xFF0000, 0xFF00, 0xFF, 0xFF800000}),
          StatusCode::kInvalidData, "the masks overlap");
  // 0x15 sets bits 0, 2 and 4, with gaps between them.
  addSpec("bmp_mask_not_contiguous", BitFields(16, {0x7C00, 0x03E0, 0x0015}),
          StatusCode::kInvalidData, "the mask 0x00000015 is not contiguous");

  // RLE records that leave the picture, data cut short, pictures too large for their data.
  addSpec("bmp_rle8_run_past_row_end", Rle(4, 2, {5, 1, 0, 1}), StatusCode::kInvalidData,
          "an RLE run leaves the picture");
  // After a run of 2, a literal of 3 would end at pixel 5 of a 4-pixel row.
  addSpec("bmp_rle8_literal_past_row_end", Rle(4, 1, {2, 1, 0, 3, 1, 2, 3, 0, 0, 1}),
          StatusCode::kInvalidData, "an RLE run leaves the picture");
  // The run of 2 fills the single row and the end of line moves below it, so the next run has no
  // row to go to.
  addSpec("bmp_rle8_run_below_last_row", Rle(2, 1, {2, 1, 0, 0, 1, 1, 0, 1}),
          StatusCode::kInvalidData, "an RLE run leaves the picture");
  // A delta of 5 columns in a 4-pixel row.
  addSpec("bmp_rle8_delta_past_row_end", Rle(4, 2, {0, 2, 5, 0, 0, 1}), StatusCode::kInvalidData,
          "an RLE delta leaves the picture");
  // A delta of 3 rows in a 2-row picture.
  addSpec("bmp_rle8_delta_below_last_row", Rle(4, 2, {0, 2, 0, 3, 0, 1}), StatusCode::kInvalidData,
          "an RLE delta leaves the picture");
  // Width 3 is padded to 4 pixels; a run of 5 goes beyond even the padding.
  addSpec("bmp_rle4_run_past_row_padding", Rle(3, 1, {5, 0x12, 0, 1}, true),
          StatusCode::kInvalidData, "an RLE run leaves the picture");
  // After one full row and an end of line, the data stops with a row still to fill and no end of
  // bitmap.
  addSpec("bmp_rle8_cut_short", Rle(4, 2, {4, 1, 0, 0}), StatusCode::kTruncated,
          "the RLE data is cut short");
  // The literal announces 4 pixels, but only 2 data bytes follow.
  addSpec("bmp_rle8_literal_cut_short", Rle(4, 1, {0, 4, 1, 2}), StatusCode::kTruncated,
          "the RLE data is cut short");
  // A delta needs two bytes after its escape; only one is there.
  addSpec("bmp_rle8_delta_cut_short", Rle(4, 1, {0, 2, 1}), StatusCode::kTruncated,
          "the RLE data is cut short");
  // The data is only an end-of-bitmap record, far too little for 900 million pixels, and the
  // reader refuses it as invalid rather than filling it with zeros.
  addSpec("bmp_rle8_claims_30000_by_30000", Rle(30000, 30000, {0, 1}), StatusCode::kInvalidData,
          "30000x30000 pixels cannot come from");
  return cases;
}

// Each case starts from a successful read, so the test also shows that a refusal clears the
// earlier picture, palette and transparency.
TEST(BmpReadRefusals, BadFilesAreRefusedWithTheirReasonAndLeaveNoPixels) {
  for (const BadBmp& bad : BadBmps()) {
    SCOPED_TRACE(bad.name);
    Image image;
    ASSERT_TRUE(Read(image, BuildBmp(Good8(3, 2, 4))).ok());
    const Status status = Read(image, bad.bytes);
    EXPECT_EQ(status.code(), bad.code) << StatusCodeName(status.code());
    const std::string detail = status.detail();
    // Only the first bad.detail.size() characters are compared, unless the case requires an exact
    // match.
    EXPECT_EQ(bad.exact ? detail : detail.substr(0, bad.detail.size()), bad.detail);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.transparent, nullptr);
  }
}

class BmpReadTest : public ScratchDirTest {
 protected:
  // Writes the bytes into the scratch directory and returns the path ReadBmp should open.
  std::string Put(const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return PathOf(name);
  }
};

// Every refused file, read from a path, must never allocate 4096 bytes or more at once. A header's
// claimed size must therefore be checked against the data before any buffer of that size is made.
TEST_F(BmpReadTest, HugeClaimsAreRefusedWithoutALargeAllocation) {
  for (const BadBmp& bad : BadBmps()) {
    const std::string path = Put(bad.name + ".bmp", bad.bytes);
    Image image;
    std::size_t largest = 0;
    {
      AllocationProbe probe;
      EXPECT_FALSE(ReadBmp(image, path).ok());
      largest = probe.Largest();
    }
    EXPECT_LT(largest, 4096u) << bad.name;
  }
}

TEST_F(BmpReadTest, NegativeWidthIsRefusedBeforeAnyAllocation) {
  BmpSpec spec = Good24(2, 2);
  spec.width = -1000;
  const Bytes bytes = BuildBmp(spec);
  Image image;
  std::size_t allocations = 0;
  {
    AllocationProbe probe;
    // From memory, the width is refused before anything is allocated.
    EXPECT_EQ(ReadBmp(image, bytes.data(), bytes.size()).code(), StatusCode::kUnsupported);
    allocations = probe.Count();
  }
  EXPECT_EQ(allocations, 0u);
  // From a file, only the file's own bytes may be held (a small file is read whole).
  const std::string path = Put("bmp_width_negative.bmp", bytes);
  {
    AllocationProbe probe;
    EXPECT_EQ(ReadBmp(image, path).code(), StatusCode::kUnsupported);
    allocations = probe.Count();
  }
  EXPECT_LE(allocations, 1u);
}

// A file that cannot be opened leaves the image as it was: the same pixel buffer, the same width
// and the same 256-entry palette.
TEST_F(BmpReadTest, MissingFileLeavesThePreviousPictureInPlace) {
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("a.bmp", BuildBmp(Good8(3, 2, 4)))).ok());
  const std::uint8_t* pixels = image.pixels.get();
  const Status status = ReadBmp(image, PathOf("no such file.bmp"));
  EXPECT_EQ(status.code(), StatusCode::kOpenFailed);
  // The detail is the system's message for ENOENT.
  EXPECT_STREQ(status.detail(), std::strerror(ENOENT));
  EXPECT_EQ(image.pixels.get(), pixels);
  EXPECT_EQ(image.width, 3);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_EQ(image.palette->count, 256);
}

TEST_F(BmpReadTest, DirectoryIsRefusedAsNoHeader) {
  fs::create_directory(dir_ / "dir.bmp");
  Image image;
  const Status status = ReadBmp(image, PathOf("dir.bmp"));
  EXPECT_EQ(status.code(), StatusCode::kBadHeader);
  // A directory is reported as having no header, with the detail "a directory".
  EXPECT_STREQ(status.detail(), "a directory");
}

TEST(BmpReadMemory, EveryFailedAllocationIsReportedAsOutOfMemory) {
  BmpSpec alpha = BitFields(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  // The alphas are 0, 255, 255 and 0: some are non-zero and some are below 128, so the reader must
  // also allocate the transparency.
  alpha.pixelArray = {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 0};
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {{"24 bits", BuildBmp(Good24(2, 2))},
               {"8 bits", BuildBmp(Good8(2, 2, 4))},
               {"rle8", BuildBmp(Rle(4, 1, {4, 1, 0, 1}))},
               {"32 bits with alpha", BuildBmp(alpha)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // The allocation numbered `call` is made to fail, counting up until a read succeeds, so each
    // allocation the reader makes fails once. Each failure must report kOutOfMemory and leave no
    // pixels; 20 calls is the upper bound.
    for (int call = 1;; ++call) {
      Image image;
      FailAllocationAt(static_cast<std::uint64_t>(call));
      const Status status = Read(image, c.file);
      // Allocation failure is switched off before the checks, so only the reader's own allocations
      // are failed.
      FailAllocationAt(0);
      if (status.ok()) break;
      ++failures;
      EXPECT_EQ(status.code(), StatusCode::kOutOfMemory) << "call " << call;
      EXPECT_EQ(image.pixels, nullptr);
      ASSERT_LT(call, 20);
    }
    EXPECT_GE(failures, 1);
  }
}

// ---- pictures that are read ----------------------------------------------------------------

TEST(BmpReadMemory, StrideIsTheFileRowSize) {
  const struct {
    int bits, width, stride;
  } cases[] = {{8, 1, 4}, {24, 1, 4}, {24, 3, 12}, {8, 5, 8}, {24, 4, 12}, {8, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
    const BmpSpec spec = c.bits == 8 ? Good8(c.width, 2, 2) : Good24(c.width, 2);
    Image image;
    ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
    EXPECT_EQ(image.stride, c.stride);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bitsPerPixel, c.bits);
  }
}

TEST(BmpReadMemory, BottomUpRowsAreTurnedOverWithFillerBytesKept) {
  // Width 3, 24 bits: 9 pixel bytes and 3 filler bytes per row; 3 rows, the middle one stays.
  const BmpSpec spec = Good24(3, 3);
  Image image;
  ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
  ASSERT_EQ(image.stride, 12);
  ASSERT_EQ(image.height, 3);
  EXPECT_EQ(image.palette, nullptr);
  EXPECT_EQ(image.transparent, nullptr);
  for (int y = 0; y < 3; ++y) {
    // Bottom-up: image row y is stored row 2-y. All 12 bytes are compared, filler included, so the
    // filler must be copied as stored.
    const int storedRow = 2 - y;
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(image.Row(y)[x], spec.pixelArray[storedRow * 12 + x]) << y << "," << x;
    }
  }
}

TEST(BmpReadMemory, TopDownRowsKeepTheirOrderAndHeightIsPositive) {
  for (int rows : {1, 2, 5}) {
    SCOPED_TRACE(rows);
    // Top-down: rows keep their file order, and the whole pixel array, filler included, must equal
    // the image buffer byte for byte.
    const BmpSpec spec = Good8(5, -rows, 3);
    Image image;
    ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
    EXPECT_EQ(image.height, rows);
    EXPECT_EQ(image.width, 5);
    ASSERT_EQ(image.stride, 8);
    EXPECT_TRUE(std::equal(spec.pixelArray.begin(), spec.pixelArray.end(), image.pixels.get()));
  }
}

TEST(BmpReadMemory, ShortColorTableIsPaddedWithZeroEntries) {
  // The bytes after the 16 entries are pixels; they must not become palette entries.
  BmpSpec spec = Good8(4, 4, 16);
  // All pixel bytes are 0xEE. Entries 16 to 255 must come out as 0, not 0xEE, which shows the
  // table is not read past its declared size.
  spec.pixelArray = Bytes(16, 0xEE);
  Image image;
  ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
  ASSERT_NE(image.palette, nullptr);
  ASSERT_EQ(image.palette->count, 256);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t expected = i < 16 ? spec.colorTable[i] : 0;
    EXPECT_EQ(image.palette->entries[i], expected) << i;  // reserved byte kept as stored
  }
  EXPECT_EQ(image.pixels[0], 0xEE);
}

// colorsUsed 0 at 8 bits means 256 entries. The table starts after headers of 108, 124 or 64
// bytes. Of 300 entries, only the first 256 are kept.
TEST(BmpReadMemory, ColorTableFollowsTheInfoHeaderAndHoldsColorsUsedEntries) {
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
    ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
    ASSERT_EQ(image.palette->count, 256);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t expected = i < c.expectedFromTable ? spec.colorTable[i] : 0;
      ASSERT_EQ(image.palette->entries[i], expected) << i;
    }
  }
}

TEST(BmpReadMemory, PixelOffsetIsHonoured) {
  BmpSpec spec = Good24(1, 2);
  // The offset leaves a gap after the table. Each 1-pixel, 24-bit row is 4 bytes and the file is
  // bottom-up, so image row 0 comes from array byte 4.
  spec.pixelOffset = 200;
  Image image;
  ASSERT_TRUE(Read(image, BuildBmp(spec)).ok());
  EXPECT_EQ(image.Row(0)[0], spec.pixelArray[4]);
  EXPECT_EQ(image.Row(1)[0], spec.pixelArray[0]);
}

TEST_F(BmpReadTest, SecondReadReplacesPictureAndPalette) {
  Image image;
  ASSERT_TRUE(ReadBmp(image, Put("a.bmp", BuildBmp(Good8(3, 2, 4)))).ok());
  ASSERT_TRUE(ReadBmp(image, Put("b.bmp", BuildBmp(Good24(7, 5)))).ok());
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.bitsPerPixel, 24);
  // Reading a 24-bit file drops the palette left by the earlier 8-bit read.
  EXPECT_EQ(image.palette, nullptr);
  ASSERT_TRUE(ReadBmp(image, Put("c.bmp", BuildBmp(Good8(2, 1, 2)))).ok());
  EXPECT_EQ(image.bitsPerPixel, 8);
  ASSERT_NE(image.palette, nullptr);
  // Entry 1 follows Good8's formula: 0xAB000000 | 0x010203.
  EXPECT_EQ(image.palette->entries[1], 0xAB010203u);
}

// ---- RLE: what deltas and early ends skip is index 0 ---------------------------------------

TEST(BmpReadRle, RecordsPlacePixelsAndSkippedOnesAreIndexZero) {
  // In the "delta" case, run 2 of index 1 fills bottom row x 0-1. The delta (1,1) then moves to x
  // 3 one row up, and a run of 1 of index 2 lands there, so the rows top first are 0000, 0002,
  // 1100.
  const struct {
    const char* name;
    BmpSpec spec;
    std::vector<Bytes> rows;  // expected indexes, top row first
  } cases[] = {
      {"delta",
       Rle(4, 3, {2, 1, 0, 2, 1, 1, 1, 2, 0, 1}),
       {{0, 0, 0, 0}, {0, 0, 0, 2}, {1, 1, 0, 0}}},
      {"early end of line",
       Rle(4, 3, {1, 3, 0, 0, 4, 2, 0, 0, 0, 1}),
       {{0, 0, 0, 0}, {2, 2, 2, 2}, {3, 0, 0, 0}}},
      {"early end of bitmap", Rle(4, 2, {2, 3, 0, 1}), {{0, 0, 0, 0}, {3, 3, 0, 0}}},
      {"data ends with the picture",
       Rle(4, 3, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}),
       {{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
      {"literal with padding", Rle(4, 1, {0, 3, 1, 2, 3, 0, 0, 1}), {{1, 2, 3, 0}}},
      {"literal ends the data unpadded", Rle(3, 1, {0, 3, 1, 2, 3}), {{1, 2, 3}}},
      {"rle4 run alternates nibbles", Rle(5, 1, {5, 0x12, 0, 1}, true), {{1, 2, 1, 2, 1}}},
      {"rle4 literal", Rle(5, 1, {0, 5, 0x12, 0x30, 0x10, 0, 0, 1}, true), {{1, 2, 3, 0, 1}}},
      {"top-down", Rle(2, -2, {2, 1, 0, 0, 2, 2, 0, 1}), {{1, 1}, {2, 2}}},
      // Some writers run a row's last run into its padding (4 pixels for a width of 3).
      {"run into the row's padding", Rle(3, 2, {4, 2, 0, 0, 1, 3, 0, 1}), {{3, 0, 0}, {2, 2, 2}}},
      {"rle4 run into the row's padding", Rle(3, 1, {4, 0x12, 0, 1}, true), {{1, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    const Status status = Read(image, BuildBmp(c.spec));
    ASSERT_TRUE(status.ok()) << status.detail();
    ASSERT_EQ(image.bitsPerPixel, 8);
    ASSERT_EQ(image.height, static_cast<int>(c.rows.size()));
    for (int y = 0; y < image.height; ++y) {
      EXPECT_EQ(Bytes(image.Row(y), image.Row(y) + image.width), c.rows[y]) << "row " << y;
      // Bytes past the width are padding and must be 0.
      for (std::ptrdiff_t x = image.width; x < image.stride; ++x) EXPECT_EQ(image.Row(y)[x], 0);
    }
    EXPECT_EQ(image.palette->entries[1], 0xFF0000u);
  }
}

// ---- RLE: record streams against a plain decoder -------------------------------------------

// Random records for a picture of `width` x `rows`: runs and literals of every length that fits
// (long ones and ones that end at or near the row's end included), runs into the padding,
// deltas, early ends of line, and now and then a record that leaves the picture. The data ends
// with or without an end of bitmap.
Bytes RandomRleRecords(std::mt19937& random, bool fourBits, int width, int rows) {
  // below(n) is uniform in [0, n); n must be positive.
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Records may run into the padding up to the next multiple of 4 pixels, as the reader accepts.
  const int padded = (width + 3) / 4 * 4;
  Bytes data;
  int x = 0;
  int y = 0;
  // The 4000-byte cap keeps every stream small even when records seldom advance.
  while (y < rows && data.size() < 4000) {
    const int left = padded - x;
    // Lengths up to what is left of the row, the whole of it, or past it (rarely).
    auto length = [&](int least) {
      const int most = std::min(255, left);
      // About one time in 50 the length goes past what is left, making a record that leaves the
      // picture.
      if (below(50) == 0) return std::min(255, left + 1 + below(3));
      // 0 means nothing fits; the caller skips it and draws again.
      if (most < least) return 0;
      // One time in three the longest fit; otherwise a length from `least` spread over up to 40 or
      // 256 values.
      return below(3) == 0 ? most : least + below(std::min(most - least + 1, below(2) ? 40 : 256));
    };
    const int choice = below(100);
    if (choice < 55) {
      const int count = length(1);
      if (count == 0) continue;
      data.insert(data.end(),
                  {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(random())});
      x += count;
    } else if (choice < 80) {
      const int count = length(3);
      // Literals shorter than 3 would read as escapes, so they are not written.
      if (count < 3) continue;
      data.insert(data.end(), {0, static_cast<std::uint8_t>(count)});
      const int bytes = fourBits ? (count + 1) / 2 : count;
      // RLE4 holds two pixels per byte, and the data is padded to an even byte count: RLE4 with 5
      // pixels takes 3 bytes plus 1 byte of padding.
      for (int i = 0; i < bytes + bytes % 2; ++i)
        data.push_back(static_cast<std::uint8_t>(random()));
      x += count;
    } else if (choice < 92) {
      data.insert(data.end(), {0, 0});
      x = 0;
      ++y;
    } else if (choice < 98) {
      // dx usually stays within what is left of the row; one time in 30 it may reach 2 further. dy
      // is 1 a quarter of the time.
      const int dx = below(std::max(1, left + (below(30) == 0 ? 2 : 0)));
      const int dy = below(2) * below(2);
      data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy)});
      x += dx;
      y += dy;
    } else if (choice < 99) {
      // An early end of bitmap; the reader must treat whatever is left as index 0.
      data.insert(data.end(), {0, 1});
      return data;
    } else {
      // The data stops right after an end of line, with no end of bitmap.
      data.insert(data.end(), {0, 0});
      return data;
    }
  }
  // Half the time the data ends with no end-of-bitmap record.
  if (below(2) == 0) data.insert(data.end(), {0, 1});
  return data;
}

// Many random record streams per size, both pixel sizes and row orders, against the plain
// decoder: the same decision, and where the data is taken, the same pixels and zero filler.
// Widths around multiples of 16 and 32, since short records are written in whole blocks.
TEST(BmpReadRle, RandomRecordsDecodeAsThePlainReadingSays) {
  // A fixed seed keeps the record streams the same on every run.
  std::mt19937 random(20261216);
  int taken = 0;
  int refused = 0;
  for (const bool fourBits : {false, true}) {
    for (const int width : {1, 2, 3, 5, 13, 15, 16, 17, 31, 32, 33, 47, 64, 100, 255, 256, 300}) {
      for (const int height : {1, 3, -3}) {
        for (int trial = 0; trial < 25; ++trial) {
          const int rows = std::abs(height);
          const Bytes data = RandomRleRecords(random, fourBits, width, rows);
          SCOPED_TRACE(::testing::Message() << (fourBits ? "rle4 " : "rle8 ") << width << "x"
                                            << height << " trial " << trial);
          Bytes expected;
          // `expected` holds the indexes in stored row order, `width` per row; `valid` is the
          // plain decoder's verdict.
          const bool valid = testing_support::PlainRleDecode(data.data(), data.size(), fourBits,
                                                             width, rows, expected);
          Image image;
          const Status status = Read(image, BuildBmp(Rle(width, height, data, fourBits)));
          // The reader must accept exactly the streams the plain decoder accepts.
          ASSERT_EQ(status.ok(), valid) << status.detail();
          if (!valid) {
            ++refused;
            EXPECT_TRUE(status.code() == StatusCode::kInvalidData ||
                        status.code() == StatusCode::kTruncated);
            continue;
          }
          ++taken;
          for (int y = 0; y < rows; ++y) {
            // For top-down files image row y is stored row y; for bottom-up files the order is
            // reversed.
            const int stored = height < 0 ? y : rows - 1 - y;
            const std::uint8_t* row = image.Row(y);
            const auto first = expected.begin() + static_cast<std::ptrdiff_t>(stored) * width;
            ASSERT_EQ(Bytes(row, row + width), Bytes(first, first + width)) << "row " << y;
            for (std::ptrdiff_t x = width; x < image.stride; ++x) ASSERT_EQ(row[x], 0);
          }
        }
      }
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(taken, 500);
  // These thresholds check that the generator produces enough of each outcome for the comparison
  // to mean something.
  EXPECT_GT(refused, 100);
}

// Files of 128 KiB and more whose rows are stored as the picture holds them are read straight
// into the picture; every such kind must give what the reader of the file's bytes gives, and
// the others (a pixel array past the first 4 KiB, compressed rows) go on being read from bytes.
TEST_F(BmpReadTest, LargeFilesGiveWhatTheirBytesGive) {
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  std::mt19937 random(7);
  const auto noisy = [&random](BmpSpec spec) {
    // Random pixel bytes make any misplaced row or byte show in the comparison.
    for (std::uint8_t& byte : spec.pixelArray) byte = static_cast<std::uint8_t>(random());
    return spec;
  };
  BmpSpec farPixels = noisy(Good24(301, 160));
  // An offset of 6000 puts the pixel array past the first 4 KiB.
  farPixels.pixelOffset = 6000;
  const Case cases[] = {
      {"24 bits, bottom-up, padded rows", noisy(Good24(301, 160))},
      {"24 bits, top-down", noisy(Good24(300, -160))},
      {"8 bits, bottom-up, 1,100 rows", noisy(Good8(121, 1100, 256))},
      {"8 bits, top-down", noisy(Good8(400, -400, 16))},
      {"pixel array past the first 4 KiB", farPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = BuildBmp(c.spec);
    // Every case must be at least 128 KiB, the size from which rows may be read straight from the
    // file.
    ASSERT_GE(bytes.size(), 128u * 1024u);
    Image fromBytes;
    Image fromFile;
    const Status bytesStatus = ReadBmp(fromBytes, bytes.data(), bytes.size());
    ASSERT_TRUE(bytesStatus.ok());
    // ExpectSameRead compares the status and image read from the path with those read from the
    // same bytes in memory.
    ExpectSameRead(ReadBmp(fromFile, Put("large.bmp", bytes)), fromFile, bytesStatus, fromBytes);
  }
}

TEST_F(BmpReadTest, LargeFileCutShortIsRefusedAndLeavesNoPicture) {
  Bytes bytes = BuildBmp(Good24(301, 160));
  // Removing 100 bytes cuts into the last stored rows.
  bytes.resize(bytes.size() - 100);
  Image image;
  // The earlier successful 8-bit read shows that the refusal also clears the old palette.
  ASSERT_TRUE(ReadBmp(image, Put("a.bmp", BuildBmp(Good8(3, 2, 4)))).ok());
  const Status status = ReadBmp(image, Put("cut.bmp", bytes));
  EXPECT_EQ(status.code(), StatusCode::kTruncated);
  EXPECT_STREQ(status.detail(), "the pixel array is cut short");
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.palette, nullptr);
}

// A file cut short after it was looked at (another program rewriting it) is refused as cut
// short, whichever way its rows are read from the file, and leaves no picture.
TEST_F(BmpReadTest, FileCutShortWhileReadIsRefused) {
  // 300 pixels at 4 bytes make 1200-byte rows with no padding.
  BmpSpec rgb32 = Good24(300, 160);
  rgb32.bitsPerPixel = 32;
  rgb32.pixelArray = NumberedRows(300 * 4, 160);
  const struct {
    const char* name;
    BmpSpec spec;
  } cases[] = {{"24 bits, read into place", Good24(301, 160)}, {"32 bits, converted", rgb32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = BuildBmp(c.spec);
    const std::string path = Put("cut.bmp", bytes);
    // The file is opened before it is cut, and ReadBmpFile is given the original size, so the
    // reader expects more bytes than the file now holds.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Half the file remains, so the pixel array ends partway through.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
    Image image;
    Status status;
    const bool taken = ReadBmpFile(image, fd, bytes.size(), status);
    close(fd);
    // ReadBmpFile must return true and report the truncation through `status`, leaving no pixels.
    EXPECT_TRUE(taken);
    EXPECT_EQ(status.code(), StatusCode::kTruncated);
    EXPECT_STREQ(status.detail(), "the pixel array is cut short");
    EXPECT_EQ(image.pixels, nullptr);
  }
}

}  // namespace
}  // namespace picopak
