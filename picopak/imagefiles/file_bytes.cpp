#include "picopak/imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr std::size_t kFirstBufferSize = 64 * 1024;
// Regular files below this size are read whole at once, and not straight into their picture
// either: the few system calls of that way cost more than copying this much.
constexpr std::size_t kReadWholeBelow = 128 * 1024;

// Closes the descriptor on every path out of ReadPictureFile.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Status FileBytes::Load(int fd, const struct stat& info, SignatureCheck accepts) {
  if (S_ISDIR(info.st_mode)) return Status(StatusCode::kBadHeader, "a directory");
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX) {
    return ReadWhole(fd, static_cast<std::size_t>(info.st_size), accepts);
  }
  return ReadStream(fd, accepts);
}

Status ReadFileAt(int fd, std::uint8_t* out, std::size_t length, std::uint64_t offset,
                  std::size_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, out + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Format(StatusCode::kTruncated, "reading failed: %s", std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return Status();
}

// The `length` bytes a regular file had when it was looked at, or fewer if it has shrunk since.
// They are copied, never mapped: a mapped file that another program cuts short while it is
// being read would kill the process when the vanished pages are touched. A large file whose
// first bytes no reader takes is read no further.
Status FileBytes::ReadWhole(int fd, std::size_t length, SignatureCheck accepts) {
  std::uint8_t first[kSignatureBytes];
  std::size_t used = 0;
  if (length >= kReadWholeBelow && accepts != nullptr) {
    if (Status status = ReadFileAt(fd, first, sizeof first, 0, used); !status) return status;
    if (!accepts(first, used)) length = used;
  }
  buffer_ = AllocLargeArray<std::uint8_t>(length);
  if (!buffer_) return Status(StatusCode::kOutOfMemory);
  std::memcpy(buffer_.get(), first, used);
  std::size_t got = 0;
  if (Status status = ReadFileAt(fd, buffer_.get() + used, length - used, used, got); !status) {
    return status;
  }
  data_ = buffer_.get();
  size_ = used + got;
  return Status();
}

Status FileBytes::ReadStream(int fd, SignatureCheck accepts) {
  std::size_t capacity = 0;
  std::size_t used = 0;
  bool checked = false;
  for (;;) {
    if (used == capacity) {
      const std::size_t grown = capacity == 0 ? kFirstBufferSize : capacity * 2;
      if (grown < capacity) return Status(StatusCode::kOutOfMemory);
      auto bigger = AllocArray<std::uint8_t>(grown);
      if (!bigger) return Status(StatusCode::kOutOfMemory);
      if (used > 0) std::memcpy(bigger.get(), buffer_.get(), used);
      buffer_ = std::move(bigger);
      capacity = grown;
    }
    const ssize_t n = read(fd, buffer_.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Format(StatusCode::kTruncated, "reading failed: %s", std::strerror(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (!checked && used >= kSignatureBytes) {
      checked = true;
      if (accepts != nullptr && !accepts(buffer_.get(), used)) break;
    }
  }
  data_ = buffer_.get();
  size_ = used;
  return Status();
}

Status ReadPictureFile(Image& image, const std::string& path, FileBytes::SignatureCheck accepts,
                       PictureReader read, PictureFileReader direct) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  if (direct != nullptr && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) >= kReadWholeBelow) {
    Status status;
    if (direct(image, file.get(), static_cast<std::uint64_t>(info.st_size), status)) return status;
  }
  FileBytes bytes;
  if (Status loaded = bytes.Load(file.get(), info, accepts); !loaded) {
    image.Clear();
    return loaded;
  }
  return read(image, bytes.data(), bytes.size());
}

}  // namespace picopak
