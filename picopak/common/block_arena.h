// BlockArena: hands out pieces of memory from a chain of blocks that grows as needed. Pieces
// are never freed one by one: Reset takes them all back at once and keeps the blocks for
// reuse, so a workload that is repeated (one image row after the other) allocates only while
// it grows. Blocks are freed when the arena is destroyed. Not thread-safe.
#pragma once

#include <cstddef>
#include <memory>

namespace picopak {

class BlockArena {
 public:
  // Blocks start at `firstBlock` bytes and double up to `largestBlock` (a larger piece gets a
  // block of its own size).
  BlockArena(std::size_t firstBlock, std::size_t largestBlock)
      : firstBlock_(firstBlock), largestBlock_(largestBlock) {}
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;
  ~BlockArena();

  // `size` bytes aligned to `alignment` (a power of two), or nullptr when memory runs out
  // (AllocationFailed() is then true for good).
  void* Carve(std::size_t size, std::size_t alignment);
  // Takes back every piece: the next ones come from the first block again, in order.
  void Reset();
  bool AllocationFailed() const { return failed_; }

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    Block* next = nullptr;
  };
  bool AddBlock(std::size_t atLeast);

  std::size_t firstBlock_;
  std::size_t largestBlock_;
  Block* first_ = nullptr;
  Block* current_ = nullptr;  // block that new pieces come from
  std::size_t used_ = 0;      // bytes taken from current_
  bool failed_ = false;
};

}  // namespace picopak
