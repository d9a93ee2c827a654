// The ".spr" file on disk: thin wrappers over the header's checks and layout, which the file in
// memory shares (encoded_sprite.cpp); what is left here is reading and writing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/common/atomic_file.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_header.h"

namespace picopak {

namespace {

// Closes the file on every path out of ReadFromFile.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// Bytes from the current position to the end of a regular file; kUnknownLength when the file
// is not a regular file (a pipe or a device), whose length cannot be known in advance.
std::uint64_t BytesLeft(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return kUnknownLength;
  const long position = std::ftell(file);
  if (position < 0) return kUnknownLength;
  return info.st_size > position ? static_cast<std::uint64_t>(info.st_size - position) : 0;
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

Status EncodedSprite::WriteToFile(const std::string& path) const {
  AtomicFile file;
  if (!file.Open(path)) return file.Failure(StatusCode::kCreateFailed);
  // A record without data has nothing to write: the file is not complete, so the target is
  // left as it was.
  if (Status serializable = CheckSerializable(*this); !serializable) {
    file.Abort();
    return serializable;
  }
  std::uint8_t header[kSpriteHeaderSize];
  SerializeSpriteHeader(*this, header);
  file.Write(header, sizeof header);
  file.Write(data.get(), dataSize);
  if (!file.Commit()) return file.Failure(StatusCode::kWriteFailed);
  return Status();
}

Status EncodedSprite::ReadFromFile(const std::string& path) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (file.file == nullptr) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  data.reset();

  std::uint8_t header[kSpriteHeaderSize];
  const std::size_t headerBytes = std::fread(header, 1, sizeof header, file.file);
  const std::uint64_t left = BytesLeft(file.file);
  if (Status parsed = ParseSpriteHeader(header, headerBytes, left, *this); !parsed) return parsed;

  std::unique_ptr<std::uint8_t[]> stream;
  if (left != kUnknownLength) {
    stream = AllocLargeArray<std::uint8_t>(dataSize);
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
