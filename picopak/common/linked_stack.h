// LinkedStack: a generic singly linked stack of references (push and pop at the front).
//
// It never owns what its entries refer to: clearing or destroying a stack releases its cells
// only. Serves as the tool's FileList (names of the command line) and as the search's EdgeList.
#pragma once

#include <new>

namespace picopak {

template <class T>
class LinkedStack {
 public:
  struct Cell {
    T* item;
    Cell* next;
  };

  LinkedStack() = default;
  LinkedStack(const LinkedStack&) = delete;
  LinkedStack& operator=(const LinkedStack&) = delete;
  LinkedStack(LinkedStack&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
  LinkedStack& operator=(LinkedStack&& other) noexcept {
    if (this != &other) {
      Clear();
      head_ = other.head_;
      other.head_ = nullptr;
    }
    return *this;
  }
  ~LinkedStack() { Clear(); }

  // Puts `item` before all others. False, with the stack unchanged, when memory runs out.
  [[nodiscard]] bool PushFront(T* item) {
    Cell* cell = new (std::nothrow) Cell{item, head_};
    if (cell == nullptr) return false;
    head_ = cell;
    return true;
  }

  // Removes and returns the first item; nullptr when the stack is empty.
  T* PopFront() {
    if (head_ == nullptr) return nullptr;
    Cell* cell = head_;
    T* item = cell->item;
    head_ = cell->next;
    delete cell;
    return item;
  }

  // Makes this stack an independent copy of `other`, same items in the same order. False,
  // with this stack empty, when memory runs out.
  [[nodiscard]] bool CopyFrom(const LinkedStack& other) {
    Clear();
    Cell** tail = &head_;
    for (const Cell* c = other.head_; c != nullptr; c = c->next) {
      Cell* cell = new (std::nothrow) Cell{c->item, nullptr};
      if (cell == nullptr) {
        Clear();
        return false;
      }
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

 private:
  Cell* head_ = nullptr;
};

}  // namespace picopak
