// Pixel memory for pictures larger than the machine's memory, for tests of the codec's
// arithmetic on huge sizes: pages that are never written read as zero and cost nothing, and one
// row's bytes can be shown again at every row.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace picopak::testimages {

class BigPixels {
 public:
  // `bytes` of address space that reads as zero; only the pages written to take memory.
  static BigPixels Zeros(std::size_t bytes) {
    BigPixels pixels;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      pixels.data_ = static_cast<std::uint8_t*>(p);
      pixels.size_ = bytes;
    }
    return pixels;
  }

  // `rows` rows `stride` bytes apart (a multiple of the page size, at least row.size()), every
  // one of them showing the bytes of `row`: the memory of one row serves them all.
  static BigPixels RepeatedRow(const std::vector<std::uint8_t>& row, std::size_t stride,
                               std::size_t rows) {
    BigPixels pixels;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || stride % static_cast<std::size_t>(page) != 0 || stride < row.size()) {
      return pixels;
    }
    const int fd = memfd_create("repeated-row", 0);
    if (fd < 0) return pixels;
    bool ok = ftruncate(fd, static_cast<off_t>(stride)) == 0;
    if (ok) {
      void* first = mmap(nullptr, stride, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ok = first != MAP_FAILED;
      if (ok) {
        std::memcpy(first, row.data(), row.size());
        munmap(first, stride);
      }
    }
    void* all = ok ? mmap(nullptr, stride * rows, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                   : MAP_FAILED;
    if (all != MAP_FAILED) {
      pixels.data_ = static_cast<std::uint8_t*>(all);
      pixels.size_ = stride * rows;
      for (std::size_t r = 0; r < rows && ok; ++r) {
        ok = mmap(pixels.data_ + r * stride, stride, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) !=
             MAP_FAILED;
      }
      if (!ok) pixels.Release();
    }
    close(fd);
    return pixels;
  }

  BigPixels(BigPixels&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  BigPixels(const BigPixels&) = delete;
  BigPixels& operator=(const BigPixels&) = delete;
  ~BigPixels() { Release(); }

  bool Ok() const { return data_ != nullptr; }
  std::uint8_t* Data() const { return data_; }

 private:
  BigPixels() = default;
  void Release() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace picopak::testimages
