#include "picopak/common/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace picopak {

namespace {

// One slot per file open at the same time; a program writes one file per thread.
constexpr int kSlots = 256;

// Lock-free atomics are what a signal handler may touch.
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<char*> slots[kSlots];
// Set by the handler before it reads the slots: from then on a forgotten name is never freed,
// since the handler may be using it on another thread.
std::atomic<bool> removing{false};

}  // namespace

int RecordTemporaryFile(const char* name) noexcept {
  const std::size_t size = std::strlen(name) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy == nullptr) return -1;
  std::memcpy(copy, name, size);
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (slots[i].compare_exchange_strong(expected, copy)) return i;
  }
  delete[] copy;
  return -1;
}

void ForgetTemporaryFile(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  char* name = slots[slot].exchange(nullptr);
  if (!removing.load()) delete[] name;
}

void RemoveTemporaryFilesNow() noexcept {
  removing.store(true);
  for (std::atomic<char*>& slot : slots) {
    if (const char* name = slot.load(); name != nullptr) unlink(name);
  }
}

}  // namespace picopak
