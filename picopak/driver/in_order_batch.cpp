#include "picopak/driver/in_order_batch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace picopak {

namespace {

// More workers than this gain nothing on the machines the tool meets, and each file waiting for
// its turn keeps temporary files recorded for removal on a signal (a limited number).
constexpr int kMostWorkers = 64;
constexpr int kMostCodecThreads = 64;
constexpr int kMostWindow = 120;

// What the threads of one batch share; every field is guarded by `lock`.
struct BatchState {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> prepared;  // per window slot: prepared and not yet finished
  int next = 0;                // the next file to prepare
  int finished = 0;            // files finished, all of them before `next`
  bool finishing = false;      // a thread is finishing files
  bool stopped = false;
};

void Work(int worker, int count, int window, BatchState& state,
          const std::function<void(int, int)>& prepare, const std::function<bool(int)>& finish) {
  std::unique_lock<std::mutex> lock(state.lock);
  for (;;) {
    state.changed.wait(lock, [&] {
      return state.stopped || state.next >= count || state.next < state.finished + window;
    });
    if (state.stopped || state.next >= count) break;
    const int index = state.next++;
    lock.unlock();
    prepare(worker, index);
    lock.lock();
    state.prepared[static_cast<std::size_t>(index % window)] = 1;
    // One thread at a time finishes files, as many as are ready in order; a file prepared
    // meanwhile is seen by it before it stops.
    if (state.finishing) continue;
    state.finishing = true;
    while (!state.stopped && state.finished < count &&
           state.prepared[static_cast<std::size_t>(state.finished % window)] != 0) {
      const int oldest = state.finished;
      state.prepared[static_cast<std::size_t>(oldest % window)] = 0;
      lock.unlock();
      const bool goOn = finish(oldest);
      lock.lock();
      ++state.finished;
      if (!goOn) state.stopped = true;
      state.changed.notify_all();
    }
    state.finishing = false;
  }
  state.changed.notify_all();
}

}  // namespace

BatchShape ShapeOfBatch(int files, int jobs, int window) {
  BatchShape shape;
  jobs = std::max(jobs, 1);
  shape.workers = std::clamp(std::min(jobs, files), 1, kMostWorkers);
  shape.codecThreads = std::clamp(jobs / shape.workers, 1, kMostCodecThreads);
  shape.window = std::clamp(window * shape.workers, std::max(shape.workers, 1), kMostWindow);
  return shape;
}

bool RunInOrder(int count, const BatchShape& shape, const std::function<void(int, int)>& prepare,
                const std::function<bool(int)>& finish) {
  const int workers = std::clamp(std::min(shape.workers, count), 1, kMostWorkers);
  if (workers == 1) {
    for (int index = 0; index < count; ++index) {
      prepare(0, index);
      if (!finish(index)) return false;
    }
    return true;
  }
  const int window = std::max(shape.window, workers);
  BatchState state;
  state.prepared.assign(static_cast<std::size_t>(window), 0);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers - 1));
  for (int worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(Work, worker, count, window, std::ref(state), std::cref(prepare),
                           std::cref(finish));
    } catch (const std::system_error&) {
      break;  // the threads started so far share the files
    }
  }
  Work(0, count, window, state, prepare, finish);
  for (std::thread& thread : threads) thread.join();
  return !state.stopped;
}

}  // namespace picopak
