#include "picopak/driver/encoding_run.h"

#include <cstdio>
#include <new>

#include "picopak/color/image_conversion.h"
#include "picopak/common/alloc.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/output_path.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/imagefiles/picture_read.h"

namespace picopak {

namespace {

constexpr int kFullPalette = 256;
constexpr int kWindowsPalette = -1;  // ten reserved black entries, then the colors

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

// Every image is read twice with -q: once here for the statistics, once in the run. A file
// left out here fails the run even when the second reading succeeds: the palette lacks it.
std::unique_ptr<ColorQuantizer> BuildCommonPalette(const Options& options, FileList& files,
                                                   std::unique_ptr<ColorQuantizer> quantizer,
                                                   bool& fileFailed) {
  if (!options.quiet) PrintSectionTitle("Analyzing images...");
  Image image;
  while (const char* name = files.PopFront()) {
    if (!options.quiet) PrintProgressLine(name);
    if (Status read = ReadPicture(image, name); !read) {
      ReportPictureReadFailure(read, name);
      fileFailed = true;
    } else {
      // The reader's pictures are valid views, which AddImage always takes.
      (void)quantizer->AddImage(image);
    }
  }
  if (Status built = quantizer->BuildPalette(ColorCount(options)); !built) {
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

// Encodes and writes one image that was read. False when the file failed; `runEnded` tells
// that the run cannot go on.
bool EncodeOneFile(const Options& options, const char* name, const Image& read,
                   const ColorQuantizer* common, bool& runEnded) {
  // A picture whose conversion is a copy is encoded as it was read, without a second picture
  // in memory.
  std::unique_ptr<Image> converted;
  if (!ConversionCopies(options, read.bitsPerPixel, common)) {
    if (Status status = ConvertImage(options, read, common, converted); !status) {
      if (status.code() == StatusCode::kOutOfMemory) {
        ReportOutOfMemory(name);
        runEnded = true;
      } else {
        MessageLine("ERROR: ").Text("unable to convert image").Quoted(name).Reason(status).End();
      }
      return false;
    }
  }
  const Image& picture = converted ? *converted : read;
  const std::optional<std::uint32_t> key = ChooseColorKey(options, picture);
  if (!key) {
    ReportLocationOutside(options.keyX, options.keyY, name);
    return false;
  }
  CheckKeyEntry(options, name, picture, *key);
  std::unique_ptr<EncodedSprite> sprite = AllocObject<EncodedSprite>();
  if (!sprite) {
    ReportOutOfMemory(name);
    return false;
  }
  const Status encoding = EncodeImage(options.flags, picture, *key, *sprite);
  const std::string path = MakeOutputPath(options.outputDir, name, "");
  FileSummary summary;
  const bool written =
      WriteOutputs(options, name, path, *sprite, encoding, picture.palette.get(), summary);
  if (options.verbose) {
    summary.bitsPerPixel = static_cast<std::uint32_t>(picture.bitsPerPixel);
    summary.key = *key;
    summary.palette = picture.palette.get();
    PrintFileSummary(summary);
  }
  return written;
}

bool RunOverFiles(FileList& files, const Options& options) {
  bool allDone = true;
  std::unique_ptr<ColorQuantizer> common;
  if (options.Has(FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) {
    FileList copy;
    if (!copy.CopyFrom(files)) {
      ReportOutOfMemory();
      return false;
    }
    bool fileFailed = false;
    common = AnalysisPass(options, copy, fileFailed);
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
  Image read;
  while (const char* name = files.PopFront()) {
    if (!options.quiet) PrintProgressLine(name);
    if (Status status = ReadPicture(read, name); !status) {
      ReportPictureReadFailure(status, name);
      allDone = false;
      continue;
    }
    bool runEnded = false;
    if (!EncodeOneFile(options, name, read, common.get(), runEnded)) allDone = false;
    if (runEnded) return false;
  }
  return allDone;
}

}  // namespace

std::unique_ptr<ColorQuantizer> AnalysisPass(const Options& options, FileList& files,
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
  return BuildCommonPalette(options, files, std::move(quantizer), fileFailed);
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
                   EncodedSprite& sprite) {
  Encoder encoder = Encoder::kFast;
  if (flags & FLAG_DECODE_OPTIMIZED) {
    encoder = Encoder::kForDecode;
  } else if (flags & FLAG_SIZE_OPTIMIZED) {
    encoder = Encoder::kSmall;
  }
  return sprite.Encode(converted, key, encoder);
}

bool WriteOutputs(const Options& options, const char* name, const std::string& path,
                  const EncodedSprite& sprite, const Status& encoding, const Palette* palette,
                  FileSummary& summary) {
  bool written = true;
  const std::string spritePath = path + ".spr";
  if (!encoding) {
    ReportEncodeFailure(encoding, name, spritePath);
    written = false;
  } else if (Status status = sprite.WriteToFile(spritePath); !status) {
    ReportSpriteWriteFailure(status, spritePath);
    written = false;
  } else {
    summary.AddWritten(spritePath);
  }
  if (palette != nullptr && options.Has(FLAG_WRITE_PALETTE)) {
    const std::string palettePath = path + ".pal";
    if (Status status = WritePaletteFile(*palette, palettePath); !status) {
      ReportPaletteWriteFailure(status, palettePath);
      written = false;
    } else {
      summary.AddWritten(palettePath);
    }
  }
  return written;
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
