// FileBytes: the contents of an input file as bytes in memory, so that the readers parse files
// and buffers alike. A regular file is read whole into a buffer of its size (copied rather than
// mapped, so that a file cut short by another program while it is read gives fewer bytes, not a
// fault); a pipe or a device is read into a buffer that grows only as bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

class FileBytes {
 public:
  // Whether the first bytes of a stream (kSignatureBytes of them, or fewer at its end) are worth
  // reading on; a stream they do not start is read no further. They are enough for each reader
  // to refuse a file with the reason the whole file gives (the BMP reader looks at 18 bytes).
  using SignatureCheck = bool (*)(const std::uint8_t* data, std::size_t size);
  static constexpr std::size_t kSignatureBytes = 64;

  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Makes the contents of the file open on `fd` (left open), whose status is `info`, available:
  // at most the size `info` gives for a regular file (fewer if it has shrunk since), and only
  // the first bytes of a stream or a large file that `accepts` refuses. Failures: kBadHeader (a
  // directory), kTruncated (reading failed), kOutOfMemory.
  Status Load(int fd, const struct stat& info, SignatureCheck accepts);

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  Status ReadStream(int fd, SignatureCheck accepts);
  Status ReadWhole(int fd, std::size_t length, SignatureCheck accepts);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// Reads up to `length` bytes at byte `offset` of the file open on `fd` into `out`, setting `got`
// to the bytes read: fewer only at the file's end. Failure: kTruncated (reading failed).
Status ReadFileAt(int fd, std::uint8_t* out, std::size_t length, std::uint64_t offset,
                  std::size_t& got);

// A reader of pictures held in memory, such as ReadBmp.
using PictureReader = Status (*)(Image& image, const std::uint8_t* data, std::size_t size);

// A reader that takes a picture straight from the regular file of `fileSize` bytes open on `fd`,
// each part read once into the place it belongs, so that the file's bytes never stand in memory
// beside the picture. Returns false, with `image` untouched, for a file it does not read this way
// (another kind, or one whose headers it does not take); otherwise sets `status` (the reader's
// usual failures, `image` then emptied) and returns true.
using PictureFileReader = bool (*)(Image& image, int fd, std::uint64_t fileSize, Status& status);

// Reads the picture file `path`: with `direct` when it takes the file (a regular file of some
// size), else with `read` over the file's bytes. When the file cannot be opened (kOpenFailed)
// `image` is left as it was; any later failure leaves it emptied.
Status ReadPictureFile(Image& image, const std::string& path, FileBytes::SignatureCheck accepts,
                       PictureReader read, PictureFileReader direct = nullptr);

}  // namespace picopak
