// Pixel memory for pictures larger than the machine's memory, for tests of the codec's
// arithmetic on huge sizes: one tile of memory shown again and again over gigabytes of address
// space, so that the picture costs the memory of one tile.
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
  // `tiles` tiles of `tileBytes` bytes each (a multiple of the page size), one after another,
  // every one showing `tile`'s bytes followed by zeros. Read-only. (Pages that are merely
  // never written are no substitute: some systems give every page that is read memory of its
  // own.)
  static BigPixels Tiled(const std::vector<std::uint8_t>& tile, std::size_t tileBytes,
                         std::size_t tiles) {
    BigPixels pixels;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || tileBytes % static_cast<std::size_t>(page) != 0 || tileBytes < tile.size() ||
        tileBytes == 0) {
      return pixels;
    }
    const int fd = memfd_create("tile", 0);
    if (fd < 0) return pixels;
    bool ok = ftruncate(fd, static_cast<off_t>(tileBytes)) == 0;
    if (ok && !tile.empty()) {
      void* first = mmap(nullptr, tileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ok = first != MAP_FAILED;
      if (ok) {
        std::memcpy(first, tile.data(), tile.size());
        munmap(first, tileBytes);
      }
    }
    void* all = ok ? mmap(nullptr, tileBytes * tiles, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                   : MAP_FAILED;
    if (all != MAP_FAILED) {
      pixels.data_ = static_cast<std::uint8_t*>(all);
      pixels.size_ = tileBytes * tiles;
      for (std::size_t t = 0; t < tiles && ok; ++t) {
        ok = mmap(pixels.data_ + t * tileBytes, tileBytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                  0) != MAP_FAILED;
      }
      if (!ok) pixels.Release();
    }
    close(fd);
    return pixels;
  }

  // At least `bytes` bytes that read as zero (tiles of 2 MiB).
  static BigPixels Zeros(std::size_t bytes) {
    constexpr std::size_t kTile = std::size_t{2} << 20;
    return Tiled({}, kTile, (bytes + kTile - 1) / kTile);
  }

  // Makes the pages holding bytes `offset` to `offset + bytes - 1` writable memory of their
  // own, zeroed (what the tiles showed there is gone), and returns the address of `offset`;
  // nullptr when that fails.
  std::uint8_t* Writable(std::size_t offset, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t first = offset / page * page;
    const std::size_t end = (offset + bytes + page - 1) / page * page;
    if (data_ == nullptr || end > size_ || bytes == 0) return nullptr;
    if (mmap(data_ + first, end - first, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      return nullptr;
    }
    return data_ + offset;
  }

  BigPixels(BigPixels&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  BigPixels(const BigPixels&) = delete;
  BigPixels& operator=(const BigPixels&) = delete;
  ~BigPixels() { Release(); }

  bool Ok() const { return data_ != nullptr; }
  const std::uint8_t* Data() const { return data_; }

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
