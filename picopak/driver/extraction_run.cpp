#include "picopak/driver/extraction_run.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "picopak/common/alloc.h"
#include "picopak/common/palette.h"
#include "picopak/driver/output_path.h"
#include "picopak/imagefiles/bmp_write.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

namespace {

// The palette file that lies beside a sprite file: same directory and base name, ".pal".
std::string PalettePathBeside(const char* name) {
  const NameParts parts = SplitName(name);
  std::string path(parts.directory);
  path.append(parts.base).append(".pal");
  return path;
}

// Decodes and writes one sprite that was read. False when the file failed.
bool ExtractOneFile(const Options& options, const char* name, const EncodedSprite& sprite,
                    const Palette* common) {
  std::unique_ptr<Palette> beside;
  const Palette* palette = common;
  if (sprite.bitsPerPixel == 8 && common == nullptr) {
    beside = AllocObject<Palette>();
    if (!beside) {
      std::fputs("ERROR: out of memory\n", stderr);
      return false;
    }
    if (!ReadPaletteFile(*beside, PalettePathBeside(name))) return false;
    palette = beside.get();
  }
  const std::unique_ptr<Image> image = sprite.Decode(palette);
  if (!image) {
    std::fputs("ERROR: could not decode sprite image\n", stderr);
    return false;
  }
  return WriteBmp(*image, MakeOutputPath(options.outputDir, name, ".bmp"));
}

bool RunOverFiles(FileList& files, const Options& options) {
  std::unique_ptr<Palette> common;
  if (options.Has(FLAG_USE_COMMON)) {
    common = AllocObject<Palette>();
    if (!common || !ReadPaletteFile(*common, options.commonPaletteFile)) return false;
    if (common->count < 1 || common->count > 256) {
      std::fprintf(stderr, "ERROR: common palette '%s' must hold 1 to 256 colors\n",
                   options.commonPaletteFile);
      return false;
    }
  }

  bool allDone = true;
  EncodedSprite sprite;
  while (const char* name = files.PopFront()) {
    std::printf("%-32s\n", name);
    if (!sprite.ReadFromFile(name) || !ExtractOneFile(options, name, sprite, common.get())) {
      allDone = false;
    }
    sprite.data.reset();
  }
  return allDone;
}

}  // namespace

bool ExtractionRun(FileList& files, const Options& options) {
  try {
    return RunOverFiles(files, options);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: out of memory\n", stderr);
    return false;
  }
}

}  // namespace picopak
