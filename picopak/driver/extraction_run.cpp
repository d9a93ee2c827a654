#include "picopak/driver/extraction_run.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "picopak/common/alloc.h"
#include "picopak/common/palette.h"
#include "picopak/driver/messages.h"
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
      ReportOutOfMemory();
      return false;
    }
    const std::string path = PalettePathBeside(name);
    if (Status read = ReadPaletteFile(*beside, path); !read) {
      ReportPaletteReadFailure(read, path);
      return false;
    }
    palette = beside.get();
  }
  std::unique_ptr<Image> image;
  if (Status decoded = sprite.Decode(palette, image); !decoded) {
    ReportDecodeFailure(decoded, name);
    return false;
  }
  const std::string path = MakeOutputPath(options.outputDir, name, ".bmp");
  if (Status written = WriteBmp(*image, path); !written) {
    ReportBmpWriteFailure(written, path);
    return false;
  }
  return true;
}

bool RunOverFiles(FileList& files, const Options& options) {
  std::unique_ptr<Palette> common;
  if (options.Has(FLAG_USE_COMMON)) {
    common = AllocObject<Palette>();
    if (!common) return false;
    if (Status read = ReadPaletteFile(*common, options.commonPaletteFile); !read) {
      ReportPaletteReadFailure(read, options.commonPaletteFile);
      return false;
    }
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
    if (Status read = sprite.ReadFromFile(name); !read) {
      ReportSpriteReadFailure(read, name);
      allDone = false;
    } else if (!ExtractOneFile(options, name, sprite, common.get())) {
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
    ReportOutOfMemory();
    return false;
  }
}

}  // namespace picopak
