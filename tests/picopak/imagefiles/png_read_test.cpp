// PNG reading: every color type and bit depth, plain and interlaced, with and without tRNS,
// written by libspng's encoder from a known picture, must read as that picture; damaged and
// lying files are refused with a reason and without large allocations.
#include "picopak/imagefiles/png_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "allocation_probe.h"
#include "imagefiles_test_support.h"
#include "picopak/imagefiles/picture_read.h"

#if defined(PICOPAK_HAVE_PNG)
#include "picopak/imagefiles/png_file.h"
#include "png_fixtures.h"
#endif

namespace picopak {
namespace {

using namespace testing_support;

#if defined(PICOPAK_HAVE_PNG)

TEST(PngRead, EveryColorTypeAndDepthReadsAsItsPicture) {
  for (const PngKind& kind : AllPngKinds()) {
    for (const auto& [width, height] : {std::pair{13, 9}, std::pair{1, 1}, std::pair{70, 3}}) {
      SCOPED_TRACE(::testing::Message() << kind.name << " " << width << "x" << height);
      const PngPicture picture = MakePngPicture(kind, width, height);
      ASSERT_FALSE(picture.file.empty()) << picture.error;
      Image image;
      const Status status = ReadPng(image, picture.file.data(), picture.file.size());
      ASSERT_TRUE(status.ok()) << status.detail();
      ExpectPicture(image, picture);
    }
  }
}

class PngReadFileTest : public ScratchDirTest {};

TEST_F(PngReadFileTest, FilesReadAsTheirBytesAndMissingOnesLeaveThePicture) {
  const PngPicture picture = MakePngPicture({"rgba8", kPngRgba, 8, true, false}, 21, 17);
  WriteFileBytes(dir_ / "p.png", picture.file);
  Image image;
  ASSERT_TRUE(ReadPng(image, PathOf("p.png")).ok());
  ExpectPicture(image, picture);
  const std::uint8_t* pixels = image.pixels.get();
  EXPECT_EQ(ReadPng(image, PathOf("none.png")).code(), StatusCode::kOpenFailed);
  EXPECT_EQ(image.pixels.get(), pixels);
}

// Files of 128 KiB and more are decoded as they are read from the file, a stretch at a time:
// they must read as their bytes do, good or damaged (the same status and reason), and a file cut
// short after it was looked at (another program rewriting it) is refused as cut short.
TEST_F(PngReadFileTest, LargeFilesReadAsTheirBytes) {
  const struct {
    PngKind kind;
    int width, height;
  } kinds[] = {{{"rgba8", kPngRgba, 8, false, false}, 300, 200},
               {{"rgb16 interlaced", kPngRgb, 16, true, false}, 300, 250},
               {{"gray and alpha 16", kPngGrayAlpha, 16, false, false}, 600, 500}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind.name);
    const PngPicture picture = MakePngPicture(k.kind, k.width, k.height);
    ASSERT_GE(picture.file.size(), 128u * 1024u);
    Bytes badCrc = picture.file;
    badCrc[badCrc.size() / 2] ^= 0xFF;
    const struct {
      const char* name;
      Bytes bytes;
    } files[] = {{"whole", picture.file},
                 {"cut inside the image data",
                  Bytes(picture.file.begin(), picture.file.begin() + picture.file.size() / 2)},
                 {"damaged image data", badCrc}};
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      WriteFileBytes(dir_ / "large.png", f.bytes);
      Image fromBytes, fromFile;
      const Status bytesStatus = ReadPng(fromBytes, f.bytes.data(), f.bytes.size());
      const Status fileStatus = ReadPng(fromFile, PathOf("large.png"));
      EXPECT_EQ(fileStatus.code(), bytesStatus.code());
      EXPECT_STREQ(fileStatus.detail(), bytesStatus.detail());
      if (bytesStatus.ok()) {
        ExpectPicture(fromFile, picture);
        Image anyKind;  // the reader of every kind takes the same way
        ASSERT_TRUE(ReadPicture(anyKind, PathOf("large.png")).ok());
        ExpectPicture(anyKind, picture);
      } else {
        EXPECT_EQ(fromFile.pixels, nullptr);
      }
    }
    WriteFileBytes(dir_ / "cut.png", picture.file);
    const std::string path = PathOf("cut.png");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(picture.file.size() / 2)), 0);
    Image image;
    Status status;
    const bool taken = ReadPngFile(image, fd, picture.file.size(), status);
    close(fd);
    EXPECT_TRUE(taken);
    EXPECT_EQ(status.code(), StatusCode::kTruncated) << status.detail();
    EXPECT_EQ(image.pixels, nullptr);

    // A file that has grown since it was looked at is read as the bytes it had then.
    const std::size_t before = picture.file.size() * 3 / 4;
    const Bytes first(picture.file.begin(), picture.file.begin() + before);
    WriteFileBytes(dir_ / "grown.png", picture.file);
    const int grown = open(PathOf("grown.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(grown, 0);
    Image fromFile, fromBytes;
    Status fileStatus;
    EXPECT_TRUE(ReadPngFile(fromFile, grown, before, fileStatus));
    close(grown);
    ExpectSameRead(fileStatus, fromFile, ReadPng(fromBytes, first.data(), first.size()), fromBytes);
    EXPECT_EQ(fileStatus.code(), StatusCode::kTruncated);
  }
}

// The file with the length of each of its first chunks changed: a little longer, and longer than
// the file (by a multiple of 3, as a palette's is).
std::vector<Bytes> ChunkLengthForms(const Bytes& file) {
  std::vector<Bytes> forms;
  std::size_t at = 8;
  for (int chunk = 0; chunk < 8 && at + 12 <= file.size(); ++chunk) {
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    for (const std::uint32_t changed : {length + 3, 3 * 1'000'000u, length + 3 * 20'000}) {
      Bytes form = file;
      for (int i = 0; i < 4; ++i) form[at + i] = static_cast<std::uint8_t>(changed >> (24 - 8 * i));
      forms.push_back(std::move(form));
    }
    at += std::size_t{12} + length;
  }
  return forms;
}

// A PNG of each color type (plain and interlaced, with and without tRNS), whole or damaged (cut
// short, any of its first bytes changed, a chunk's length changed, garbage after its end), reads
// from a large file as from its bytes, through the PNG reader and the reader of every kind alike.
// Files that compress to less than 128 KiB are made that long with zeros after their end, which
// no reader reads.
TEST_F(PngReadFileTest, LargeFilesOfEachColorTypeReadAsTheirBytes) {
  const std::set<std::string> chosen = {
      "gray8_trns",    "gray16_interlaced", "rgb8",  "rgb16_interlaced_trns", "indexed2_interlaced",
      "indexed8_trns", "gray_alpha16",      "rgba8", "rgba16_interlaced"};
  int tested = 0;
  for (const PngKind& kind : AllPngKinds()) {
    if (chosen.count(kind.name) == 0) continue;
    ++tested;
    SCOPED_TRACE(kind.name);
    PngPicture picture = MakePngPicture(kind, 300, 300);
    ASSERT_FALSE(picture.file.empty()) << picture.error;
    if (picture.file.size() < 128 * 1024) picture.file.resize(128 * 1024 + 77, 0);
    std::vector<Bytes> forms = DamagedForms(picture.file, 64, {0x01, 0x80, 0xFF});
    for (Bytes& form : ChunkLengthForms(picture.file)) forms.push_back(std::move(form));
    for (const Bytes& form : forms) {
      SCOPED_TRACE(::testing::Message() << form.size() << " bytes");
      ExpectFileReadsAsItsBytes(dir_ / "large.png", form, ReadPng, ReadPng);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_EQ(tested, static_cast<int>(chosen.size()));
}

void PutBigEndian32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The CRC of a chunk's type and data, as PNG stores it after them.
std::uint32_t ChunkCrc(const std::uint8_t* typeAndData, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= typeAndData[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A valid PNG whose IHDR is changed afterwards (its CRC recomputed, so that only the size
// lies).
Bytes WithSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  PutBigEndian32(&png[16], width);
  PutBigEndian32(&png[20], height);
  PutBigEndian32(&png[29], ChunkCrc(&png[12], 17));
  return png;
}

// A valid PNG with one more chunk, with a correct CRC, right after its IHDR.
Bytes WithChunkAfterHeader(const Bytes& png, const char (&type)[5], const Bytes& data) {
  Bytes chunk(12 + data.size());
  PutBigEndian32(&chunk[0], static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  PutBigEndian32(&chunk[8 + data.size()], ChunkCrc(&chunk[4], 4 + data.size()));
  Bytes result(png.size() + chunk.size());
  auto out = std::copy(png.begin(), png.begin() + 33, result.begin());  // signature and IHDR
  out = std::copy(chunk.begin(), chunk.end(), out);
  std::copy(png.begin() + 33, png.end(), out);
  return result;
}

TEST(PngRead, DamagedAndLyingFilesAreRefusedWithoutLargeAllocations) {
  const Bytes good = MakePngPicture({"rgb8", kPngRgb, 8, false, false}, 40, 30).file;
  ASSERT_FALSE(good.empty());
  Bytes badChunkType = good;
  badChunkType[40] ^= 0xFF;  // the last letter of "IDAT"
  Bytes damagedData = good;
  damagedData[45] ^= 0xFF;  // inside the image data
  Bytes badSignature = good;
  badSignature[1] = 'Q';
  const struct {
    const char* name;
    Bytes bytes;
    StatusCode code;
  } cases[] = {
      {"empty", Bytes(), StatusCode::kBadHeader},
      {"signature only", Bytes(good.begin(), good.begin() + 8), StatusCode::kTruncated},
      {"not a PNG signature", badSignature, StatusCode::kBadHeader},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 20), StatusCode::kTruncated},
      {"cut inside the image data", Bytes(good.begin(), good.end() - 30), StatusCode::kTruncated},
      {"damaged image data", damagedData, StatusCode::kInvalidData},
      {"a damaged chunk type", badChunkType, StatusCode::kInvalidData},
      {"a PLTE of 4 bytes before the image data", WithChunkAfterHeader(good, "PLTE", Bytes(4, 0)),
       StatusCode::kInvalidData},
      {"width 0", WithSize(good, 0, 30), StatusCode::kBadHeader},
      {"claims 100000 x 100000", WithSize(good, 100000, 100000), StatusCode::kInvalidData},
      {"claims 2^31-1 x 1", WithSize(good, 0x7FFFFFFF, 1), StatusCode::kInvalidData},
      {"claims more rows than it holds", WithSize(good, 40, 3000), StatusCode::kTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::size_t largest = 0;
    Status status;
    {
      AllocationProbe probe;
      status = ReadPng(image, c.bytes.data(), c.bytes.size());
      largest = probe.Largest();
    }
    EXPECT_EQ(status.code(), c.code) << StatusCodeName(status.code()) << ": " << status.detail();
    EXPECT_STRNE(status.detail(), "");
    // The reason is the damage's own, not the state the decoder is left in after it.
    EXPECT_STRNE(status.detail(), "non-recoverable state");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_LT(largest, 1u << 20);
  }
}

TEST(PngRead, IsBuiltIn) {
  EXPECT_TRUE(PngInputBuiltIn());
}

#else

TEST(PngRead, IsRefusedWhenNotBuiltIn) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  Image image;
  const Status status = ReadPng(image, png.data(), png.size());
  EXPECT_FALSE(PngInputBuiltIn());
  EXPECT_EQ(status.code(), StatusCode::kUnsupported);
  EXPECT_STREQ(status.detail(), "PNG input is not built in");
}

#endif

}  // namespace
}  // namespace picopak
