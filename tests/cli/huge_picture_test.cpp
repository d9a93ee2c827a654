// A picture as wide as a BMP header can say: 8 bits per pixel, 2147483647 pixels by 1 row,
// written as a sparse file (its 2 GiB of pixels take no room on disk). Reading it needs 2 GiB
// of memory, so this test runs alone. The tool must refuse it with a message or encode it;
// it must never crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

TEST(HugePicture, WidestEightBitRowIsRefusedOrEncodedNeverACrash) {
  TempDir dir;
  WriteSparseRowBmp(dir.work() / "wide.bmp", 2147483647);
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
