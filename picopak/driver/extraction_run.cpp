#include "picopak/driver/extraction_run.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/common/atomic_file.h"
#include "picopak/common/palette.h"
#include "picopak/driver/file_batch.h"
#include "picopak/driver/held_output.h"
#include "picopak/driver/in_order_batch.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/output_path.h"
#include "picopak/driver/transcript.h"
#include "picopak/imagefiles/bmp_write.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

namespace {

// Sprites each worker may finish ahead of the oldest one still worked on (see the encoding
// run): a finished sprite keeps only its lines and its closed temporary file.
constexpr int kExtractionWindow = 4;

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

// What one worker keeps from one sprite to the next.
struct ExtractionWorker {
  EncodedSprite sprite;
};

// One sprite of the run: its picture waits for its turn beside what it prints.
struct ExtractedFile : FileRecord {
  HeldOutput picture;
  FileSummary summary;

  void Begin(const char* fileName) {
    BeginFile(fileName);
    picture.file.Discard();
    summary.Clear();
  }
};

// What every sprite of one run shares.
struct ExtractionContext {
  const Options* options = nullptr;
  const Palette* common = nullptr;
  int codecThreads = 1;
};

// Decodes and writes one sprite that was read; the picture is renamed into place at the
// sprite's turn. The sprite's stream is consumed: its memory goes back as it is decoded.
void ExtractOneFile(const ExtractionContext& run, EncodedSprite& sprite, ExtractedFile& file) {
  const Options& options = *run.options;
  const char* name = file.name;
  std::unique_ptr<Palette> beside;
  const Palette* palette = run.common;
  std::string palettePath = options.Has(FLAG_USE_COMMON) ? options.commonPaletteFile : "";
  if (sprite.bitsPerPixel == 8 && run.common == nullptr) {
    beside = AllocObject<Palette>();
    if (!beside) {
      ReportOutOfMemory(name);
      file.failed = true;
      return;
    }
    palettePath = PalettePathBeside(name);
    if (Status read = ReadPaletteFile(*beside, palettePath); !read) {
      ReportPaletteReadFailure(read, palettePath);
      file.failed = true;
      return;
    }
    palette = beside.get();
  }
  std::unique_ptr<Image> image;
  if (Status decoded = sprite.DecodeConsuming(palette, image, run.codecThreads); !decoded) {
    ReportDecodeFailure(decoded, name);
    file.failed = true;
    return;
  }
  if (image->bitsPerPixel == 8 && image->palette) {
    const int highest = HighestIndex(*image);
    if (highest >= image->palette->count) {
      WarnIndexesPastPalette(name, highest, *image->palette, palettePath);
    }
  }
  {
    HeldRenames held;
    std::string path = MakeOutputPath(options.outputDir, name, ".bmp");
    if (Status written = WriteBmp(*image, path); !written) {
      ReportBmpWriteFailure(written, path);
      file.failed = true;
    } else {
      file.picture.RenameAtTurn(held, std::move(path), ReportBmpWriteFailure, file.summary,
                                file.failed);
    }
  }
  if (options.verbose) {
    file.summary.Describe(sprite.bitsPerPixel, sprite.colorKey,
                          sprite.bitsPerPixel == 8 ? palette : nullptr);
    file.summary.paletteFile = palettePath;
    PrintFileSummaryAtTurn(file.summary);
  }
}

void ReadAndExtract(const ExtractionContext& run, ExtractionWorker& worker, ExtractedFile& file) {
  if (!run.options->quiet) PrintProgressLine(file.name);
  if (Status read = worker.sprite.ReadFromFile(file.name); !read) {
    ReportSpriteReadFailure(read, file.name);
    file.failed = true;
  } else {
    ExtractOneFile(run, worker.sprite, file);
  }
  worker.sprite.data.reset();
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

  const std::vector<const char*> names = TakeNames(files);
  const BatchShape shape =
      ShapeOfBatch(static_cast<int>(names.size()), options.JobCount(), kExtractionWindow);
  ExtractionContext run;
  run.options = &options;
  run.common = common.get();
  run.codecThreads = shape.codecThreads;
  return RunFiles<ExtractedFile, ExtractionWorker>(
      names, shape,
      [&run](ExtractionWorker& worker, ExtractedFile& file) { ReadAndExtract(run, worker, file); });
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
