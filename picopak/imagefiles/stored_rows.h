// Row sources for readers that convert a picture's stored rows one at a time: rows held in
// memory, or rows read from a file a stretch at a time into a small buffer, so that a large file
// never stands in memory beside its picture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/alloc.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/file_bytes.h"

namespace picopak {

// Rows `stride` bytes apart from `pixels` on.
struct MemoryRows {
  const std::uint8_t* pixels;
  std::size_t stride;

  const std::uint8_t* Row(std::uint32_t stored) const { return pixels + stride * stored; }
  Status Failure() const { return Status(); }
};

// `rows` rows of `stride` bytes from byte `offset` of the file open on `fd`, read in order about
// kStretchBytes at a time.
class FileRows {
 public:
  static constexpr std::size_t kStretchBytes = 256 * 1024;

  FileRows(int fd, std::uint64_t offset, std::size_t stride, std::uint32_t rows)
      : fd_(fd),
        offset_(offset),
        stride_(stride),
        rows_(rows),
        perStretch_(static_cast<std::uint32_t>(
            std::clamp<std::size_t>(kStretchBytes / std::max<std::size_t>(stride, 1), 1,
                                    std::max<std::uint32_t>(rows, 1)))) {}

  // Stored row `stored` (rows are asked for from first to last); null when the file cannot be
  // read there or ends before it (Failure() says which).
  const std::uint8_t* Row(std::uint32_t stored) {
    if (stored < first_ || stored >= first_ + held_) {
      if (!ReadFrom(stored)) return nullptr;
    }
    return buffer_.get() + stride_ * (stored - first_);
  }
  Status Failure() const { return failure_; }

 private:
  bool ReadFrom(std::uint32_t stored) {
    if (!buffer_) {
      buffer_ = AllocArray<std::uint8_t>(stride_ * perStretch_);
      if (!buffer_) return Fail(Status(StatusCode::kOutOfMemory));
    }
    const std::uint32_t count = std::min(perStretch_, rows_ - stored);
    const std::size_t want = stride_ * count;
    std::size_t got = 0;
    Status read =
        ReadFileAt(fd_, buffer_.get(), want, offset_ + stride_ * std::uint64_t{stored}, got);
    if (!read) return Fail(std::move(read));
    if (got < want) return Fail(Status(StatusCode::kTruncated, "the pixel array is cut short"));
    first_ = stored;
    held_ = count;
    return true;
  }

  bool Fail(Status status) {
    failure_ = std::move(status);
    return false;
  }

  int fd_;
  std::uint64_t offset_;
  std::size_t stride_;
  std::uint32_t rows_;
  std::uint32_t perStretch_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t first_ = 0;
  std::uint32_t held_ = 0;
  Status failure_;
};

}  // namespace picopak
