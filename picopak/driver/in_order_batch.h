// Files worked on by several threads at once, while everything that must happen in the run's
// order (printing, renaming outputs into place, gathering a common palette's samples) happens
// in it, one file after the other.
#pragma once

#include <functional>

namespace picopak {

// How the files of a run are shared out.
struct BatchShape {
  int workers = 1;       // threads working on files at once
  int window = 1;        // files begun but not yet finished, at most
  int codecThreads = 1;  // threads each worker's encoder or decoder may use for one picture
};

// The shape for `files` files and `jobs` jobs: a worker per job up to the number of files and a
// limit, and the jobs left over (one big picture alone) given to the codec of each worker.
// `window` files per worker may be begun before the oldest is finished (at least 1).
BatchShape ShapeOfBatch(int files, int jobs, int window);

// Calls prepare(worker, i) for every i of 0..count-1, on `shape.workers` threads (`worker`,
// 0..workers-1, names the thread, for state of its own), never more than `shape.window` files
// past the oldest one not yet finished; and finish(i) for i = 0, 1, ... in that order, one at
// a time, each after its prepare. When finish returns false, no further prepare begins and no
// further finish is called, and the result is false. With one worker everything runs on the
// calling thread; so does the work of threads the system will not start. Neither function may
// throw.
bool RunInOrder(int count, const BatchShape& shape,
                const std::function<void(int worker, int index)>& prepare,
                const std::function<bool(int index)>& finish);

}  // namespace picopak
