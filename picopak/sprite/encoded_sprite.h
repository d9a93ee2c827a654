// EncodedSprite: one image encoded for fast drawing with one transparent color.
//
// The ".spr" file is the 36-byte header (formatId, width, height, bitsPerPixel, colorKey,
// dataSize; numbers little-endian) followed by the `dataSize` bytes of the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "picopak/common/image.h"
#include "picopak/common/palette.h"

namespace picopak {

// colorKey value of a sprite without a transparent color.
inline constexpr std::uint32_t NoColorKey = 0xFFFFFFFF;

// {9C8A5A80-3718-11D0-BF20-00A0C9261A29} in little-endian GUID layout.
inline constexpr std::uint8_t SpriteFormatId[16] = {0x80, 0x5A, 0x8A, 0x9C, 0x18, 0x37,
                                                    0xD0, 0x11, 0xBF, 0x20, 0x00, 0xA0,
                                                    0xC9, 0x26, 0x1A, 0x29};

inline constexpr std::size_t kSpriteHeaderSize = 36;

struct EncodedSprite {
  std::uint8_t formatId[16] = {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;  // 8 or 24
  std::uint32_t colorKey = 0;      // palette index, 0x00RRGGBB, or NoColorKey
  std::uint32_t dataSize = 0;      // bytes in data
  std::unique_ptr<std::uint8_t[]> data;  // the sprite data stream, or none

  // Releases the data and sets formatId, width, height, bitsPerPixel and colorKey from the
  // image and key; dataSize becomes 0.
  void FillHeader(const Image& image, std::uint32_t key);

  // Writes the header and the data to `path` (replaced only when complete). False after
  // printing a message to standard error.
  [[nodiscard]] bool WriteToFile(const std::string& path) const;
  // Replaces the record's contents with the file at `path`. False after printing a message to
  // standard error; the record then has no data.
  [[nodiscard]] bool ReadFromFile(const std::string& path);

  // Decodes the stream into a new image with packed rows; 8-bit images get a copy of
  // `palette` (an empty palette when `palette` is null). None when the stream is not valid or
  // memory runs out. Prints nothing.
  [[nodiscard]] std::unique_ptr<Image> Decode(const Palette* palette) const;

  // The three encoders: each fills the header from `image` and `key` and stores the stream in
  // data/dataSize. An image that is neither 8- nor 24-bit, a stream that would not fit 32 bits
  // or exhausted memory leave the record without data (dataSize 0). Print nothing.
  void EncodeFast(const Image& image, std::uint32_t key);
  void EncodeSmall(const Image& image, std::uint32_t key);
  void EncodeForDecode(const Image& image, std::uint32_t key);
};

}  // namespace picopak
