#include "picopak/common/alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace picopak {
namespace {

// The batch's workers allocate at once: the N-th call fails for exactly one of them, never for
// none or two, wherever N falls among the threads' calls. The very last call as N fails only
// when no call's count was lost.
TEST(AllocArray, InjectedFailureHitsExactlyOneCallAmongThreads) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 20000;
  constexpr std::uint64_t kCalls = std::uint64_t{kThreads} * kCallsEach;
  for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{5000}, kCalls - 1, kCalls}) {
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    FailAllocationAt(n);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < kCallsEach; ++i) {
          if (!AllocArray<std::uint8_t>(1)) failures.fetch_add(1);
        }
      });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    FailAllocationAt(0);
    EXPECT_EQ(failures.load(), 1) << "failing call " << n;
  }
}

}  // namespace
}  // namespace picopak
