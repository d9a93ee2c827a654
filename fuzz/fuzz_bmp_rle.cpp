// RLE4 and RLE8 decoding: the first bytes choose a small picture (width, height, RLE4 or RLE8,
// row order), the rest is its RLE data. Every record sequence is either decoded inside the
// picture or refused, exactly as a plain pixel-by-pixel decoder here decides, with the same
// pixels.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_picture_checks.h"
#include "picopak/imagefiles/bmp_read.h"
#include "tests/picopak/imagefiles/plain_rle_decode.h"

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::uint8_t shape = in.Byte();
  const std::int32_t width = 1 + in.Byte();
  std::int32_t height = 1 + in.Byte() % 64;
  const bool fourBits = (shape & 1) != 0;
  if ((shape & 2) != 0) height = -height;

  constexpr std::size_t kHeaders = 14 + 40;
  const std::size_t table = fourBits ? 16 * 4 : 256 * 4;
  std::vector<std::uint8_t> file(kHeaders + table, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 10, static_cast<std::uint32_t>(kHeaders + table));
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  Put32(file, 22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = fourBits ? 4 : 8;
  file[30] = fourBits ? 2 : 1;
  file.insert(file.end(), in.Rest(), in.Rest() + in.Remaining());

  const std::size_t rleStart = file.size() - in.Remaining();
  std::vector<std::uint8_t> expected;
  const int rows = height < 0 ? -height : height;
  const bool valid = picopak::testing_support::PlainRleDecode(
      file.data() + rleStart, file.size() - rleStart, fourBits, width, rows, expected);

  picopak::Image image;
  const picopak::Status status = picopak::ReadBmp(image, file.data(), file.size());
  if (status.ok() != valid) std::abort();
  if (status.ok()) {
    fuzz::CheckPicture(image);
    if (image.width != width || image.height != (height < 0 ? -height : height)) std::abort();
    // Indexes come from the data: RLE4 gives at most 15; filler bytes stay 0.
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::ptrdiff_t x = 0; x < image.stride; ++x) {
        const std::uint8_t v = image.Row(y)[x];
        if ((fourBits && v > 15) || (x >= image.width && v != 0)) std::abort();
      }
      // Stored row s is the image's row y: bottom-up unless the height was negative.
      const int stored = height < 0 ? y : rows - 1 - y;
      for (std::int32_t x = 0; x < image.width; ++x) {
        if (image.Row(y)[x] != expected[static_cast<std::size_t>(stored) * width + x]) {
          std::abort();
        }
      }
    }
  } else if (status.code() != picopak::StatusCode::kInvalidData &&
             status.code() != picopak::StatusCode::kTruncated) {
    std::abort();  // the headers are valid: only the RLE data can be refused
  }
  return 0;
}
