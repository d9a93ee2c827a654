// LinkedStack: a generic singly linked stack of references (push and pop at the front).
//
// It never owns what its entries refer to: clearing or destroying a stack releases its cells
// only. Serves as the tool's FileList (names of the command line) and as the search's EdgeList.
//
// Cells come from the heap one by one, or, for stacks given a CellPool, from that pool's blocks:
// users that push and pop cells by the hundred thousand (the best-path search) share one pool.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "picopak/common/block_arena.h"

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

  // A cell with undefined contents, or nullptr when memory runs out (AllocationFailed() is then
  // true for good).
  Cell* Allocate() {
    Cell* cell = free_;
    if (cell != nullptr) {
      free_ = cell->next;
    } else {
      void* place = blocks_.Carve(sizeof(Cell), alignof(Cell));
      if (place == nullptr) return nullptr;
      cell = new (place) Cell;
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
    blocks_.Reset();
  }

  bool AllocationFailed() const { return blocks_.AllocationFailed(); }

 private:
  static_assert(std::is_trivially_destructible_v<Cell>, "cells are never destroyed");
  static constexpr std::size_t kFirstBlock = 256 * sizeof(Cell);
  static constexpr std::size_t kLargestBlock = 65536 * sizeof(Cell);

  BlockArena blocks_{kFirstBlock, kLargestBlock};
  Cell* free_ = nullptr;
  std::size_t outstanding_ = 0;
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
