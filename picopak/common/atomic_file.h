// AtomicFile: writes a file through a temporary file in the target's directory and renames it
// over the target only when everything was written. On failure the temporary file is removed
// and an existing target stays untouched. A replaced file keeps its permission bits; a target
// that is a symbolic link has the file it leads to replaced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace picopak {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();

  // Creates the temporary file beside `path`. False when it cannot be created (the target's
  // directory does not exist or is not writable, ...) or when `path` is a directory.
  [[nodiscard]] bool Open(const std::string& path);
  // Appends bytes. Failures are remembered and reported by Commit.
  void Write(const void* data, std::size_t size);
  // Flushes, closes and renames the temporary file over the target. False when any write,
  // the flush or the rename failed; the temporary file is then removed.
  [[nodiscard]] bool Commit();
  // Removes the temporary file without touching the target.
  void Abort();
  // Whether every write so far succeeded.
  bool Good() const { return file_ != nullptr && !failed_; }
  // The system's error number (errno) of the first failure of Open, Write or Commit; 0 if none.
  int Error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace picopak
