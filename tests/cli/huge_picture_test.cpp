// A picture as wide as a BMP header can say: 8 bits per pixel, 2147483647 pixels by 1 row,
// written as a sparse file (its 2 GiB of pixels take no room on disk). Reading it needs 2 GiB
// of memory, so this test runs alone. The tool must refuse it with a message or encode it;
// it must never crash.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Headers and a gray-scale table; the pixel array is a hole that reads as zeros.
void WriteSparseWideBmp(const std::filesystem::path& path) {
  constexpr std::uint32_t kWidth = 2147483647;
  constexpr std::uint64_t kRowSize = (std::uint64_t{kWidth} + 3) & ~std::uint64_t{3};
  constexpr std::uint32_t kOffset = 14 + 40 + 1024;
  std::string bytes = "BM";
  Put(bytes, 0, 4);  // the file size does not fit the field; readers ignore it
  Put(bytes, 0, 4);
  Put(bytes, kOffset, 4);
  Put(bytes, 40, 4);
  Put(bytes, kWidth, 4);
  Put(bytes, 1, 4);
  Put(bytes, 1, 2);
  Put(bytes, 8, 2);
  Put(bytes, 0, 4);
  Put(bytes, 0, 4);
  Put(bytes, 2835, 4);
  Put(bytes, 2835, 4);
  Put(bytes, 256, 4);
  Put(bytes, 0, 4);
  for (std::uint32_t i = 0; i < 256; ++i) Put(bytes, i * 0x010101u, 4);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kOffset + kRowSize)), 0);
  close(fd);
}

TEST(HugePicture, WidestEightBitRowIsRefusedOrEncodedNeverACrash) {
  TempDir dir;
  WriteSparseWideBmp(dir.work() / "wide.bmp");
  CliRunSettings settings;
  settings.timeoutSeconds = 600;
  const CliResult result = dir.Run({"-e", "wide.bmp"}, settings);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.signal, 0) << "killed by signal " << result.signal << "\n" << result.err;
  if (result.exitCode == 0) {
    EXPECT_EQ(result.err, "");
    SpriteHeader header;
    ASSERT_TRUE(ReadSpriteHeader(dir.work() / "wide.spr", header));
    EXPECT_EQ(header.width, 2147483647u);
    EXPECT_EQ(header.height, 1u);
    EXPECT_EQ(header.bitsPerPixel, 8u);
  } else {
    EXPECT_EQ(result.exitCode, 2);
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("wide."), std::string::npos) << "names the file: " << lines[0];
    EXPECT_EQ(dir.TemporaryFiles(), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace picopak::testing
