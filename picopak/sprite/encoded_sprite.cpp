// The encoded sprite record: its header, and its file's bytes in memory.
#include "picopak/sprite/encoded_sprite.h"

#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/sprite/sprite_header.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

// Releasing the stream first keeps the record from pairing the new header fields with an old
// stream until an encoder stores a new one.
void EncodedSprite::FillHeader(const ImageView& image, std::uint32_t key) {
  data.reset();
  dataSize = 0;
  std::memcpy(formatId, SpriteFormatId, sizeof formatId);
  width = static_cast<std::uint32_t>(image.width);
  height = static_cast<std::uint32_t>(image.height);
  bitsPerPixel = static_cast<std::uint32_t>(image.bitsPerPixel);
  colorKey = key;
}

// Fields are copied into `sprite` before formatId is compared, so they hold what was read even
// when the identifier is refused. The offsets are formatId at 0, then width 16, height 20,
// bitsPerPixel 24, colorKey 28 and dataSize 32, 36 bytes in all.
Status ParseSpriteHeader(const std::uint8_t* header, std::size_t size, std::uint64_t bytesAfter,
                         EncodedSprite& sprite) {
  if (size < kSpriteHeaderSize) {
    return Status(StatusCode::kTruncated, "shorter than the 36-byte header");
  }
  std::memcpy(sprite.formatId, header, sizeof sprite.formatId);
  sprite.width = LoadU32(header + 16);
  sprite.height = LoadU32(header + 20);
  sprite.bitsPerPixel = LoadU32(header + 24);
  sprite.colorKey = LoadU32(header + 28);
  sprite.dataSize = LoadU32(header + 32);
  if (std::memcmp(sprite.formatId, SpriteFormatId, sizeof sprite.formatId) != 0) {
    return Status(StatusCode::kBadHeader);
  }
  if (sprite.dataSize == 0) return Status(StatusCode::kTruncated, "the header declares no data");
  // A length the input cannot hold is refused before anything is allocated for it.
  if (bytesAfter != kUnknownLength && sprite.dataSize > bytesAfter) {
    return Status::Format(
        StatusCode::kTruncated, "the header declares %u bytes of data, %llu follow",
        static_cast<unsigned>(sprite.dataSize), static_cast<unsigned long long>(bytesAfter));
  }
  return Status();
}

// Uses the same offsets that ParseSpriteHeader reads.
void SerializeSpriteHeader(const EncodedSprite& sprite, std::uint8_t (&header)[kSpriteHeaderSize]) {
  std::memcpy(header, sprite.formatId, sizeof sprite.formatId);
  StoreU32(header + 16, sprite.width);
  StoreU32(header + 20, sprite.height);
  StoreU32(header + 24, sprite.bitsPerPixel);
  StoreU32(header + 28, sprite.colorKey);
  StoreU32(header + 32, sprite.dataSize);
}

Status CheckSerializable(const EncodedSprite& sprite) {
  if (!sprite.data || sprite.dataSize == 0) {
    return Status(StatusCode::kInvalidData, "the sprite holds no encoded data");
  }
  return Status();
}

Status ParseSprite(const std::uint8_t* bytes, std::size_t size, EncodedSprite& sprite) {
  // Dropping the data first leaves the record without data after any failure below.
  sprite.data.reset();
  // A null input counts as empty, so ParseSpriteHeader returns kTruncated before it reads
  // anything.
  if (bytes == nullptr) size = 0;
  // Passing 0 for short inputs keeps size - 36 from wrapping around as an unsigned value.
  Status header = ParseSpriteHeader(
      bytes, size, size < kSpriteHeaderSize ? 0 : size - kSpriteHeaderSize, sprite);
  if (!header) return header;
  std::unique_ptr<std::uint8_t[]> stream = AllocArray<std::uint8_t>(sprite.dataSize);
  if (!stream) return Status(StatusCode::kOutOfMemory);
  // Stays within the input because ParseSpriteHeader refused any dataSize larger than the bytes
  // after the header.
  std::memcpy(stream.get(), bytes + kSpriteHeaderSize, sprite.dataSize);
  sprite.data = std::move(stream);
  return Status();
}

std::uint64_t SerializedSpriteSize(const EncodedSprite& sprite) {
  // Computed in 64 bits, so 36 plus a dataSize near 2^32 cannot wrap.
  return kSpriteHeaderSize + static_cast<std::uint64_t>(sprite.dataSize);
}

Status SerializeSprite(const EncodedSprite& sprite, std::uint8_t* out, std::size_t outSize) {
  // Both checks come before any store, so a failure leaves `out` untouched. A null `out` is
  // reported as a 0-byte buffer.
  if (Status serializable = CheckSerializable(sprite); !serializable) return serializable;
  const std::uint64_t size = SerializedSpriteSize(sprite);
  if (out == nullptr || outSize < size) {
    return Status::Format(StatusCode::kInvalidArgument,
                          "a buffer of %llu bytes cannot hold the sprite's %llu bytes",
                          static_cast<unsigned long long>(out == nullptr ? 0 : outSize),
                          static_cast<unsigned long long>(size));
  }
  std::uint8_t header[kSpriteHeaderSize];
  SerializeSpriteHeader(sprite, header);
  std::memcpy(out, header, sizeof header);
  std::memcpy(out + kSpriteHeaderSize, sprite.data.get(), sprite.dataSize);
  return Status();
}

}  // namespace picopak
