#include "picopak/driver/encoding_run.h"

#include <cstdio>
#include <new>

#include "picopak/color/image_conversion.h"
#include "picopak/common/alloc.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/output_path.h"
#include "picopak/imagefiles/picture_read.h"
#include "picopak/imagefiles/jasc_pal.h"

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
  if (!palette) return nullptr;
  if (Status read = ReadPaletteFile(*palette, path); !read) {
    ReportPaletteReadFailure(read, path);
    return nullptr;
  }
  if (palette->count < 1 || palette->count > 256) {
    std::fprintf(stderr, "ERROR: common palette '%s' must hold 1 to 256 colors\n", path);
    return nullptr;
  }
  return palette;
}

// Every image is read twice with -q: once here for the statistics, once in the run.
std::unique_ptr<ColorQuantizer> BuildCommonPalette(const Options& options, FileList& files,
                                                   std::unique_ptr<ColorQuantizer> quantizer) {
  std::fputs("\nAnalyzing images...\n", stdout);
  Image image;
  while (const char* name = files.PopFront()) {
    std::printf("%-32s\n", name);
    if (Status read = ReadPicture(image, name); !read) {
      ReportPictureReadFailure(read, name);
    } else {
      // The reader's pictures are valid views, which AddImage always takes.
      (void)quantizer->AddImage(image);
    }
  }
  if (!quantizer->BuildPalette(ColorCount(options))) return nullptr;
  return quantizer;
}

bool IsInside(const Image& image, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

// Encodes and writes one image that was read. False when the file failed; `runEnded` tells
// that the run cannot go on.
bool EncodeOneFile(const Options& options, const char* name, const Image& read,
                   const ColorQuantizer* common, bool& runEnded) {
  std::unique_ptr<Image> converted;
  if (!ConvertImage(options, read, common, converted)) {
    runEnded = true;
    return false;
  }
  const std::optional<std::uint32_t> key = ChooseColorKey(options, *converted);
  if (!key) {
    std::fprintf(stderr, "ERROR: location (%d,%d) is outside image '%s'\n", options.keyX,
                 options.keyY, name);
    return false;
  }
  std::unique_ptr<EncodedSprite> sprite = AllocObject<EncodedSprite>();
  if (!sprite) return false;
  const Status encoding = EncodeImage(options.flags, *converted, *key, *sprite);
  const std::string path = MakeOutputPath(options.outputDir, name, "");
  return WriteOutputs(options, path, *sprite, encoding, converted->palette.get());
}

bool RunOverFiles(FileList& files, const Options& options) {
  std::unique_ptr<ColorQuantizer> common;
  if (options.Has(FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) {
    FileList copy;
    if (!copy.CopyFrom(files)) return false;
    common = AnalysisPass(options, copy);
    if (!common) return false;
  }

  bool allDone = true;
  if (options.Has(FLAG_QUANTIZE_COMMON) && common->palette() != nullptr) {
    const std::string path =
        MakeOutputPath(options.outputDir, options.quantizePaletteFile, nullptr);
    // The common palette is an output of the run: failing to write it fails the run too.
    if (Status written = WritePaletteFile(*common->palette(), path); !written) {
      ReportPaletteWriteFailure(written, path);
      allDone = false;
    }
  }

  std::fputs("\nEncoding images...\n", stdout);
  Image read;
  while (const char* name = files.PopFront()) {
    std::printf("%-32s\n", name);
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

std::unique_ptr<ColorQuantizer> AnalysisPass(const Options& options, FileList& files) {
  if (!options.Has(FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) return nullptr;
  std::unique_ptr<ColorQuantizer> quantizer = ColorQuantizer::Create();
  if (!quantizer) return nullptr;
  if (options.Has(FLAG_USE_COMMON)) {
    const std::unique_ptr<Palette> given = ReadCommonPalette(options.commonPaletteFile);
    if (!given || !quantizer->MapToPalette(*given, ColorCount(options))) return nullptr;
    return quantizer;
  }
  return BuildCommonPalette(options, files, std::move(quantizer));
}

Status ConvertImage(const Options& options, const ImageView& read, const ColorQuantizer* common,
                    std::unique_ptr<Image>& converted) {
  const bool eightBitRead = read.bitsPerPixel == 8;
  const bool windows = options.Has(FLAG_WINDOWS_PALETTE);
  if (options.Has(FLAG_24BIT)) {
    return eightBitRead ? ExpandTo24(read, nullptr, converted) : CopyImage(read, converted);
  }
  if (options.Has(FLAG_8BIT)) {
    if (common != nullptr) return common->RemapImage(read, converted);
    if (windows) return QuantizeImage(read, kWindowsPalette, converted);
    return eightBitRead ? CopyImage(read, converted) : QuantizeImage(read, kFullPalette, converted);
  }
  if (windows && eightBitRead) return QuantizeImage(read, kWindowsPalette, converted);
  return CopyImage(read, converted);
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

bool WriteOutputs(const Options& options, const std::string& path, const EncodedSprite& sprite,
                  const Status& encoding, const Palette* palette) {
  bool written = true;
  const std::string spritePath = path + ".spr";
  if (Status status = sprite.WriteToFile(spritePath); !status) {
    ReportSpriteWriteFailure(status, encoding, spritePath);
    written = false;
  }
  if (palette != nullptr && options.Has(FLAG_WRITE_PALETTE)) {
    const std::string palettePath = path + ".pal";
    if (Status status = WritePaletteFile(*palette, palettePath); !status) {
      ReportPaletteWriteFailure(status, palettePath);
      written = false;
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
