#include "picopak/imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picopak/common/alloc.h"

namespace picopak {

namespace {

constexpr std::size_t kFirstBufferSize = 64 * 1024;
// Regular files below this size are read whole rather than mapped (or read straight into their
// picture): a mapping and its removal cost more than copying this much, more so with several
// threads, whose views of memory must all learn of the removal.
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

FileBytes::~FileBytes() {
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

Status FileBytes::Load(int fd, const struct stat& info, SignatureCheck accepts) {
  if (S_ISDIR(info.st_mode)) return Status(StatusCode::kBadHeader, "a directory");
  if (S_ISREG(info.st_mode) && info.st_size == 0) return Status();
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) < kReadWholeBelow) {
    return ReadWhole(fd, static_cast<std::size_t>(info.st_size));
  }
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX) {
    const auto length = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      mappingSize_ = length;
      data_ = static_cast<const std::uint8_t*>(mapped);
      size_ = length;
      return Status();
    }
  }
  return ReadStream(fd, accepts);
}

// The `length` bytes a regular file had when it was opened, or fewer if it has shrunk since.
Status FileBytes::ReadWhole(int fd, std::size_t length) {
  buffer_ = AllocArray<std::uint8_t>(length);
  if (!buffer_) return Status(StatusCode::kOutOfMemory);
  std::size_t used = 0;
  while (used < length) {
    const ssize_t n = pread(fd, buffer_.get() + used, length - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Format(StatusCode::kTruncated, "reading failed: %s", std::strerror(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data_ = buffer_.get();
  size_ = used;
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
