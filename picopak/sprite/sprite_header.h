// The record's 36-byte header in the file's layout, and the checks of a file that need only
// the header: shared by the file in memory (ParseSprite, SerializeSprite) and on disk
// (ReadFromFile, WriteToFile).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

// bytesAfter of a file whose length is not known in advance (a pipe).
inline constexpr std::uint64_t kUnknownLength = UINT64_MAX;

// Reads the header from the `size` bytes at `header` into `sprite` and checks it before any of
// the data is read: at least 36 bytes, the format identifier, a dataSize that is not 0 and not
// more than the `bytesAfter` bytes that follow the header (unless kUnknownLength). The header
// fields are set whenever 36 bytes are there.
Status ParseSpriteHeader(const std::uint8_t* header, std::size_t size, std::uint64_t bytesAfter,
                         EncodedSprite& sprite);

// The 36 header bytes of `sprite`.
void SerializeSpriteHeader(const EncodedSprite& sprite, std::uint8_t (&header)[kSpriteHeaderSize]);

// kInvalidData when `sprite` has no data to write, else success.
Status CheckSerializable(const EncodedSprite& sprite);

}  // namespace picopak
