// Transcript: what the work on one file prints, and the steps that must happen in the run's
// order (renaming its outputs into place, telling what was written), kept while the file is
// worked on beside others and replayed when its turn comes. A run whose files are replayed in
// order prints and writes exactly what a run of one file after the other does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace picopak {

class Transcript {
 public:
  using Step = void (*)(void* context);

  // While a Capture lives, the lines composed on its thread (MessageLine) go into the
  // transcript instead of their streams, and the steps given to AtTurn wait in it.
  class Capture {
   public:
    explicit Capture(Transcript& transcript);
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture();

   private:
    Transcript* outer_;
  };

  // Keeps `size` bytes for `stream`. When memory runs out the bytes are lost, and Replay says
  // that memory ran out.
  void Append(std::FILE* stream, const char* data, std::size_t size) noexcept;
  // Keeps a step to run at replay, after what was appended so far. When memory runs out the
  // step is lost, and Replay says that memory ran out.
  void AddStep(Step step, void* context) noexcept;
  // Writes what was kept to its streams and runs the steps, in the order they came, then
  // "ERROR: out of memory" when something was lost. Leaves the transcript empty, its memory
  // kept for the next file. Nothing is captured on this thread while it runs.
  void Replay();
  // Whether something was lost for lack of memory.
  bool lost() const { return lost_; }
  // Empties the transcript without writing or running anything.
  void Clear();

 private:
  struct Segment {
    std::FILE* stream = nullptr;  // text for this stream, or a step when null
    std::size_t offset = 0;
    std::size_t size = 0;
    Step step = nullptr;
    void* context = nullptr;
  };

  std::string text_;
  std::vector<Segment> segments_;
  bool lost_ = false;
};

// The transcript that this thread's lines go into, or null when they go to their streams.
Transcript* CapturingTranscript();

// Runs `step` now when this thread captures nothing, else at the replay of its transcript.
void AtTurn(Transcript::Step step, void* context);

}  // namespace picopak
