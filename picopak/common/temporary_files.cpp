#include "picopak/common/temporary_files.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace picopak {

namespace {

// One slot per file that exists at the same time: every thread's outputs of the files that
// wait for their turn to be renamed.
constexpr int kSlots = 256;

// Lock-free atomics are what a signal handler may touch.
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

std::atomic<char*> slots[kSlots];
// Set by the handler before it reads the slots: from then on a forgotten name is never freed,
// since the handler may be using it on another thread, and no new file is created.
std::atomic<bool> removing{false};
// Files being created and not yet recorded.
std::atomic<int> creating{0};

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

bool BeginTemporaryFile() noexcept {
  creating.fetch_add(1);
  if (!removing.load()) return true;
  creating.fetch_sub(1);
  return false;
}

void EndTemporaryFile() noexcept {
  creating.fetch_sub(1);
}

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
  // A creation that began before `removing` was set ends by recording its name. A thread
  // stuck in the system (a hung network file system) is not waited for past the deadline.
  const long long deadline = MonotonicNanoseconds() + 1000000000;
  while (creating.load() > 0 && MonotonicNanoseconds() < deadline) {
  }
  for (std::atomic<char*>& slot : slots) {
    if (const char* name = slot.load(); name != nullptr) unlink(name);
  }
}

}  // namespace picopak
