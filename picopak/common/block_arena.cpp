#include "picopak/common/block_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "picopak/common/alloc.h"

namespace picopak {

BlockArena::~BlockArena() {
  while (first_ != nullptr) {
    Block* next = first_->next;
    delete first_;
    first_ = next;
  }
}

void BlockArena::Reset() {
  current_ = first_;
  used_ = 0;
}

void* BlockArena::Carve(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (current_ != nullptr) {
      // Aligns the address, not the offset: a block is only as aligned as new[] makes it.
      const auto base = reinterpret_cast<std::uintptr_t>(current_->bytes.get());
      const std::size_t offset = ((base + used_ + alignment - 1) & ~(alignment - 1)) - base;
      if (offset <= current_->size && size <= current_->size - offset) {
        used_ = offset + size;
        return current_->bytes.get() + offset;
      }
      if (current_->next != nullptr) {  // a block kept from before the last Reset
        current_ = current_->next;
        used_ = 0;
        continue;
      }
    }
    if (size > SIZE_MAX - alignment || !AddBlock(size + alignment)) return nullptr;
  }
}

// Appends a block of the next size in the doubling sequence, or of `atLeast` bytes when that
// is more, and makes it the current one.
bool BlockArena::AddBlock(std::size_t atLeast) {
  std::size_t blockSize =
      current_ == nullptr ? firstBlock_ : std::min(current_->size * 2, largestBlock_);
  blockSize = std::max(blockSize, atLeast);
  std::unique_ptr<unsigned char[]> bytes = AllocArray<unsigned char>(blockSize);
  Block* block = bytes ? new (std::nothrow) Block : nullptr;
  if (block == nullptr) {
    failed_ = true;
    return false;
  }
  block->bytes = std::move(bytes);
  block->size = blockSize;
  if (current_ == nullptr) {
    first_ = block;
  } else {
    current_->next = block;
  }
  current_ = block;
  used_ = 0;
  return true;
}

}  // namespace picopak
