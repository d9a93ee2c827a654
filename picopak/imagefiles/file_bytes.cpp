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

// Closes the descriptor on every path out of Open.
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

Status FileBytes::Open(const std::string& path, SignatureCheck accepts) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  if (S_ISDIR(info.st_mode)) return Status(StatusCode::kBadHeader, "a directory");
  if (S_ISREG(info.st_mode) && info.st_size == 0) return Status();
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX) {
    const auto length = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      mappingSize_ = length;
      data_ = static_cast<const std::uint8_t*>(mapped);
      size_ = length;
      return Status();
    }
  }
  return ReadStream(file.get(), accepts);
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
                       PictureReader read) {
  FileBytes file;
  if (Status opened = file.Open(path, accepts); !opened) {
    if (opened.code() != StatusCode::kOpenFailed) image.Clear();
    return opened;
  }
  return read(image, file.data(), file.size());
}

}  // namespace picopak
