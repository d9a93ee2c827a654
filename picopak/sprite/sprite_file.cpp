// The encoded sprite record's header and its ".spr" file: the 36-byte header followed by the
// stream, nothing else.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/common/atomic_file.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

// Closes the file on every path out of ReadFromFile.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

void SerializeHeader(const EncodedSprite& sprite, std::uint8_t (&header)[kSpriteHeaderSize]) {
  std::memcpy(header, sprite.formatId, sizeof sprite.formatId);
  StoreU32(header + 16, sprite.width);
  StoreU32(header + 20, sprite.height);
  StoreU32(header + 24, sprite.bitsPerPixel);
  StoreU32(header + 28, sprite.colorKey);
  StoreU32(header + 32, sprite.dataSize);
}

void ParseHeader(const std::uint8_t (&header)[kSpriteHeaderSize], EncodedSprite& sprite) {
  std::memcpy(sprite.formatId, header, sizeof sprite.formatId);
  sprite.width = LoadU32(header + 16);
  sprite.height = LoadU32(header + 20);
  sprite.bitsPerPixel = LoadU32(header + 24);
  sprite.colorKey = LoadU32(header + 28);
  sprite.dataSize = LoadU32(header + 32);
}

// Bytes from the current position to the end of a regular file; -1 when the file is not a
// regular file (a pipe or a device), whose length cannot be known in advance.
long long BytesLeft(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(file);
  if (position < 0) return -1;
  const long long left = static_cast<long long>(info.st_size) - position;
  return left < 0 ? 0 : left;
}

enum class ReadResult { Ok, Short, NoMemory };

// Reads exactly `size` bytes of a stream whose length is unknown: the buffer grows only as far
// as bytes actually arrive, so a header cannot make it allocate more than the input holds.
ReadResult ReadGrowing(std::FILE* file, std::uint32_t size, std::unique_ptr<std::uint8_t[]>& out) {
  constexpr std::size_t kFirstChunk = 1 << 16;
  std::size_t capacity = size < kFirstChunk ? size : kFirstChunk;
  std::unique_ptr<std::uint8_t[]> buffer = AllocArray<std::uint8_t>(capacity);
  if (!buffer) return ReadResult::NoMemory;
  std::size_t filled = 0;
  for (;;) {
    filled += std::fread(buffer.get() + filled, 1, capacity - filled, file);
    if (filled < capacity) return ReadResult::Short;
    if (filled == size) break;
    const std::size_t grown = capacity * 2 < size ? capacity * 2 : size;
    std::unique_ptr<std::uint8_t[]> bigger = AllocArray<std::uint8_t>(grown);
    if (!bigger) return ReadResult::NoMemory;
    std::memcpy(bigger.get(), buffer.get(), filled);
    buffer = std::move(bigger);
    capacity = grown;
  }
  out = std::move(buffer);
  return ReadResult::Ok;
}

}  // namespace

void EncodedSprite::FillHeader(const ImageView& image, std::uint32_t key) {
  data.reset();
  dataSize = 0;
  std::memcpy(formatId, SpriteFormatId, sizeof formatId);
  width = static_cast<std::uint32_t>(image.width);
  height = static_cast<std::uint32_t>(image.height);
  bitsPerPixel = static_cast<std::uint32_t>(image.bitsPerPixel);
  colorKey = key;
}

Status EncodedSprite::WriteToFile(const std::string& path) const {
  AtomicFile file;
  if (!file.Open(path)) return Status::FromErrno(StatusCode::kCreateFailed, file.Error());
  // A record without data has nothing to write: the file is not complete, so the target is
  // left as it was.
  if (!data || dataSize == 0) {
    file.Abort();
    return Status(StatusCode::kInvalidData, "the sprite holds no encoded data");
  }
  std::uint8_t header[kSpriteHeaderSize];
  SerializeHeader(*this, header);
  file.Write(header, sizeof header);
  file.Write(data.get(), dataSize);
  if (!file.Commit()) return Status::FromErrno(StatusCode::kWriteFailed, file.Error());
  return Status();
}

Status EncodedSprite::ReadFromFile(const std::string& path) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (file.file == nullptr) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  data.reset();

  std::uint8_t header[kSpriteHeaderSize];
  if (std::fread(header, 1, sizeof header, file.file) != sizeof header) {
    return Status(StatusCode::kTruncated, "shorter than the 36-byte header");
  }
  ParseHeader(header, *this);
  if (std::memcmp(formatId, SpriteFormatId, sizeof formatId) != 0) {
    return Status(StatusCode::kBadHeader);
  }

  // Refuse a length the file cannot hold before allocating anything for it.
  const long long left = BytesLeft(file.file);
  if (dataSize == 0) return Status(StatusCode::kTruncated, "the header declares no data");
  if (left >= 0 && static_cast<long long>(dataSize) > left) {
    return Status::Format(StatusCode::kTruncated, "the header declares %u bytes of data, %lld follow",
                          static_cast<unsigned>(dataSize), left);
  }

  std::unique_ptr<std::uint8_t[]> stream;
  if (left >= 0) {
    stream = AllocArray<std::uint8_t>(dataSize);
    if (!stream) return Status(StatusCode::kOutOfMemory);
    if (std::fread(stream.get(), 1, dataSize, file.file) != dataSize) {
      return Status(StatusCode::kTruncated, "the data is cut short");
    }
  } else {
    switch (ReadGrowing(file.file, dataSize, stream)) {
      case ReadResult::Ok:
        break;
      case ReadResult::Short:
        return Status(StatusCode::kTruncated, "the data is cut short");
      case ReadResult::NoMemory:
        return Status(StatusCode::kOutOfMemory);
    }
  }
  data = std::move(stream);
  return Status();
}

}  // namespace picopak
