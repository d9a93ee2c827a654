/*
 * Tests the BMP writer by writing images into a scratch directory and checking the raw file bytes,
 * by reading files back through ReadBmp, and by checking the status and leftover directory entries
 * for each failure. MakeImage fills every input with a fixed byte pattern, so expected file
 * contents can be computed from the image's own rows and palette. The byte checks pin down a
 * layout: a 14-byte file header, then a 40-byte info header. For 8 bits a 256-entry colour table
 * follows, putting pixels at offset 1078. Rows are stored bottom-up, each padded with zeros to a
 * multiple of 4 bytes, and Entries() confirms that no partial or temporary file remains after a
 * failure.
 */
#include "picopak/imagefiles/bmp_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_read.h"

namespace picopak {
namespace {

using namespace testing_support;

// An image with the given row size, every byte (filler included) set to a distinct value.
Image MakeImage(int width, int height, int bits, int stride, int paletteEntries = 0) {
  Image image;
  image.width = width;
  image.height = height;
  image.bitsPerPixel = bits;
  image.stride = stride;
  // Only the first stride * height bytes get the pattern below; the last byte of the buffer is
  // left as allocated.
  image.pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(stride) * height + 1);
  for (int i = 0; i < stride * height; ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (bits == 8) {
    image.palette = std::make_unique<Palette>();
    image.palette->count = paletteEntries;
    image.palette->entries = std::make_unique<std::uint32_t[]>(paletteEntries);
    for (int i = 0; i < paletteEntries; ++i) {
      // The 0x7F high byte makes the exact palette comparisons also check that the fourth byte of
      // each entry is written unchanged.
      image.palette->entries[i] = 0x7F000000u | static_cast<std::uint32_t>(i * 0x030507 + 1);
    }
  }
  return image;
}

class BmpWriteTest : public ScratchDirTest {};

TEST_F(BmpWriteTest, TwentyFourBitOneByTwoIsSixtyTwoBytes) {
  Image image = MakeImage(1, 2, 24, 3);
  const std::uint8_t top[3] = {1, 2, 3}, bottom[3] = {4, 5, 6};
  std::copy(top, top + 3, image.Row(0));
  std::copy(bottom, bottom + 3, image.Row(1));
  ASSERT_TRUE(WriteBmp(image, PathOf("a.bmp")).ok());
  const Bytes file = ReadFileBytes(dir_ / "a.bmp");
  ASSERT_EQ(file.size(), 62u);
  // 62 = 14 header + 40 info header + two rows of 4 bytes, each being 3 pixel bytes plus one zero
  // pad.
  Bytes expected = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                    40,  0,   0,  0, 1, 0, 0, 0, 2, 0, 0,  0, 1, 0, 24, 0};
  expected.resize(54, 0);  // compression .. important colors are 0
  // The bottom image row comes first in the file, and its bytes keep the order the image holds
  // them in.
  for (std::uint8_t b : {4, 5, 6, 0, 1, 2, 3, 0}) expected.push_back(b);
  EXPECT_EQ(file, expected);
}

TEST_F(BmpWriteTest, EightBitTableIsPaddedToTwoHundredFiftySixEntries) {
  const Image image = MakeImage(5, 2, 8, 5, 16);
  ASSERT_TRUE(WriteBmp(image, PathOf("p.bmp")).ok());
  const Bytes file = ReadFileBytes(dir_ / "p.bmp");
  // 1078 = 14 + 40 + 256 * 4; each 5-byte row is padded to 8, hence 2 * 8 pixel bytes.
  ASSERT_EQ(file.size(), 1078u + 2 * 8);
  EXPECT_EQ(GetU32(file, 2), file.size());
  EXPECT_EQ(GetU32(file, 10), 1078u);
  EXPECT_EQ(GetU32(file, 14), 40u);
  EXPECT_EQ(GetU16(file, 28), 8);
  EXPECT_EQ(GetU32(file, 46), 0u);  // colors used stays 0 with a short palette
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(GetU32(file, 54 + 4 * i), i < 16 ? image.palette->entries[i] : 0u) << i;
  }
  for (int fileRow = 0; fileRow < 2; ++fileRow) {
    // File row 0 holds image row 1, because rows are stored bottom-up.
    const std::uint8_t* source = image.Row(1 - fileRow);
    const std::size_t at = 1078 + 8 * fileRow;
    EXPECT_TRUE(std::equal(source, source + 5, file.begin() + at));
    EXPECT_EQ(Bytes(file.begin() + at + 5, file.begin() + at + 8), Bytes(3, 0));
  }
}

TEST_F(BmpWriteTest, FillerBytesOfTheImageAreNotWritten) {
  // stride 12 for 3 pixels of 8 bits: 9 bytes of each row are the image's own filler.
  const Image image = MakeImage(3, 2, 8, 12, 2);
  ASSERT_TRUE(WriteBmp(image, PathOf("f.bmp")).ok());
  const Bytes file = ReadFileBytes(dir_ / "f.bmp");
  ASSERT_EQ(file.size(), 1078u + 2 * 4);
  // Each file row is the 3 pixel bytes plus one zero pad, so none of the 9 filler bytes per image
  // row may appear.
  const Bytes rows(file.begin() + 1078, file.end());
  const Bytes expected = {image.Row(1)[0], image.Row(1)[1], image.Row(1)[2], 0,
                          image.Row(0)[0], image.Row(0)[1], image.Row(0)[2], 0};
  EXPECT_EQ(rows, expected);
}

TEST_F(BmpWriteTest, OnlyTheFirst256EntriesOfALargerPaletteAreWritten) {
  const Image image = MakeImage(2, 1, 8, 2, 300);
  ASSERT_TRUE(WriteBmp(image, PathOf("big.bmp")).ok());
  const Bytes file = ReadFileBytes(dir_ / "big.bmp");
  // The 2-byte row pads to 4, and the pixel offset stays 1078, so entries 256 to 299 add nothing
  // to the file.
  ASSERT_EQ(file.size(), 1078u + 4);
  EXPECT_EQ(GetU32(file, 10), 1078u);
  EXPECT_EQ(GetU32(file, 54 + 4 * 255), image.palette->entries[255]);
  EXPECT_EQ(file[1078], image.Row(0)[0]);
}

TEST_F(BmpWriteTest, RoundTripThroughTheReaderKeepsEverything) {
  for (int bits : {8, 24}) {
    for (int width = 1; width <= 9; ++width) {
      // Tall pictures go out in several groups of rows.
      for (int height : {1, 2, 3, 8, 511, 513}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, " << width << "x" << height);
        // Stride equals rowBytes here, so the image has no filler of its own to compare.
        const int rowBytes = width * bits / 8;
        Image image = MakeImage(width, height, bits, rowBytes, 37);
        // Rows a group apart start differently, so that a group out of place is seen.
        for (int y = 0; y < height; ++y) {
          // With this value row 0 starts with 0 and row 256 with (256 + 101) mod 256 = 101, so two
          // rows 256 apart never start alike.
          image.pixels[static_cast<std::size_t>(y) * rowBytes] =
              static_cast<std::uint8_t>(y + (y >> 8) * 101);
        }
        const std::string path = PathOf("r.bmp");
        ASSERT_TRUE(WriteBmp(image, path).ok());
        Image back;
        ASSERT_TRUE(ReadBmp(back, path).ok());
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        ASSERT_EQ(back.bitsPerPixel, bits);
        for (int y = 0; y < height; ++y) {
          ASSERT_TRUE(std::equal(image.Row(y), image.Row(y) + rowBytes, back.Row(y))) << y;
        }
        if (bits == 8) {
          // The reader reports a full 256-entry table; entries past the 37 written read back as 0.
          ASSERT_EQ(back.palette->count, 256);
          for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(back.palette->entries[i], i < 37 ? image.palette->entries[i] : 0u) << i;
          }
        } else {
          EXPECT_EQ(back.palette, nullptr);
        }
      }
    }
  }
}

TEST_F(BmpWriteTest, UncreatableFileIsReportedAndNothingIsWritten) {
  const Status status = WriteBmp(MakeImage(2, 2, 24, 6), PathOf("missing-dir/x.bmp"));
  EXPECT_EQ(status.code(), StatusCode::kCreateFailed);
  EXPECT_STREQ(status.detail(), std::strerror(ENOENT));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(BmpWriteTest, ImagesTheFormatCannotHoldAreRefusedBeforeCreatingTheFile) {
  Image noPalette = MakeImage(2, 2, 8, 2, 4);
  noPalette.palette.reset();
  Image negativeWidth = MakeImage(2, 2, 24, 6);
  negativeWidth.width = -2;
  Image thirtyTwoBits = MakeImage(2, 2, 24, 8);
  thirtyTwoBits.bitsPerPixel = 32;
  Image tooLarge = MakeImage(2, 2, 24, 6);  // only the size fields claim a 5 GiB file
  tooLarge.width = 40000;
  tooLarge.height = 45000;
  // The rows come to 120000 * 45000 = 5,400,000,000 bytes, more than the 32-bit size field at
  // offset 2 can hold. The pixel buffer is only 2x2, so the writer must refuse from the size
  // fields alone.
  tooLarge.stride = 120000;
  const struct {
    const char* name;
    const Image* image;
    StatusCode code;
  } cases[] = {{"8-bit without palette", &noPalette, StatusCode::kInvalidArgument},
               {"negative width", &negativeWidth, StatusCode::kInvalidArgument},
               {"32 bits", &thirtyTwoBits, StatusCode::kInvalidArgument},
               {"over 4 GiB", &tooLarge, StatusCode::kTooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = WriteBmp(*c.image, PathOf("x.bmp"));
    EXPECT_EQ(status.code(), c.code) << status.detail();
    // Every refusal must carry a non-empty detail message.
    EXPECT_STRNE(status.detail(), "");
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(BmpWriteTest, FailedWriteLeavesTheExistingFileAndNoTemporary) {
  const std::string path = PathOf("keep.bmp");
  WriteFileText(path, "previous contents");
  Status status;
  {
    // The file needs 54 + 100 rows of 300 bytes = 30054 bytes, far over 4096, so writing fails
    // with EFBIG. The block ends the limit object's lifetime before the checks below run.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    status = WriteBmp(MakeImage(100, 100, 24, 300), path);
  }
  EXPECT_EQ(status.code(), StatusCode::kWriteFailed);
  EXPECT_STREQ(status.detail(), std::strerror(EFBIG));
  EXPECT_EQ(BytesAsText(ReadFileBytes(path)), "previous contents");
  // Only the original name remains, so nothing the writer produced before failing was left in the
  // directory.
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.bmp"});
}

TEST_F(BmpWriteTest, DirectoryInTheTargetsPlaceCannotBeOpened) {
  fs::create_directory(dir_ / "taken.bmp");
  // The file inside makes the directory non-empty.
  WriteFileText(dir_ / "taken.bmp" / "inside", "x");
  const std::string path = PathOf("taken.bmp");
  EXPECT_EQ(WriteBmp(MakeImage(3, 3, 24, 9), path).code(), StatusCode::kCreateFailed);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken.bmp"});
}

TEST_F(BmpWriteTest, SuccessfulWriteReplacesAnExistingFile) {
  const std::string path = PathOf("old.bmp");
  WriteFileText(path, "previous contents");
  ASSERT_TRUE(WriteBmp(MakeImage(1, 2, 24, 3), path).ok());
  // 62 bytes is the size of a 1x2 24-bit file, so the old text was fully replaced and not just
  // overwritten at the start.
  EXPECT_EQ(ReadFileBytes(path).size(), 62u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.bmp"});
}

}  // namespace
}  // namespace picopak
