// Files worked on by several threads: each prepared once, finished in order one at a time, never
// more begun than the window allows, and nothing finished after a finish that stops the batch.
// The transcript of a file keeps its lines and steps for its turn.
#include "picopak/driver/in_order_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "picopak/driver/messages.h"
#include "picopak/driver/transcript.h"

namespace picopak {
namespace {

// Per-file counters touched from any worker in the prepare callback, hence atomic.
struct Record {
  std::atomic<int> prepared{0};
  std::atomic<bool> finished{false};
};

TEST(InOrderBatch, EveryFileIsPreparedOnceAndFinishedInOrder) {
  for (const int workers : {1, 2, 3, 8}) {
    for (const int window : {1, 2, 5}) {
      constexpr int kCount = 200;
      BatchShape shape;
      shape.workers = workers;
      // The window is a multiple of the worker count: with 3 workers and multiplier 2, fewer than
      // 6 files may be prepared ahead of the finished count.
      shape.window = window * workers;
      std::vector<Record> records(kCount);
      std::vector<int> order;
      std::atomic<int> finishedCount{0};
      std::atomic<int> widest{0};
      std::atomic<bool> concurrentFinish{false};
      std::atomic<int> finishing{0};
      const bool completed = RunInOrder(
          kCount, shape,
          [&](int worker, int index) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, workers);
            ++records[index].prepared;
            // ahead is how far this file runs past the files already finished. The loop raises
            // widest to the largest gap, retrying the compare-exchange while another thread has
            // stored a smaller value.
            const int ahead = index - finishedCount.load();
            int seen = widest.load();
            while (ahead > seen && !widest.compare_exchange_weak(seen, ahead)) {
            }
          },
          [&](int index) {
            // fetch_add returns how many finishes were already in progress; any nonzero value
            // means two finish callbacks overlapped.
            if (finishing.fetch_add(1) != 0) concurrentFinish = true;
            EXPECT_EQ(records[index].prepared.load(), 1) << index;
            // order is a plain vector pushed without a lock, which holds up only because finishes
            // must not overlap, as checked above.
            order.push_back(index);
            records[index].finished = true;
            ++finishedCount;
            finishing.fetch_sub(1);
            return true;
          });
      EXPECT_TRUE(completed);
      ASSERT_EQ(order.size(), static_cast<std::size_t>(kCount));
      for (int i = 0; i < kCount; ++i) EXPECT_EQ(order[i], i);
      EXPECT_FALSE(concurrentFinish) << workers << " workers";
      // With 2 workers and multiplier 5 the window is 10, so every gap seen must stay below 10.
      EXPECT_LT(widest.load(), std::max(shape.window, workers)) << workers << " workers";
    }
  }
}

TEST(InOrderBatch, FinishThatStopsEndsTheBatch) {
  for (const int workers : {1, 4}) {
    BatchShape shape;
    shape.workers = workers;
    shape.window = 2 * workers;
    std::vector<int> finished;
    std::atomic<int> preparedPastStop{0};
    std::atomic<bool> stopped{false};
    const bool completed = RunInOrder(
        100, shape,
        [&](int, int index) {
          // Files begun after the stop was known may be those already under way only.
          if (stopped && index > 10 + shape.window) ++preparedPastStop;
        },
        [&](int index) {
          finished.push_back(index);
          if (index == 10) stopped = true;
          // Returning false for index 10 stops the batch: RunInOrder reports false and finishes
          // nothing after it, so exactly indices 0 through 10, eleven files, are finished.
          return index != 10;
        });
    EXPECT_FALSE(completed);
    ASSERT_EQ(finished.size(), 11u) << workers;
    EXPECT_EQ(finished.back(), 10);
    EXPECT_EQ(preparedPastStop.load(), 0);
  }
}

TEST(InOrderBatch, ShapeGivesLeftOverJobsToTheCodec) {
  // One file gets all 8 jobs as codec threads; two files split them into 2 workers of 4; 500 files
  // with 4 jobs give 4 workers of 1 thread each and a window of 16.
  const BatchShape one = ShapeOfBatch(1, 8, 4);
  EXPECT_EQ(one.workers, 1);
  EXPECT_EQ(one.codecThreads, 8);
  const BatchShape two = ShapeOfBatch(2, 8, 4);
  EXPECT_EQ(two.workers, 2);
  EXPECT_EQ(two.codecThreads, 4);
  const BatchShape many = ShapeOfBatch(500, 4, 4);
  EXPECT_EQ(many.workers, 4);
  EXPECT_EQ(many.codecThreads, 1);
  EXPECT_EQ(many.window, 16);
  // Even huge counts keep the workers at 64 or fewer and the window no smaller than the workers.
  const BatchShape huge = ShapeOfBatch(100000, 100000, 4);
  EXPECT_LE(huge.workers, 64);
  EXPECT_GE(huge.window, huge.workers);
}

std::string ContentsOf(std::FILE* file) {
  // Flushing before the rewind makes buffered writes visible to fread, so each call returns
  // everything written to the stream so far.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

void AppendStep(void* context) {
  // Run through AtTurn with the stream as its context; writes one complete line, "step ran".
  MessageLine("step ", static_cast<std::FILE*>(context)).Text("ran").End();
}

TEST(Transcript, KeepsLinesAndStepsForTheTurnOfItsFile) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Transcript transcript;
  {
    // While the capture lives, MessageLine and AtTurn record into transcript instead of writing,
    // which is why the stream stays empty until Replay.
    const Transcript::Capture capture(transcript);
    MessageLine("first", stream).End();
    AtTurn(AppendStep, stream);
    MessageLine("second", stream).End();
    EXPECT_EQ(CapturingTranscript(), &transcript);
  }
  EXPECT_EQ(CapturingTranscript(), nullptr);
  EXPECT_EQ(ContentsOf(stream), "");
  transcript.Replay();
  EXPECT_EQ(ContentsOf(stream), "first\nstep ran\nsecond\n");
  // Replayed once: the transcript is empty afterwards.
  transcript.Replay();
  EXPECT_EQ(ContentsOf(stream), "first\nstep ran\nsecond\n");
  // Without a capture, lines and steps are immediate.
  AtTurn(AppendStep, stream);
  EXPECT_EQ(ContentsOf(stream), "first\nstep ran\nsecond\nstep ran\n");
  std::fclose(stream);
}

}  // namespace
}  // namespace picopak
