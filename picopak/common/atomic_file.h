// AtomicFile: writes a file through a temporary file in the target's directory and renames it
// over the target only when everything was written. On failure the temporary file is removed
// and an existing target stays untouched.
//
// What may be replaced: a regular file that the process could open for writing. It keeps its
// permission bits, and its owner and group where the process may set them. A symbolic link has
// the file it leads to replaced (a link that leads nowhere is replaced itself). A directory, a
// device, a FIFO, a socket (or a link to one) and a file the process may not write are refused
// and never touched.
//
// The temporary file is created exclusively (never through an existing name) with the
// permissions the process's umask gives; the umask is never changed. While it exists its name
// is recorded for RemoveTemporaryFilesNow (temporary_files.h). No operation throws.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "picopak/common/status.h"

namespace picopak {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();

  // Creates the temporary file beside `path`. False when the target may not be replaced (see
  // above) or the temporary file cannot be created (no such directory, no permission, ...).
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
  // A target that is not a regular file gives EPERM.
  int Error() const { return error_; }
  // The first failure as a status of `code` whose detail is its reason: the system's error
  // text, or "not a regular file"; kOutOfMemory when memory ran out.
  Status Failure(StatusCode code) const;

 private:
  bool Fail(int error);
  bool CreateTemporary();

  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
  int slot_ = -1;  // where the temporary file's name is recorded
  bool failed_ = false;
  bool notRegular_ = false;
  int error_ = 0;
};

}  // namespace picopak
