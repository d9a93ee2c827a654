/*
 * Keeps a per-thread pointer to the transcript that captures output. Capture sets it and restores
 * the previous one when destroyed, so captures nest. Append and AddStep record text and steps as
 * segments in arrival order. Replay writes or runs them with capture switched off, and AtTurn
 * either defers a step or runs it at once.
 */
#include "picopak/driver/transcript.h"

#include <new>

#include "picopak/driver/messages.h"

namespace picopak {

namespace {

thread_local Transcript* capturing = nullptr;

}  // namespace

Transcript::Capture::Capture(Transcript& transcript) : outer_(capturing) {
  capturing = &transcript;
}

Transcript::Capture::~Capture() {
  capturing = outer_;
}

void Transcript::Append(std::FILE* stream, const char* data, std::size_t size) noexcept {
  if (size == 0) return;
  try {
    const std::size_t offset = text_.size();
    text_.append(data, size);
    // Consecutive text for the same stream is merged into one segment, since its bytes follow on
    // directly in text_.
    if (!segments_.empty() && segments_.back().stream == stream &&
        segments_.back().offset + segments_.back().size == offset) {
      segments_.back().size += size;
      return;
    }
    Segment segment;
    segment.stream = stream;
    segment.offset = offset;
    segment.size = size;
    segments_.push_back(segment);
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
}

void Transcript::AddStep(Step step, void* context) noexcept {
  try {
    Segment segment;
    segment.step = step;
    segment.context = context;
    segments_.push_back(segment);
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
}

void Transcript::Replay() {
  Transcript* const outer = capturing;
  // Capture is off during replay, so lines and steps run now reach their streams rather than being
  // appended to the segments being walked. The outer pointer is restored at the end.
  capturing = nullptr;
  for (const Segment& segment : segments_) {
    if (segment.stream == nullptr) {
      segment.step(segment.context);
      continue;
    }
    // Lines of both streams keep their order when the two go to one terminal or log.
    if (segment.stream != stdout) std::fflush(stdout);
    std::fwrite(text_.data() + segment.offset, 1, segment.size, segment.stream);
  }
  if (lost_) ReportOutOfMemory();
  Clear();
  capturing = outer;
}

void Transcript::Clear() {
  text_.clear();
  segments_.clear();
  lost_ = false;
}

Transcript* CapturingTranscript() {
  return capturing;
}

void AtTurn(Transcript::Step step, void* context) {
  if (Transcript* transcript = capturing) {
    transcript->AddStep(step, context);
  } else {
    step(context);
  }
}

}  // namespace picopak
