#include "picopak/imagefiles/png_read.h"

#include <cstring>

#include "picopak/imagefiles/file_bytes.h"
#include "picopak/imagefiles/picture_signature.h"
#include "picopak/imagefiles/png_file.h"

#if defined(PICOPAK_HAVE_PNG)
#include <spng.h>

#include <algorithm>

#include "picopak/common/alloc.h"
#include "picopak/imagefiles/transparency_mask.h"
#endif

namespace picopak {

#if defined(PICOPAK_HAVE_PNG)

namespace {

// Deflate cannot expand data more than about 1032 times, so decoded rows larger than that many
// bytes per byte of the file are a lie of the header.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Memory libspng may keep for ancillary chunks (text, profiles): a little more than the file.
constexpr std::size_t kChunkCacheBase = 4u << 20;

constexpr std::uint8_t kGray = SPNG_COLOR_TYPE_GRAYSCALE;
constexpr std::uint8_t kRgb = SPNG_COLOR_TYPE_TRUECOLOR;
constexpr std::uint8_t kIndexed = SPNG_COLOR_TYPE_INDEXED;
constexpr std::uint8_t kGrayAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
constexpr std::uint8_t kRgbAlpha = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Status SpngFailure(int error) {
  const char* why = spng_strerror(error);
  if (error == SPNG_EMEM) return Status(StatusCode::kOutOfMemory);
  if (error == SPNG_ESIGNATURE || (error >= SPNG_EWIDTH && error <= SPNG_ENOIHDR &&
                                   error != SPNG_EUSER_WIDTH && error != SPNG_EUSER_HEIGHT)) {
    return Status::Format(StatusCode::kBadHeader, "%s", why);
  }
  if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT || error == SPNG_ECHUNK_LIMITS) {
    return Status::Format(StatusCode::kTooLarge, "%s", why);
  }
  if (error == SPNG_EOF || error == SPNG_IO_EOF || error == SPNG_EIDAT_TOO_SHORT) {
    return Status::Format(StatusCode::kTruncated, "%s", why);
  }
  return Status::Format(StatusCode::kInvalidData, "%s", why);
}

// 16-bit samples to 8 bits: round(v * 255 / 65535), which is round(v / 257).
inline std::uint8_t Round16(std::uint32_t v) {
  return static_cast<std::uint8_t>((v + 128) / 257);
}

// Sample i of a decoded row: packed high bits first below 8 bits, host-endian at 16.
inline std::uint32_t Sample(const std::uint8_t* row, std::size_t i, unsigned depth) {
  if (depth == 8) return row[i];
  if (depth == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  }
  const std::size_t bit = i * depth;
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Turns decoded rows (libspng's SPNG_FMT_PNG: the file's own samples) into the image's rows
// and marks transparent pixels.
class PngRowConverter {
 public:
  PngRowConverter(const spng_ihdr& ihdr, Image& image, const spng_trns* trns)
      : type_(ihdr.color_type),
        depth_(ihdr.bit_depth),
        image_(image),
        trns_(trns),
        mask_(image.width, image.height) {}

  [[nodiscard]] bool Convert(const std::uint8_t* in, std::int32_t y) {
    std::uint8_t* out = image_.Row(y);
    const std::size_t width = static_cast<std::size_t>(image_.width);
    switch (type_) {
      case kRgbAlpha:
        if (depth_ == 8) return ConvertRgba8(in, out, width, y);
        return ConvertColor(in, out, width, y, 4);
      case kRgb:
        return ConvertColor(in, out, width, y, 3);
      case kGrayAlpha:
        return ConvertGray(in, out, width, y, 2);
      case kGray:
        return ConvertGray(in, out, width, y, 1);
      default:
        return ConvertIndexed(in, out, width, y);
    }
  }

  std::unique_ptr<std::uint8_t[]> ReleaseMask() { return mask_.Release(); }

 private:
  bool Mark(std::int32_t y, std::size_t x) {
    std::uint8_t* row = mask_.Row(y);
    if (row == nullptr) return false;
    row[x] = 1;
    return true;
  }
  // Alpha below half its range: its highest bit is clear.
  bool LowAlpha(std::uint32_t alpha) const { return (alpha >> (depth_ - 1)) == 0; }

  bool ConvertRgba8(const std::uint8_t* in, std::uint8_t* out, std::size_t width, std::int32_t y) {
    std::uint32_t low = 0;
    const std::uint8_t* pixel = in;
    for (std::size_t x = 0; x < width; ++x, pixel += 4, out += 3) {
      out[0] = pixel[2];
      out[1] = pixel[1];
      out[2] = pixel[0];
      low |= ~pixel[3] & 0x80u;
    }
    if (low == 0) return true;
    for (std::size_t x = 0; x < width; ++x) {
      if (in[4 * x + 3] < 128 && !Mark(y, x)) return false;
    }
    return true;
  }

  // RGB and RGB with alpha, 8 or 16 bits.
  bool ConvertColor(const std::uint8_t* in, std::uint8_t* out, std::size_t width, std::int32_t y,
                    unsigned channels) {
    for (std::size_t x = 0; x < width; ++x, out += 3) {
      const std::size_t at = x * channels;
      const std::uint32_t r = Sample(in, at, depth_);
      const std::uint32_t g = Sample(in, at + 1, depth_);
      const std::uint32_t b = Sample(in, at + 2, depth_);
      out[0] = To8(b);
      out[1] = To8(g);
      out[2] = To8(r);
      const bool transparent = channels == 4 ? LowAlpha(Sample(in, at + 3, depth_))
                                             : trns_ != nullptr && r == trns_->red &&
                                                   g == trns_->green && b == trns_->blue;
      if (transparent && !Mark(y, x)) return false;
    }
    return true;
  }

  // Gray and gray with alpha: the index of the gray level.
  bool ConvertGray(const std::uint8_t* in, std::uint8_t* out, std::size_t width, std::int32_t y,
                   unsigned channels) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t gray = Sample(in, x * channels, depth_);
      out[x] = depth_ == 16 ? Round16(gray) : static_cast<std::uint8_t>(gray);
      const bool transparent = channels == 2 ? LowAlpha(Sample(in, x * 2 + 1, depth_))
                                             : trns_ != nullptr && gray == trns_->gray;
      if (transparent && !Mark(y, x)) return false;
    }
    return true;
  }

  bool ConvertIndexed(const std::uint8_t* in, std::uint8_t* out, std::size_t width,
                      std::int32_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t index = Sample(in, x, depth_);
      out[x] = static_cast<std::uint8_t>(index);
      const bool transparent =
          trns_ != nullptr && index < trns_->n_type3_entries && trns_->type3_alpha[index] < 128;
      if (transparent && !Mark(y, x)) return false;
    }
    return true;
  }

  std::uint8_t To8(std::uint32_t v) const {
    return depth_ == 16 ? Round16(v) : static_cast<std::uint8_t>(v);
  }

  std::uint8_t type_;
  unsigned depth_;
  Image& image_;
  const spng_trns* trns_;
  TransparencyMask mask_;
};

// The palette of an 8-bit result: the file's for palette pictures, gray levels for gray ones.
Status MakePalette(spng_ctx* ctx, const spng_ihdr& ihdr, std::unique_ptr<Palette>& palette) {
  palette = AllocObject<Palette>();
  if (!palette) return Status(StatusCode::kOutOfMemory);
  if (ihdr.color_type == kIndexed) {
    spng_plte plte{};
    if (int error = spng_get_plte(ctx, &plte); error != 0) return SpngFailure(error);
    palette->entries = AllocArray<std::uint32_t>(plte.n_entries);
    if (!palette->entries) return Status(StatusCode::kOutOfMemory);
    palette->count = static_cast<std::int32_t>(plte.n_entries);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      palette->entries[i] = MakeColor(e.red, e.green, e.blue);
    }
    return Status();
  }
  const unsigned depth = std::min<unsigned>(ihdr.bit_depth, 8);
  const std::uint32_t levels = 1u << depth;
  palette->entries = AllocArray<std::uint32_t>(levels);
  if (!palette->entries) return Status(StatusCode::kOutOfMemory);
  palette->count = static_cast<std::int32_t>(levels);
  for (std::uint32_t v = 0; v < levels; ++v) {
    const std::uint32_t gray = (v * 510 + (levels - 1)) / (2 * (levels - 1));
    palette->entries[v] = MakeColor(gray, gray, gray);
  }
  return Status();
}

// Checks the header against the data, before anything large is allocated.
Status CheckDecodedSize(spng_ctx* ctx, std::size_t size, std::size_t& rawSize) {
  if (int error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &rawSize); error != 0) {
    return SpngFailure(error);
  }
  if (rawSize / kMaxInflateRatio > size) {
    return Status::Format(StatusCode::kInvalidData,
                          "%zu bytes of pixels cannot come from a file of %zu bytes", rawSize,
                          size);
  }
  return Status();
}

// Adam7: the first pixel and the step along a row of each pass.
constexpr std::uint32_t kPassStartX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

int ChannelCount(std::uint8_t colorType) {
  switch (colorType) {
    case kRgb:
      return 3;
    case kGrayAlpha:
      return 2;
    case kRgbAlpha:
      return 4;
    default:
      return 1;
  }
}

// Places the pixels of one pass's scanline into their row of the deinterlaced picture, whose
// rows start zeroed.
void PlacePassPixels(const std::uint8_t* line, const spng_ihdr& ihdr, int pass, std::uint8_t* row) {
  const std::uint32_t start = kPassStartX[pass];
  const std::uint32_t step = kPassStepX[pass];
  if (ihdr.width <= start) return;
  const std::uint32_t count = (ihdr.width - start + step - 1) / step;
  const unsigned depth = ihdr.bit_depth;
  const std::size_t pixelBits = depth * static_cast<unsigned>(ChannelCount(ihdr.color_type));
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t x = start + std::size_t{k} * step;
    if (pixelBits >= 8) {
      std::memcpy(row + x * (pixelBits / 8), line + k * (pixelBits / 8), pixelBits / 8);
    } else {
      const std::size_t bit = x * depth;
      row[bit / 8] |= static_cast<std::uint8_t>(Sample(line, k, depth) << (8 - depth - bit % 8));
    }
  }
}

// Decodes every scanline (of every pass) into `line` and hands it to `use` with its row
// information; `use` returns false when memory ran out.
template <class Use>
Status DecodeScanlines(spng_ctx* ctx, std::uint8_t* line, std::size_t rowBytes, Use&& use) {
  int error = 0;
  do {
    spng_row_info info{};
    error = spng_get_row_info(ctx, &info);
    if (error != 0) break;
    error = spng_decode_scanline(ctx, line, rowBytes);
    if ((error == 0 || error == SPNG_EOI) && !use(info)) return Status(StatusCode::kOutOfMemory);
  } while (error == 0);
  return error == SPNG_EOI ? Status() : SpngFailure(error);
}

// Decodes the rows one by one into a buffer of one row. An interlaced picture is decoded whole
// first, since each of its passes touches every row; its passes are placed by the reader itself
// (libspng 0.7 misplaces samples of less than 8 bits when it deinterlaces them).
Status DecodeRows(spng_ctx* ctx, const spng_ihdr& ihdr, std::size_t rawSize,
                  PngRowConverter& converter) {
  const std::size_t rowBytes = rawSize / ihdr.height;
  if (int error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
      error != 0) {
    return SpngFailure(error);
  }
  auto line = AllocArray<std::uint8_t>(rowBytes);
  if (!line) return Status(StatusCode::kOutOfMemory);
  if (ihdr.interlace_method == 0) {
    return DecodeScanlines(ctx, line.get(), rowBytes, [&](const spng_row_info& info) {
      return converter.Convert(line.get(), static_cast<std::int32_t>(info.row_num));
    });
  }
  auto whole = AllocZeroedArray<std::uint8_t>(rawSize);
  if (!whole) return Status(StatusCode::kOutOfMemory);
  const Status decoded = DecodeScanlines(ctx, line.get(), rowBytes, [&](const spng_row_info& info) {
    PlacePassPixels(line.get(), ihdr, info.pass, whole.get() + rowBytes * info.row_num);
    return true;
  });
  if (!decoded) return decoded;
  for (std::uint32_t y = 0; y < ihdr.height; ++y) {
    if (!converter.Convert(whole.get() + rowBytes * y, static_cast<std::int32_t>(y))) {
      return Status(StatusCode::kOutOfMemory);
    }
  }
  return Status();
}

// A decoding context for a PNG of `size` bytes, with limits that follow from its size; none
// when memory ran out.
Context NewContext(std::size_t size) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) return ctx;
  spng_set_image_limits(ctx.get(), INT32_MAX, INT32_MAX);
  spng_set_chunk_limits(ctx.get(), std::min<std::size_t>(size, INT32_MAX), kChunkCacheBase + size);
  return ctx;
}

// Serves libspng's reads of a PNG file from a buffer refilled a stretch at a time, so that the
// file never stands in memory whole beside its picture, giving what reading the file's first
// `size` bytes from memory gives. From memory, libspng reads the rest of a chunk's data at once
// where it needs all of it (image data, a chunk it skips or inflates) and fails before using any
// of it when that runs past the end; from a stream it reads that rest in pieces and uses what
// comes before the end first. So the chunks are followed as they pass, and such a piece of a
// chunk whose data runs past the end is refused as the whole read would be.
class PngFileSource {
 public:
  static constexpr std::size_t kStretchBytes = 64 * 1024;

  PngFileSource(int fd, std::uint64_t size)
      : fd_(fd), size_(size), buffer_(AllocArray<std::uint8_t>(kStretchBytes)) {}
  bool ready() const { return buffer_ != nullptr; }
  // The failure of reading the file, when that is what stopped the decoding.
  const Status& failure() const { return failure_; }

  static int Read(spng_ctx*, void* user, void* destination, std::size_t length) {
    return static_cast<PngFileSource*>(user)->Fill(static_cast<std::uint8_t*>(destination), length);
  }

 private:
  // The pieces libspng 0.7 reads from a stream (its SPNG_READ_SIZE, not in its header).
  static constexpr std::size_t kSpngPieceBytes = 8192;
  // Offset of the first chunk (of its length), after the signature.
  static constexpr std::uint64_t kFirstChunk = sizeof kPngSignature;

  int Fill(std::uint8_t* out, std::size_t length) {
    if (const int followed = FollowChunks(); followed != 0) return followed;
    if (length > size_ - std::min(size_, position_) || PieceOfCutChunk(length)) {
      return SPNG_IO_EOF;
    }
    while (length > 0) {
      if (at_ == held_) {
        const std::uint64_t left = size_ - std::min(size_, offset_);
        std::size_t got = 0;
        if (Status read = ReadFileAt(fd_, buffer_.get(),
                                     std::min<std::uint64_t>(kStretchBytes, left), offset_, got);
            !read) {
          return Fail(std::move(read));
        }
        if (got == 0) return SPNG_IO_EOF;  // the file was cut short after it was looked at
        offset_ += got;
        held_ = got;
        at_ = 0;
      }
      const std::size_t n = std::min(length, held_ - at_);
      std::memcpy(out, buffer_.get() + at_, n);
      at_ += n;
      out += n;
      length -= n;
      position_ += n;
    }
    return 0;
  }

  // Whether a read of `length` bytes is a piece of the rest of a chunk's data, and that rest
  // runs past the end.
  bool PieceOfCutChunk(std::size_t length) const {
    return length == kSpngPieceBytes && position_ < dataEnd_ && dataEnd_ - position_ > length &&
           dataEnd_ > size_;
  }

  // Takes in the chunk headers given so far. 0, or libspng's code of a failed read.
  int FollowChunks() {
    while (nextChunk_ + 8 <= position_) {
      std::uint8_t length[4];
      if (const int read = LengthAt(nextChunk_, length); read != 0) return read;
      dataEnd_ = nextChunk_ + 8 + LoadBigEndian32(length);
      nextChunk_ = dataEnd_ + 4;  // past its CRC
    }
    return 0;
  }

  // The 4 bytes at `offset`, given before: from the buffer while it holds them, else read again.
  int LengthAt(std::uint64_t offset, std::uint8_t (&bytes)[4]) {
    const std::uint64_t held = offset_ - held_;
    if (offset >= held && offset + 4 <= offset_) {
      std::memcpy(bytes, buffer_.get() + (offset - held), 4);
      return 0;
    }
    std::size_t got = 0;
    if (Status read = ReadFileAt(fd_, bytes, 4, offset, got); !read) return Fail(std::move(read));
    return got < 4 ? SPNG_IO_EOF : 0;
  }

  int Fail(Status failure) {
    failure_ = std::move(failure);
    return SPNG_IO_ERROR;
  }

  static std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }

  int fd_;
  std::uint64_t size_;  // the file's size when it was looked at
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t offset_ = 0;    // of the file's next byte to read into the buffer
  std::uint64_t position_ = 0;  // of the next byte to give libspng
  std::uint64_t nextChunk_ = kFirstChunk;
  std::uint64_t dataEnd_ = 0;  // of the data of the chunk whose header was given last
  std::size_t held_ = 0;
  std::size_t at_ = 0;
  Status failure_;
};

// Decodes the PNG of `size` bytes that `ctx` reads into `image`.
Status DecodePng(spng_ctx* ctx, std::size_t size, Image& image) {
  spng_ihdr ihdr{};
  if (int error = spng_get_ihdr(ctx, &ihdr); error != 0) return SpngFailure(error);
  std::size_t rawSize = 0;
  if (Status checked = CheckDecodedSize(ctx, size, rawSize); !checked) return checked;

  const bool color = ihdr.color_type == kRgb || ihdr.color_type == kRgbAlpha;
  auto read = NewPackedImage(static_cast<std::int32_t>(ihdr.width),
                             static_cast<std::int32_t>(ihdr.height), color ? 24 : 8);
  if (!read) return Status(StatusCode::kOutOfMemory);
  if (!color) {
    if (Status palette = MakePalette(ctx, ihdr, read->palette); !palette) return palette;
  }
  // The chunks before the image data are read here at the latest; a damaged one is refused
  // with its own reason, which decoding would only report as a broken state.
  spng_trns trns{};
  const int trnsError = spng_get_trns(ctx, &trns);
  if (trnsError != 0 && trnsError != SPNG_ECHUNKAVAIL) return SpngFailure(trnsError);
  PngRowConverter converter(ihdr, *read, trnsError == 0 ? &trns : nullptr);
  if (Status rows = DecodeRows(ctx, ihdr, rawSize, converter); !rows) return rows;
  read->transparent = converter.ReleaseMask();
  image = std::move(*read);
  return Status();
}

}  // namespace

bool PngInputBuiltIn() {
  return true;
}

Status ReadPng(Image& image, const std::uint8_t* data, std::size_t size) {
  image.Clear();
  if (!StartsLikePng(data, size)) return Status(StatusCode::kBadHeader, "not a PNG file");
  Context ctx = NewContext(size);
  if (!ctx) return Status(StatusCode::kOutOfMemory);
  if (int error = spng_set_png_buffer(ctx.get(), data, size); error != 0) {
    return SpngFailure(error);
  }
  return DecodePng(ctx.get(), size, image);
}

bool ReadPngFile(Image& image, int fd, std::uint64_t fileSize, Status& status) {
  if (fileSize > SIZE_MAX) return false;
  std::uint8_t head[sizeof kPngSignature];
  std::size_t got = 0;
  if (!ReadFileAt(fd, head, sizeof head, 0, got) || !StartsLikePng(head, got)) return false;
  image.Clear();
  const auto size = static_cast<std::size_t>(fileSize);
  Context ctx = NewContext(size);
  PngFileSource source(fd, fileSize);
  if (!ctx || !source.ready()) {
    status = Status(StatusCode::kOutOfMemory);
  } else if (int error = spng_set_png_stream(ctx.get(), PngFileSource::Read, &source); error != 0) {
    status = SpngFailure(error);
  } else {
    status = DecodePng(ctx.get(), size, image);
    if (!status && !source.failure().ok()) status = source.failure();
  }
  if (!status) image.Clear();
  return true;
}

#else  // PNG input is not built in

bool PngInputBuiltIn() {
  return false;
}

Status ReadPng(Image& image, const std::uint8_t* data, std::size_t size) {
  image.Clear();
  if (!StartsLikePng(data, size)) return Status(StatusCode::kBadHeader, "not a PNG file");
  return Status(StatusCode::kUnsupported, "PNG input is not built in");
}

bool ReadPngFile(Image&, int, std::uint64_t, Status&) {
  return false;  // the reader of the file's bytes says that PNG input is not built in
}

#endif

Status ReadPng(Image& image, const std::string& fileName) {
  const PictureReader fromMemory = ReadPng;
  return ReadPictureFile(image, fileName, StartsLikePng, fromMemory, ReadPngFile);
}

}  // namespace picopak
