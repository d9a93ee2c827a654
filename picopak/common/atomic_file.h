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
//
// Writes go to the system in as few calls as the pieces allow: small pieces are gathered in a
// buffer of the object's own, and a large piece goes out together with what was gathered
// before it in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picopak/common/status.h"

namespace picopak {

// A temporary file written completely and closed, whose rename over its target is still to
// come. Removes the temporary file when destroyed before Finish.
class PendingRename {
 public:
  PendingRename() = default;
  PendingRename(PendingRename&& other) noexcept;
  PendingRename& operator=(PendingRename&& other) noexcept;
  PendingRename(const PendingRename&) = delete;
  PendingRename& operator=(const PendingRename&) = delete;
  ~PendingRename();

  // Whether there is a file waiting.
  bool empty() const { return temp_.empty(); }
  // The bytes the file holds.
  std::uint64_t bytes() const { return bytes_; }
  // Renames the file over its target. False when that fails (the temporary file is then
  // removed) or there is no file; Failure says why.
  [[nodiscard]] bool Finish();
  // Removes the temporary file without touching the target.
  void Discard();
  // The failure of Finish as a status of `code` with the system's error text.
  Status Failure(StatusCode code) const;

 private:
  friend class AtomicFile;
  std::string temp_;
  std::string target_;
  int slot_ = -1;
  int error_ = 0;
  std::uint64_t bytes_ = 0;
};

// While an object of this class lives, AtomicFile::Commit on its thread does everything but the
// rename: the file is written and closed, Commit returns true, and the rename is held here for
// the caller to take (TakeLast) and finish later. This lets a program write the files of
// several pictures at once and still rename them in a fixed order. Objects nest; one that is
// destroyed discards the rename it still holds.
class HeldRenames {
 public:
  HeldRenames();
  HeldRenames(const HeldRenames&) = delete;
  HeldRenames& operator=(const HeldRenames&) = delete;
  ~HeldRenames();

  // The rename of the file committed last on this thread since the previous TakeLast; empty
  // when there was none.
  PendingRename TakeLast();

 private:
  friend class AtomicFile;
  PendingRename last_;
  HeldRenames* outer_ = nullptr;
};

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
  // One piece of WritePieces: `size` bytes at `data`.
  struct Piece {
    const void* data;
    std::size_t size;
  };
  // Appends the pieces in order, as Write of each would, in as few system calls as the system
  // takes pieces in one (a picture's rows, for example, without copying them).
  void WritePieces(const Piece* pieces, std::size_t count);
  // Writes what is gathered, closes and renames the temporary file over the target (or leaves
  // the rename to a HeldRenames of this thread). False when any write, the close or the rename
  // failed; the temporary file is then removed.
  [[nodiscard]] bool Commit();
  // Removes the temporary file without touching the target.
  void Abort();
  // Whether every write so far succeeded.
  bool Good() const { return fd_ >= 0 && !failed_; }
  // The system's error number (errno) of the first failure of Open, Write or Commit; 0 if none.
  // A target that is not a regular file gives EPERM.
  int Error() const { return error_; }
  // The first failure as a status of `code` whose detail is its reason: the system's error
  // text, or "not a regular file"; kOutOfMemory when memory ran out.
  Status Failure(StatusCode code) const;

 private:
  static constexpr std::size_t kBufferSize = 8192;
  struct Target;  // the file to replace, as the system describes it

  bool Fail(int error);
  bool CreateTemporary(const Target& target);
  // Writes the gathered bytes followed by `size` bytes at `data` (none for a null `data`).
  void WriteThrough(const void* data, std::size_t size);
  // Writes the gathered bytes followed by the `count` pieces (at most kMostPieces).
  void WritePiecesThrough(const Piece* pieces, std::size_t count);
  static constexpr std::size_t kMostPieces = 1023;  // with the gathered bytes, IOV_MAX

  int fd_ = -1;
  std::string target_;
  std::string temp_;
  int slot_ = -1;  // where the temporary file's name is recorded
  bool failed_ = false;
  bool notRegular_ = false;
  int error_ = 0;
  std::uint64_t written_ = 0;
  std::size_t used_ = 0;  // bytes gathered in buffer_
  unsigned char buffer_[kBufferSize];
};

}  // namespace picopak
