// The picture dispatcher: BMP and PNG told apart by their first bytes whatever the name, from
// memory, from files, and from pipes and devices read as bytes arrive.
#include "picopak/imagefiles/picture_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "bmp_kind_fixtures.h"
#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/file_bytes.h"
#include "picopak/imagefiles/picture_signature.h"
#include "picopak/imagefiles/png_read.h"

namespace picopak {
namespace {

using namespace testing_support;

const Bytes kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};

class PictureReadTest : public ScratchDirTest {};

TEST_F(PictureReadTest, KindIsToldBySignatureNotByName) {
  const KindPicture bmp = MakeKindPicture({"rgb24", 40, 24}, 5, 3);
  WriteFileBytes(dir_ / "looks-like.png", bmp.file);
  Image image;
  ASSERT_TRUE(ReadPicture(image, PathOf("looks-like.png")).ok());
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.bitsPerPixel, 24);
  ASSERT_TRUE(ReadPicture(image, bmp.file.data(), bmp.file.size()).ok());
  EXPECT_EQ(image.height, 3);

  // A PNG named .bmp goes to the PNG reader (which refuses this cut-short one for its own
  // reason, or because PNG input is not built in).
  WriteFileBytes(dir_ / "looks-like.bmp", kPngBytes);
  const Status png = ReadPicture(image, PathOf("looks-like.bmp"));
  EXPECT_EQ(png.code(), PngInputBuiltIn() ? StatusCode::kTruncated : StatusCode::kUnsupported);
  EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(PictureReadTest, UnknownEmptyMissingAndEndlessInputs) {
  const struct {
    const char* name;
    Bytes bytes;
  } unknown[] = {{"empty", {}},
                 {"one byte", {'B'}},
                 {"text", {'G', 'I', 'F', '8', '9', 'a'}},
                 {"png signature cut", Bytes(kPngBytes.begin(), kPngBytes.begin() + 7)}};
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.name);
    Image image;
    Status status = ReadPicture(image, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(status.code(), StatusCode::kBadHeader);
    WriteFileBytes(dir_ / "x", c.bytes);
    status = ReadPicture(image, PathOf("x"));
    EXPECT_EQ(status.code(), StatusCode::kBadHeader);
  }
  Image image;
  EXPECT_EQ(ReadPicture(image, PathOf("missing.bmp")).code(), StatusCode::kOpenFailed);
  // A device that never ends is refused by its first bytes, not read forever.
  const Status zero = ReadPicture(image, "/dev/zero");
  EXPECT_EQ(zero.code(), StatusCode::kBadHeader);
  EXPECT_STREQ(zero.detail(), "neither a BMP nor a PNG file");
}

TEST_F(PictureReadTest, PipeIsReadAsItsBytesArrive) {
  // Larger than the first buffer, so that it grows while the bytes come in.
  const KindPicture bmp = MakeKindPicture({"rgba32", 40, 32, 0, {0, 0, 0, 0xFF000000}}, 300, 200);
  const std::string fifo = PathOf("picture.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "wb");
    if (out == nullptr) return;
    for (std::size_t at = 0; at < bmp.file.size(); at += 1000) {
      std::fwrite(bmp.file.data() + at, 1, std::min<std::size_t>(1000, bmp.file.size() - at), out);
      std::fflush(out);
    }
    std::fclose(out);
  });
  Image image;
  const Status status = ReadPicture(image, fifo);
  writer.join();
  signal(SIGPIPE, previous);
  ASSERT_TRUE(status.ok()) << status.detail();
  ASSERT_EQ(image.width, 300);
  ASSERT_EQ(image.height, 200);
  ASSERT_NE(image.transparent, nullptr);
  EXPECT_TRUE(std::equal(bmp.transparent.begin(), bmp.transparent.end(), image.transparent.get()));
  std::uint8_t rgb[3];
  ColorAt(image, 299, 199, rgb);
  EXPECT_EQ(MakeColor(rgb[0], rgb[1], rgb[2]), bmp.colors.back());
}

// A file's bytes are copied, not mapped: one that another program cuts short after it was looked
// at gives the bytes it still has (a mapping would fault on the vanished pages), and a large file
// whose first bytes no reader takes is read no further.
TEST_F(PictureReadTest, FileBytesGiveWhatTheFileHasNow) {
  const KindPicture bmp = MakeKindPicture({"rgba32", 40, 32, 0, {0, 0, 0, 0xFF000000}}, 300, 200);
  ASSERT_GT(bmp.file.size(), 200'000u);
  Bytes text(bmp.file.size(), 'x');
  const struct {
    const char* name;
    const Bytes& bytes;
    std::size_t keep;      // the file is cut to this many bytes after it was looked at
    std::size_t expected;  // bytes read
  } cases[] = {{"picture cut short", bmp.file, 100'000, 100'000},
               {"picture cut to nothing", bmp.file, 0, 0},
               {"picture whole", bmp.file, bmp.file.size(), bmp.file.size()},
               {"large non-picture", text, text.size(), FileBytes::kSignatureBytes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("cut.bmp");
    WriteFileBytes(dir_ / "cut.bmp", c.bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.keep)), 0);
    FileBytes bytes;
    const Status status = bytes.Load(fd, before, StartsLikeBmp);
    close(fd);
    ASSERT_TRUE(status.ok()) << status.detail();
    ASSERT_EQ(bytes.size(), c.expected);
    EXPECT_TRUE(std::equal(bytes.data(), bytes.data() + bytes.size(), c.bytes.begin()));
  }
  // The reader then refuses the picture cut short as such.
  WriteFileBytes(dir_ / "short.bmp", Bytes(bmp.file.begin(), bmp.file.begin() + 100'000));
  Image image;
  EXPECT_EQ(ReadPicture(image, PathOf("short.bmp")).code(), StatusCode::kTruncated);
}

// Files of 128 KiB and more are read from the file (their rows straight into place, or a
// stretch at a time and converted): every BMP kind, whole or damaged, must read as its bytes do,
// through the BMP reader and the reader of every kind alike.
TEST_F(PictureReadTest, LargeBmpFilesOfEveryKindReadAsTheirBytes) {
  int large = 0;
  for (const BmpKind& kind : AllBmpKinds()) {
    // Files of about 135 KB: rows of 130 pixels.
    const int height = 135'000 * 8 / (130 * kind.bitsPerPixel);
    const KindPicture picture = MakeKindPicture(kind, 130, height);
    if (picture.file.size() < 128 * 1024) continue;  // read from its bytes anyway
    ++large;
    SCOPED_TRACE(kind.name);
    // Every byte of the headers and masks of the kinds read from the file, changed in its lowest
    // bit and whole (which turns a height's sign, or moves the pixel array past the end); the
    // others are read from their bytes, and only cut.
    const bool fromFile = kind.bitsPerPixel >= 8 && kind.compression != kBiRle8;
    const std::size_t headBytes = fromFile ? 14 + kind.infoSize + 16 : 0;
    for (const Bytes& form : DamagedForms(picture.file, headBytes, {0x01, 0xFF})) {
      SCOPED_TRACE(::testing::Message() << form.size() << " bytes");
      ExpectFileReadsAsItsBytes(dir_ / "large.bmp", form, ReadBmp, ReadBmp);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(large, 10);
}

}  // namespace
}  // namespace picopak
