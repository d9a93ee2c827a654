// The files of one run worked on by the workers of a BatchShape (in_order_batch.h), each file's
// lines and output renames kept in its transcript (transcript.h) and replayed at its turn, so
// that the run prints and writes what it would taking the files one after the other.
#pragma once

#include <new>
#include <optional>
#include <vector>

#include "picopak/driver/file_list.h"
#include "picopak/driver/in_order_batch.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/transcript.h"

namespace picopak {

// What every run keeps of one file: its name, its transcript and how it ended. A run's own
// record adds its outputs and summary, and a Begin that also clears them.
struct FileRecord {
  const char* name = nullptr;
  Transcript transcript;
  bool failed = false;   // the file failed (the run goes on)
  bool endsRun = false;  // the files after this one are not taken

  void BeginFile(const char* fileName) {
    name = fileName;
    transcript.Clear();
    failed = false;
    endsRun = false;
  }
};

// The names of the list in the order the run takes them (the list is emptied).
inline std::vector<const char*> TakeNames(FileList& files) {
  std::vector<const char*> names;
  while (const char* name = files.PopFront()) names.push_back(name);
  return names;
}

// Calls work(worker, record) for every name, on the workers of `shape`, with a Worker of its
// own for each worker (kept from one file to the next) and a Record (derived from FileRecord,
// with a Begin(name)) for each file. Memory running out in `work` fails the file and ends the
// run. True when every file succeeded and the run took every name.
template <class Record, class Worker, class Work>
bool RunFiles(const std::vector<const char*>& names, const BatchShape& shape, Work work) {
  const int count = static_cast<int>(names.size());
  const bool capture = shape.workers > 1;
  std::vector<Worker> workers(static_cast<std::size_t>(shape.workers));
  std::vector<Record> records(static_cast<std::size_t>(shape.window));
  bool allDone = true;
  const auto prepare = [&](int worker, int index) {
    Record& file = records[static_cast<std::size_t>(index % shape.window)];
    file.Begin(names[static_cast<std::size_t>(index)]);
    std::optional<Transcript::Capture> capturing;
    if (capture) capturing.emplace(file.transcript);
    try {
      work(workers[static_cast<std::size_t>(worker)], file);
    } catch (const std::bad_alloc&) {
      ReportOutOfMemory(file.name);
      file.failed = true;
      file.endsRun = true;
    }
  };
  const auto finish = [&](int index) {
    Record& file = records[static_cast<std::size_t>(index % shape.window)];
    const bool lost = file.transcript.lost();
    file.transcript.Replay();
    if (file.failed || lost) allDone = false;
    return !file.endsRun && !lost;
  };
  const bool completed = RunInOrder(count, shape, prepare, finish);
  return allDone && completed;
}

}  // namespace picopak
