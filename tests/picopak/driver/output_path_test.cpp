/*
 * Tests that MakeOutputPath joins the output directory, the base name of the input with its last
 * extension dropped, and the given extension. A null extension keeps the input's own extension,
 * and backslash is not a separator. Tests that SplitName splits at the last / and at the last dot
 * of the name.
 */
#include "picopak/driver/output_path.h"

#include <gtest/gtest.h>

namespace picopak {
namespace {

TEST(MakeOutputPath, OutputDirectoryThenBaseNameThenExtension) {
  const struct {
    const char* name;
    const char* extension;
    const char* result;
  } cases[] = {
      {"sprites/hero.bmp", "", "/out/hero"},
      {"hero.bmp", ".spr", "/out/hero.spr"},
      {"/abs/dir.d/hero", "", "/out/hero"},
      {"a.b.c.bmp", "", "/out/a.b.c"},
      {"pals/deep/common.pal", nullptr, "/out/common.pal"},
      {"noext", nullptr, "/out/noext"},
      {"dir.with.dots/noext", nullptr, "/out/noext"},
      {"back\\slash.bmp", "", "/out/back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeOutputPath("/out/", c.name, c.extension), c.result) << c.name;
  }
}

TEST(SplitName, KeepsDirectoryBaseAndExtension) {
  const NameParts parts = SplitName("s/t/hero.x.spr");
  EXPECT_EQ(parts.directory, "s/t/");
  EXPECT_EQ(parts.base, "hero.x");
  EXPECT_EQ(parts.extension, ".spr");
}

}  // namespace
}  // namespace picopak
