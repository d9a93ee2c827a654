#include "picopak/driver/encoding_run.h"

#include <new>
#include <optional>

#include "picopak/color/image_conversion.h"
#include "picopak/color/transparency.h"
#include "picopak/common/alloc.h"
#include "picopak/common/atomic_file.h"
#include "picopak/driver/file_batch.h"
#include "picopak/driver/held_output.h"
#include "picopak/driver/in_order_batch.h"
#include "picopak/driver/output_path.h"
#include "picopak/driver/transcript.h"
#include "picopak/driver/transparent_conversion.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/imagefiles/picture_read.h"

namespace picopak {

namespace {

constexpr int kFullPalette = 256;
constexpr int kWindowsPalette = -1;  // ten reserved black entries, then the colors

// Files each worker may finish ahead of the oldest one still worked on. A finished file keeps
// only its lines and its closed temporary files, so a few per worker cost little and keep the
// workers busy past a slow picture.
constexpr int kEncodingWindow = 4;
// Pictures read for -q's statistics wait for their turn whole: one per worker.
constexpr int kAnalysisWindow = 1;

int ColorCount(const Options& options) {
  return options.Has(FLAG_WINDOWS_PALETTE) ? kWindowsPalette : kFullPalette;
}

// Reads the -u palette, refusing one the sprites' 8-bit indexes cannot address.
std::unique_ptr<Palette> ReadCommonPalette(const char* path) {
  auto palette = AllocObject<Palette>();
  if (!palette) {
    ReportOutOfMemory(path);
    return nullptr;
  }
  if (Status read = ReadPaletteFile(*palette, path); !read) {
    ReportPaletteReadFailure(read, path);
    return nullptr;
  }
  if (palette->count < 1 || palette->count > 256) {
    ReportCommonPaletteSize(path, palette->count);
    return nullptr;
  }
  return palette;
}

// One picture of -q's analysis, read by a worker and added to the statistics at its turn.
struct AnalyzedFile {
  Transcript transcript;
  Image picture;
  bool read = false;
};

// What -q's statistics gather besides the quantizer's samples.
struct SetStatistics {
  KeyColorFinder finder;  // the automatic key over the set, without -c
  bool anyTransparent = false;
  bool outOfMemory = false;
};

// Adds a picture read for the statistics; false when memory ran out.
bool AddToStatistics(const Options& options, const Image& picture, ColorQuantizer& quantizer,
                     SetStatistics& set) {
  // The reader's pictures are valid views, which AddImage always takes.
  (void)quantizer.AddImage(picture);
  if (HasTransparentPixels(picture)) set.anyTransparent = true;
  if (!options.Has(FLAG_COLOR_KEY)) {
    if (Status added = set.finder.Add(picture); !added) return false;
  }
  return true;
}

// Every image is read twice with -q: once here for the statistics, once in the run. A file
// left out here fails the run even when the second reading succeeds: the palette lacks it.
std::unique_ptr<ColorQuantizer> BuildCommonPalette(const Options& options,
                                                   const std::vector<const char*>& names,
                                                   std::unique_ptr<ColorQuantizer> quantizer,
                                                   bool& fileFailed) {
  if (!options.quiet) PrintSectionTitle("Analyzing images...");
  const int count = static_cast<int>(names.size());
  const BatchShape shape = ShapeOfBatch(count, options.JobCount(), kAnalysisWindow);
  const bool capture = shape.workers > 1;
  std::vector<AnalyzedFile> files(static_cast<std::size_t>(shape.window));
  SetStatistics set;
  const auto read = [&](int, int index) {
    AnalyzedFile& file = files[static_cast<std::size_t>(index % shape.window)];
    const char* name = names[static_cast<std::size_t>(index)];
    std::optional<Transcript::Capture> capturing;
    if (capture) capturing.emplace(file.transcript);
    if (!options.quiet) PrintProgressLine(name);
    const Status status = ReadPicture(file.picture, name);
    file.read = status.ok();
    if (!status) ReportPictureReadFailure(status, name);
  };
  const auto add = [&](int index) {
    AnalyzedFile& file = files[static_cast<std::size_t>(index % shape.window)];
    if (file.transcript.lost()) set.outOfMemory = true;
    file.transcript.Replay();
    if (!file.read) fileFailed = true;
    if (file.read && !set.outOfMemory && !AddToStatistics(options, file.picture, *quantizer, set)) {
      ReportOutOfMemory(options.quantizePaletteFile);
      set.outOfMemory = true;
    }
    file.picture.Clear();
    return !set.outOfMemory;
  };
  if (!RunInOrder(count, shape, read, add)) return nullptr;

  const Status built =
      set.anyTransparent ? quantizer->BuildPaletteWithKey(
                               ColorCount(options), CommonKeyColor(options, set.finder.Key().color))
                         : quantizer->BuildPalette(ColorCount(options));
  if (!built) {
    ReportOutOfMemory(options.quantizePaletteFile);
    return nullptr;
  }
  return quantizer;
}

bool IsInside(const Image& image, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

// The -c color that an 8-bit picture's key entry only comes near to deserves a warning.
void CheckKeyEntry(const Options& options, const char* name, const Image& converted,
                   std::uint32_t key) {
  if (!options.Has(FLAG_COLOR_KEY) || converted.bitsPerPixel != 8 || key == NoColorKey) return;
  const Palette& palette = *converted.palette;
  if (palette.entries[key] != options.KeyColor()) {
    WarnKeyNotInPalette(name, options.KeyColor(), palette, key);
  }
}

// A key that opaque pixels share is said, never left silent.
void CheckTransparentKey(const char* name, const Image& converted, const KeyChoice& choice) {
  if (choice.entryShared) {
    WarnKeyEntryShared(name, choice.key, converted.palette->entries[choice.key]);
  }
  if (choice.colorInUse) WarnKeyColorInUse(name, choice.key);
}

// What one worker keeps from one file to the next, so that its records and their buffers
// serve every file it takes.
struct EncodingWorker {
  Image read;
  EncodedSprite sprite;
};

// One file of the run: its outputs wait for its turn beside what it prints.
struct EncodedFile : FileRecord {
  HeldOutput outputs[2];
  FileSummary summary;

  void Begin(const char* fileName) {
    BeginFile(fileName);
    for (HeldOutput& output : outputs) output.file.Discard();
    summary.Clear();
  }
};

// What every file of one run shares.
struct EncodingContext {
  const Options* options = nullptr;
  const ColorQuantizer* common = nullptr;
  int codecThreads = 1;
};

// Writes `sprite` to `path` + ".spr" and, for an 8-bit picture (a `palette`) with -p, the
// palette to `path` + ".pal"; `encoding` is the encoder's status (a failed encoding writes no
// sprite). Each file is renamed into place at the file's turn.
void WriteOutputs(const Options& options, EncodedFile& file, const std::string& path,
                  const EncodedSprite& sprite, const Status& encoding, const Palette* palette) {
  HeldRenames held;
  std::string spritePath = path + ".spr";
  if (!encoding) {
    ReportEncodeFailure(encoding, file.name, spritePath);
    file.failed = true;
  } else if (Status status = sprite.WriteToFile(spritePath); !status) {
    ReportSpriteWriteFailure(status, spritePath);
    file.failed = true;
  } else {
    file.outputs[0].RenameAtTurn(held, std::move(spritePath), ReportSpriteWriteFailure,
                                 file.summary, file.failed);
  }
  if (palette != nullptr && options.Has(FLAG_WRITE_PALETTE)) {
    std::string palettePath = path + ".pal";
    if (Status status = WritePaletteFile(*palette, palettePath); !status) {
      ReportPaletteWriteFailure(status, palettePath);
      file.failed = true;
    } else {
      file.outputs[1].RenameAtTurn(held, std::move(palettePath), ReportPaletteWriteFailure,
                                   file.summary, file.failed);
    }
  }
}

// Converts the picture read and chooses its key. False when the file failed (after its
// message).
bool ConvertOneFile(const EncodingContext& run, EncodedFile& file, Image& read,
                    std::unique_ptr<Image>& converted, std::uint32_t& key) {
  const Options& options = *run.options;
  const char* name = file.name;
  Status status;
  if (TakesTransparentForm(options, read, run.common)) {
    KeyChoice choice;
    status = ConvertTransparentImage(options, read, run.common, converted, choice);
    if (status) {
      CheckTransparentKey(name, converted ? *converted : read, choice);
      key = choice.key;
      return true;
    }
    if (status.code() == StatusCode::kInvalidArgument && options.Has(FLAG_KEY_LOCATION) &&
        !IsInside(read, options.keyX, options.keyY)) {
      ReportLocationOutside(options.keyX, options.keyY, name);
      file.failed = true;
      return false;
    }
  } else {
    // A picture whose conversion is a copy is encoded as it was read, without a second
    // picture in memory.
    if (!ConversionCopies(options, read.bitsPerPixel, run.common)) {
      status = ConvertImage(options, read, run.common, converted);
    }
    if (status) {
      const Image& picture = converted ? *converted : read;
      const std::optional<std::uint32_t> chosen = ChooseColorKey(options, picture);
      if (!chosen) {
        ReportLocationOutside(options.keyX, options.keyY, name);
        file.failed = true;
        return false;
      }
      CheckKeyEntry(options, name, picture, *chosen);
      key = *chosen;
      return true;
    }
  }
  file.failed = true;
  if (status.code() == StatusCode::kOutOfMemory) {
    // The conversion's memory is the run's: the files after this one are not taken.
    ReportOutOfMemory(name);
    file.endsRun = true;
  } else {
    MessageLine("ERROR: ").Text("unable to convert image").Quoted(name).Reason(status).End();
  }
  return false;
}

// Reads, converts, encodes and writes one file.
void EncodeOneFile(const EncodingContext& run, EncodingWorker& worker, EncodedFile& file) {
  const Options& options = *run.options;
  const char* name = file.name;
  if (!options.quiet) PrintProgressLine(name);
  if (Status status = ReadPicture(worker.read, name); !status) {
    ReportPictureReadFailure(status, name);
    file.failed = true;
    return;
  }
  std::unique_ptr<Image> converted;
  std::uint32_t key = NoColorKey;
  if (!ConvertOneFile(run, file, worker.read, converted, key)) return;
  const Image& picture = converted ? *converted : worker.read;
  // Nothing reads the pixels once they are encoded: a large picture gives its rows back as they
  // are encoded, so that it and its stream do not stand in memory whole at the same time.
  ImageView view(picture);
  view.releasable = true;
  const Status encoding = EncodeImage(options.flags, view, key, worker.sprite, run.codecThreads);
  WriteOutputs(options, file, MakeOutputPath(options.outputDir, name, ""), worker.sprite, encoding,
               picture.palette.get());
  worker.sprite.data.reset();
  if (options.verbose) {
    file.summary.Describe(static_cast<std::uint32_t>(picture.bitsPerPixel), key,
                          picture.palette.get());
    PrintFileSummaryAtTurn(file.summary);
  }
}

bool RunOverFiles(FileList& files, const Options& options) {
  const std::vector<const char*> names = TakeNames(files);
  const BatchShape shape =
      ShapeOfBatch(static_cast<int>(names.size()), options.JobCount(), kEncodingWindow);
  bool allDone = true;
  std::unique_ptr<ColorQuantizer> common;
  if (options.Has(FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) {
    bool fileFailed = false;
    common = AnalysisPass(options, names, fileFailed);
    if (!common) return false;
    allDone = !fileFailed;
  }

  if (options.Has(FLAG_QUANTIZE_COMMON) && common->palette() != nullptr) {
    const std::string path =
        MakeOutputPath(options.outputDir, options.quantizePaletteFile, nullptr);
    // The common palette is an output of the run: failing to write it fails the run too.
    if (Status written = WritePaletteFile(*common->palette(), path); !written) {
      ReportPaletteWriteFailure(written, path);
      allDone = false;
    }
  }

  if (!options.quiet) PrintSectionTitle("Encoding images...");
  EncodingContext run;
  run.options = &options;
  run.common = common.get();
  run.codecThreads = shape.codecThreads;
  const bool completed = RunFiles<EncodedFile, EncodingWorker>(
      names, shape,
      [&run](EncodingWorker& worker, EncodedFile& file) { EncodeOneFile(run, worker, file); });
  return allDone && completed;
}

}  // namespace

std::unique_ptr<ColorQuantizer> AnalysisPass(const Options& options,
                                             const std::vector<const char*>& names,
                                             bool& fileFailed) {
  if (!options.Has(FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) return nullptr;
  std::unique_ptr<ColorQuantizer> quantizer = ColorQuantizer::Create();
  if (!quantizer) {
    ReportOutOfMemory();
    return nullptr;
  }
  if (options.Has(FLAG_USE_COMMON)) {
    const std::unique_ptr<Palette> given = ReadCommonPalette(options.commonPaletteFile);
    if (!given) return nullptr;
    if (Status mapped = quantizer->MapToPalette(*given, ColorCount(options)); !mapped) {
      ReportOutOfMemory(options.commonPaletteFile);
      return nullptr;
    }
    return quantizer;
  }
  return BuildCommonPalette(options, names, std::move(quantizer), fileFailed);
}

bool ConversionCopies(const Options& options, std::int32_t bitsPerPixel,
                      const ColorQuantizer* common) {
  const bool eightBitRead = bitsPerPixel == 8;
  const bool windows = options.Has(FLAG_WINDOWS_PALETTE);
  if (options.Has(FLAG_24BIT)) return !eightBitRead;
  if (options.Has(FLAG_8BIT)) return common == nullptr && !windows && eightBitRead;
  return !(windows && eightBitRead);
}

Status ConvertImage(const Options& options, const ImageView& read, const ColorQuantizer* common,
                    std::unique_ptr<Image>& converted) {
  if (ConversionCopies(options, read.bitsPerPixel, common)) return CopyImage(read, converted);
  if (options.Has(FLAG_24BIT)) return ExpandTo24(read, nullptr, converted);
  if (options.Has(FLAG_8BIT)) {
    if (common != nullptr) return common->RemapImage(read, converted);
    if (options.Has(FLAG_WINDOWS_PALETTE)) return QuantizeImage(read, kWindowsPalette, converted);
    return QuantizeImage(read, kFullPalette, converted);
  }
  return QuantizeImage(read, kWindowsPalette, converted);  // -w on an 8-bit picture
}

std::optional<std::uint32_t> ChooseColorKey(const Options& options, const Image& converted) {
  const bool eightBit = converted.bitsPerPixel == 8;
  if (options.Has(FLAG_COLOR_KEY)) {
    if (!eightBit) return options.KeyColor();
    if (!converted.palette || converted.palette->count <= 0) return NoColorKey;
    return static_cast<std::uint32_t>(FindNearestColor(*converted.palette, options.KeyColor()));
  }
  if (options.Has(FLAG_KEY_LOCATION)) {
    if (!IsInside(converted, options.keyX, options.keyY)) return std::nullopt;
    const std::uint8_t* pixel =
        converted.Row(options.keyY) +
        static_cast<std::ptrdiff_t>(options.keyX) * converted.BytesPerPixel();
    if (eightBit) return pixel[0];
    return MakeColor(pixel[2], pixel[1], pixel[0]);
  }
  return NoColorKey;
}

Status EncodeImage(std::uint32_t flags, const ImageView& converted, std::uint32_t key,
                   EncodedSprite& sprite, int threads) {
  Encoder encoder = Encoder::kFast;
  if (flags & FLAG_DECODE_OPTIMIZED) {
    encoder = Encoder::kForDecode;
  } else if (flags & FLAG_SIZE_OPTIMIZED) {
    encoder = Encoder::kSmall;
  }
  return sprite.Encode(converted, key, encoder, threads);
}

bool EncodingRun(FileList& files, const Options& options) {
  try {
    return RunOverFiles(files, options);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory();
    return false;
  }
}

}  // namespace picopak
