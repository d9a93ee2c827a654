// Picture files read from a file give what their bytes give: the same status and reason, and
// the same picture. Inputs are made at least 128 KiB long (zeros after them), so that they take
// the ways of large files: BMP rows read straight into place or a stretch at a time, PNG data
// decoded as it is read, the first bytes alone of a file no reader takes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_picture_checks.h"
#include "picopak/imagefiles/picture_read.h"

namespace {

constexpr std::size_t kLargeFile = 128 * 1024;

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return (a == nullptr) == (b == nullptr) && (a == nullptr || std::memcmp(a, b, n) == 0);
}

bool SamePicture(const picopak::Image& a, const picopak::Image& b) {
  if (a.width != b.width || a.height != b.height || a.stride != b.stride ||
      a.bitsPerPixel != b.bitsPerPixel) {
    return false;
  }
  const auto bytes = static_cast<std::size_t>(a.stride) * static_cast<std::size_t>(a.height);
  const auto pixels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
  if (!SameBytes(a.pixels.get(), b.pixels.get(), bytes) ||
      !SameBytes(a.transparent.get(), b.transparent.get(), pixels)) {
    return false;
  }
  if ((a.palette == nullptr) != (b.palette == nullptr)) return false;
  return a.palette == nullptr ||
         (a.palette->count == b.palette->count &&
          std::equal(a.palette->entries.get(), a.palette->entries.get() + a.palette->count,
                     b.palette->entries.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() < kLargeFile) bytes.resize(kLargeFile, 0);
  if (ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  picopak::Image fromFile;
  picopak::Image fromBytes;
  const picopak::Status file = picopak::ReadPicture(fromFile, path);
  const picopak::Status read = picopak::ReadPicture(fromBytes, bytes.data(), bytes.size());
  if (file.code() != read.code() || std::strcmp(file.detail(), read.detail()) != 0) {
    std::fprintf(stderr, "from the file: %d %s; from the bytes: %d %s\n",
                 static_cast<int>(file.code()), file.detail(), static_cast<int>(read.code()),
                 read.detail());
    std::abort();
  }
  if (!SamePicture(fromFile, fromBytes)) std::abort();
  if (file.ok()) fuzz::CheckPicture(fromFile);
  return 0;
}
