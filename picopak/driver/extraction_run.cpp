#include "picopak/driver/extraction_run.h"

#include <algorithm>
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

// The highest palette index the 8-bit picture uses.
int HighestIndex(const Image& image) {
  std::uint8_t highest = 0;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.Row(y);
    for (std::int32_t x = 0; x < image.width; ++x) highest = std::max(highest, row[x]);
  }
  return highest;
}

// Decodes and writes one sprite that was read. False when the file failed.
bool ExtractOneFile(const Options& options, const char* name, const EncodedSprite& sprite,
                    const Palette* common) {
  std::unique_ptr<Palette> beside;
  const Palette* palette = common;
  std::string palettePath = options.Has(FLAG_USE_COMMON) ? options.commonPaletteFile : "";
  if (sprite.bitsPerPixel == 8 && common == nullptr) {
    beside = AllocObject<Palette>();
    if (!beside) {
      ReportOutOfMemory(name);
      return false;
    }
    palettePath = PalettePathBeside(name);
    if (Status read = ReadPaletteFile(*beside, palettePath); !read) {
      ReportPaletteReadFailure(read, palettePath);
      return false;
    }
    palette = beside.get();
  }
  std::unique_ptr<Image> image;
  if (Status decoded = sprite.Decode(palette, image); !decoded) {
    ReportDecodeFailure(decoded, name);
    return false;
  }
  if (image->bitsPerPixel == 8 && image->palette) {
    const int highest = HighestIndex(*image);
    if (highest >= image->palette->count) {
      WarnIndexesPastPalette(name, highest, *image->palette, palettePath);
    }
  }
  const std::string path = MakeOutputPath(options.outputDir, name, ".bmp");
  const Status written = WriteBmp(*image, path);
  if (!written) ReportBmpWriteFailure(written, path);
  if (options.verbose) {
    FileSummary summary;
    summary.bitsPerPixel = sprite.bitsPerPixel;
    summary.key = sprite.colorKey;
    summary.palette = sprite.bitsPerPixel == 8 ? palette : nullptr;
    summary.paletteFile = palettePath;
    if (written) summary.AddWritten(path);
    PrintFileSummary(summary);
  }
  return written.ok();
}

bool RunOverFiles(FileList& files, const Options& options) {
  std::unique_ptr<Palette> common;
  if (options.Has(FLAG_USE_COMMON)) {
    const char* path = options.commonPaletteFile;
    common = AllocObject<Palette>();
    if (!common) {
      ReportOutOfMemory(path);
      return false;
    }
    if (Status read = ReadPaletteFile(*common, path); !read) {
      ReportPaletteReadFailure(read, path);
      return false;
    }
    if (common->count < 1 || common->count > 256) {
      ReportCommonPaletteSize(path, common->count);
      return false;
    }
  }

  bool allDone = true;
  EncodedSprite sprite;
  while (const char* name = files.PopFront()) {
    if (!options.quiet) PrintProgressLine(name);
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
