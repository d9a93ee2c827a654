// LinkedStack: a generic singly linked stack of references (push and pop at the front).
//
// It never owns what its entries refer to: clearing or destroying a stack releases its cells
// only. Serves as the tool's FileList (names of the command line) and as the search's EdgeList.
//
// Cells come from the heap one by one, or, for stacks given a CellPool, from that pool's blocks:
// users that push and pop cells by the hundred thousand (the best-path search) share one pool.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "picopak/common/alloc.h"

namespace picopak {

template <class T>
struct LinkedStackCell {
  T* item;
  LinkedStackCell* next;
};

// Hands out stack cells from blocks and takes released cells back for reuse. Blocks are freed
// only when the pool is destroyed; every stack that uses the pool must be empty or gone by then.
// Not thread-safe.
template <class T>
class CellPool {
 public:
  using Cell = LinkedStackCell<T>;

  CellPool() = default;
  CellPool(const CellPool&) = delete;
  CellPool& operator=(const CellPool&) = delete;
  ~CellPool() {
    while (first_ != nullptr) {
      Block* next = first_->next;
      delete first_;
      first_ = next;
    }
  }

  // A cell with undefined contents, or nullptr when memory runs out (AllocationFailed() is then
  // true for good).
  Cell* Allocate() {
    Cell* cell = free_;
    if (cell != nullptr) {
      free_ = cell->next;
    } else {
      if (current_ == nullptr || used_ == current_->size) {
        if (!NextBlock()) return nullptr;
      }
      cell = &current_->cells[used_++];
    }
    ++outstanding_;
    return cell;
  }

  // Takes back a cell made by Allocate.
  void Release(Cell* cell) {
    cell->next = free_;
    free_ = cell;
    --outstanding_;
  }

  // When every cell has been taken back, hands cells out again from the first block on, in
  // order, as after construction (blocks are kept); otherwise does nothing. Keeps cells that
  // are used together close together.
  void Rewind() {
    if (outstanding_ != 0) return;
    free_ = nullptr;
    current_ = first_;
    used_ = 0;
  }

  bool AllocationFailed() const { return failed_; }

 private:
  static constexpr std::size_t kFirstBlock = 256;
  static constexpr std::size_t kLargestBlock = 65536;
  struct Block {
    std::unique_ptr<Cell[]> cells;
    std::size_t size = 0;
    Block* next = nullptr;
  };

  // Moves on to the next block, reusing a kept one or adding a new one.
  bool NextBlock() {
    if (current_ != nullptr && current_->next != nullptr) {
      current_ = current_->next;
      used_ = 0;
      return true;
    }
    const std::size_t size = current_ == nullptr              ? kFirstBlock
                             : current_->size < kLargestBlock ? current_->size * 2
                                                              : kLargestBlock;
    std::unique_ptr<Cell[]> cells = AllocArray<Cell>(size);
    Block* block = cells ? new (std::nothrow) Block : nullptr;
    if (block == nullptr) {
      failed_ = true;
      return false;
    }
    block->cells = std::move(cells);
    block->size = size;
    if (current_ == nullptr) {
      first_ = block;
    } else {
      current_->next = block;
    }
    current_ = block;
    used_ = 0;
    return true;
  }

  Block* first_ = nullptr;
  Block* current_ = nullptr;  // block that new cells come from
  std::size_t used_ = 0;      // cells handed out from current_
  Cell* free_ = nullptr;
  std::size_t outstanding_ = 0;
  bool failed_ = false;
};

template <class T>
class LinkedStack {
 public:
  using Cell = LinkedStackCell<T>;

  LinkedStack() = default;
  // A stack whose cells come from `pool` (nullptr: from the heap). The pool must outlive it.
  explicit LinkedStack(CellPool<T>* pool) : pool_(pool) {}
  LinkedStack(const LinkedStack&) = delete;
  LinkedStack& operator=(const LinkedStack&) = delete;
  LinkedStack(LinkedStack&& other) noexcept : head_(other.head_), pool_(other.pool_) {
    other.head_ = nullptr;
  }
  LinkedStack& operator=(LinkedStack&& other) noexcept {
    if (this != &other) {
      Clear();
      head_ = other.head_;
      pool_ = other.pool_;
      other.head_ = nullptr;
    }
    return *this;
  }
  ~LinkedStack() { Clear(); }

  // Puts `item` before all others. False, with the stack unchanged, when memory runs out.
  [[nodiscard]] bool PushFront(T* item) {
    Cell* cell = NewCell();
    if (cell == nullptr) return false;
    cell->item = item;
    cell->next = head_;
    head_ = cell;
    return true;
  }

  // Removes and returns the first item; nullptr when the stack is empty.
  T* PopFront() {
    if (head_ == nullptr) return nullptr;
    Cell* cell = head_;
    T* item = cell->item;
    head_ = cell->next;
    FreeCell(cell);
    return item;
  }

  // Makes this stack an independent copy of `other`, same items in the same order. False,
  // with this stack empty, when memory runs out.
  [[nodiscard]] bool CopyFrom(const LinkedStack& other) {
    Clear();
    Cell** tail = &head_;
    for (const Cell* c = other.head_; c != nullptr; c = c->next) {
      Cell* cell = NewCell();
      if (cell == nullptr) {
        Clear();
        return false;
      }
      cell->item = c->item;
      cell->next = nullptr;
      *tail = cell;
      tail = &cell->next;
    }
    return true;
  }

  // Releases every cell (never the items).
  void Clear() {
    while (head_ != nullptr) PopFront();
  }

  bool Empty() const { return head_ == nullptr; }
  const Cell* Head() const { return head_; }

  // The pool the cells come from (nullptr: the heap). SetPool is for empty stacks only.
  CellPool<T>* Pool() const { return pool_; }
  void SetPool(CellPool<T>* pool) {
    Clear();
    pool_ = pool;
  }

 private:
  Cell* NewCell() {
    if (pool_ != nullptr) return pool_->Allocate();
    return new (std::nothrow) Cell;
  }
  void FreeCell(Cell* cell) {
    if (pool_ != nullptr) {
      pool_->Release(cell);
    } else {
      delete cell;
    }
  }

  Cell* head_ = nullptr;
  CellPool<T>* pool_ = nullptr;
};

}  // namespace picopak
