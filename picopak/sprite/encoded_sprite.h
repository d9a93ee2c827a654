// EncodedSprite: one image encoded for fast drawing with one transparent color.
//
// The ".spr" file is the 36-byte header (formatId, width, height, bitsPerPixel, colorKey,
// dataSize; numbers little-endian) followed by the `dataSize` bytes of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

// colorKey value of a sprite without a transparent color.
inline constexpr std::uint32_t NoColorKey = 0xFFFFFFFF;

// {9C8A5A80-3718-11D0-BF20-00A0C9261A29} in little-endian GUID layout.
inline constexpr std::uint8_t SpriteFormatId[16] = {0x80, 0x5A, 0x8A, 0x9C, 0x18, 0x37, 0xD0, 0x11,
                                                    0xBF, 0x20, 0x00, 0xA0, 0xC9, 0x26, 0x1A, 0x29};

inline constexpr std::size_t kSpriteHeaderSize = 36;

// The encoders; all write the same stream format and differ in how they cut rows into records.
enum class Encoder {
  kFast,       // one sweep per row (the default)
  kSmall,      // searches each row for the fewest bytes
  kForDecode,  // searches each row for the least drawing work
};

struct EncodedSprite {
  std::uint8_t formatId[16] = {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;        // 8 or 24
  std::uint32_t colorKey = 0;            // palette index, 0x00RRGGBB, or NoColorKey
  std::uint32_t dataSize = 0;            // bytes in data
  std::unique_ptr<std::uint8_t[]> data;  // the sprite data stream, or none

  // Releases the data and sets formatId, width, height, bitsPerPixel and colorKey from the
  // image and key; dataSize becomes 0.
  void FillHeader(const ImageView& image, std::uint32_t key);

  // Writes the header and the data to `path` (replaced only when complete). Failures:
  // kCreateFailed and kWriteFailed with the system's reason; kInvalidData for a record without
  // data (nothing is written then).
  Status WriteToFile(const std::string& path) const;
  // Replaces the record's contents with the file at `path`, as ParseSprite does with bytes in
  // memory. Failures: kOpenFailed (the record is unchanged), kTruncated, kBadHeader,
  // kOutOfMemory, as ParseSprite. A pipe or a device is read as its bytes arrive.
  Status ReadFromFile(const std::string& path);

  // Threads. Each encoder and the decoder also comes with a `threads` argument: how many
  // threads it may use (0 or less counts as 1; the forms without it use the calling thread
  // alone). A big picture is cut into bands of consecutive rows, one per thread, worked on at
  // once; pictures of fewer than 2 x 2^18 pixels stay on the calling thread. The stream, the
  // image and every failure are the same for every number of threads.

  // Decodes the stream into a new image with packed rows; 8-bit images get a copy of
  // `palette` (an empty palette when `palette` is null). Failures: kInvalidData (the stream or
  // the header breaks a rule of the format; the detail says which, and for a record where:
  // "row R, byte P: rule"), kOutOfMemory. `image` is set only on success.
  Status Decode(const Palette* palette, std::unique_ptr<Image>& image) const;
  Status Decode(const Palette* palette, std::unique_ptr<Image>& image, int threads) const;
  // Decode that consumes the stream: the memory of the records already decoded is handed back
  // to the system as decoding goes on, so that a large stream and its image never stand in
  // memory whole together. The record holds no data afterwards, whatever the outcome.
  Status DecodeConsuming(const Palette* palette, std::unique_ptr<Image>& image, int threads);

  // The three encoders: each fills the header from `image` and `key` and stores the stream in
  // data/dataSize. Failures leave the record without data (dataSize 0): kInvalidArgument (a
  // view that ValidateView refuses), kTooLarge (a stream that would not fit 32 bits, a row too
  // wide for the optimizing encoders), kOutOfMemory.
  Status EncodeFast(const ImageView& image, std::uint32_t key);
  Status EncodeFast(const ImageView& image, std::uint32_t key, int threads);
  Status EncodeSmall(const ImageView& image, std::uint32_t key);
  Status EncodeSmall(const ImageView& image, std::uint32_t key, int threads);
  Status EncodeForDecode(const ImageView& image, std::uint32_t key);
  Status EncodeForDecode(const ImageView& image, std::uint32_t key, int threads);
  // The encoder named by `encoder`, with the failures above; kInvalidArgument as well for a
  // value that names no encoder.
  Status Encode(const ImageView& image, std::uint32_t key, Encoder encoder);
  Status Encode(const ImageView& image, std::uint32_t key, Encoder encoder, int threads);
};

// The ".spr" file in memory: what WriteToFile writes and ReadFromFile reads.

// Replaces `sprite`'s contents with the file held in the `size` bytes at `bytes`; bytes after
// the data are ignored. The data is copied: `bytes` stays the caller's. Failures, after which
// the record has no data: kTruncated (fewer than 36 bytes, a header that declares no data or
// more data than follows; the detail says which), kBadHeader (not the sprite format
// identifier), kOutOfMemory. The header fields hold what was read once 36 bytes were there.
// The stream itself is checked when it is decoded.
Status ParseSprite(const std::uint8_t* bytes, std::size_t size, EncodedSprite& sprite);

// Bytes of the file of `sprite`: the 36-byte header and its dataSize bytes of data.
std::uint64_t SerializedSpriteSize(const EncodedSprite& sprite);

// Writes the file of `sprite` into `out`, a buffer of `outSize` bytes; the first
// SerializedSpriteSize(sprite) of them are written. Failures, after which nothing is written:
// kInvalidData (a record without data), kInvalidArgument (a buffer too small, or none).
Status SerializeSprite(const EncodedSprite& sprite, std::uint8_t* out, std::size_t outSize);

}  // namespace picopak
