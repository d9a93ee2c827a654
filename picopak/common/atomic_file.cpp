#include "picopak/common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "picopak/common/temporary_files.h"

namespace picopak {

namespace {

// Links followed before a chain counts as a loop (the system's own limit).
constexpr int kMaxLinkHops = 40;

// The directory part of `path` with its final "/", or "" for a bare name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The contents of the symbolic link `path`; "" when it cannot be read.
std::string ReadLink(const std::string& path, std::size_t sizeHint) {
  std::vector<char> buffer(sizeHint + 64);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The file that writing to `path` changes, with its description. For a symbolic link that is
// the file it leads to; a link that leads nowhere is replaced itself. A relative link stays
// relative to the link's own directory, so that no path grows longer than the names it was made
// of. A target that is no link takes one lstat. 0, or the system's error number.
int DescribeTarget(const std::string& path, std::string& written, bool& exists, struct stat& info) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (lstat(current.c_str(), &info) != 0) {
      if (hop == 0) {
        if (errno != ENOENT) return errno;
        written = path;
        exists = false;
        return 0;
      }
      break;  // a link whose target cannot be described: as the system sees the link
    }
    if (!S_ISLNK(info.st_mode)) {
      written = std::move(current);
      exists = true;
      return 0;
    }
    const std::string content = ReadLink(current, static_cast<std::size_t>(info.st_size));
    if (content.empty()) break;
    current = content.front() == '/' ? content : DirectoryOf(current) + content;
  }
  // A dangling link is replaced itself; a loop or an unreadable link reports what the system
  // says of the path.
  written = path;
  exists = stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return errno;
  return 0;
}

// Six letters or digits for a temporary name; O_EXCL, not the letters, keeps names apart.
std::string RandomSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t process = static_cast<std::uint64_t>(getpid());
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = counter.fetch_add(1) * 0x9E3779B97F4A7C15u ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (process << 40);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    c = kLetters[x % 62];
    x /= 62;
  }
  return suffix;
}

// Creates `name` exclusively and records it, with the signals that end a program blocked in
// between, so that a handler never misses a file that exists. -1 with errno on failure.
int CreateRecorded(const std::string& name, mode_t mode, int& slot) {
  sigset_t ending, previous;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  int fd = -1;
  int error = EINTR;  // the program is ending: no new file
  if (BeginTemporaryFile()) {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error = errno;
    if (fd >= 0) slot = RecordTemporaryFile(name.c_str());
    EndTemporaryFile();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

// A replaced file keeps its owner, group and permission bits. Where the process may not give
// the file away, it keeps at least the group when the process belongs to it.
void KeepOwnerAndMode(int fd, const struct stat& existing) {
  if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
      // Neither is allowed: the file belongs to this process's user and group.
    }
  }
  if (fchmod(fd, existing.st_mode & 0777) != 0) {
    // The file was created under the umask, which is the safe fallback.
  }
}

// The HeldRenames of each thread, innermost first.
thread_local HeldRenames* heldRenames = nullptr;

}  // namespace

struct AtomicFile::Target {
  std::string path;  // the file that is replaced: the target, or what its links lead to
  bool exists = false;
  struct stat info {};
};

PendingRename::PendingRename(PendingRename&& other) noexcept
    : temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      slot_(other.slot_),
      error_(other.error_),
      bytes_(other.bytes_) {
  other.temp_.clear();
  other.slot_ = -1;
}

PendingRename& PendingRename::operator=(PendingRename&& other) noexcept {
  if (this != &other) {
    Discard();
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
    slot_ = other.slot_;
    error_ = other.error_;
    bytes_ = other.bytes_;
    other.temp_.clear();
    other.slot_ = -1;
  }
  return *this;
}

PendingRename::~PendingRename() {
  Discard();
}

bool PendingRename::Finish() {
  if (temp_.empty()) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  temp_.clear();
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  return true;
}

void PendingRename::Discard() {
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  ForgetTemporaryFile(slot_);
  slot_ = -1;
}

Status PendingRename::Failure(StatusCode code) const {
  return Status::FromErrno(code, error_ != 0 ? error_ : EIO);
}

HeldRenames::HeldRenames() : outer_(heldRenames) {
  heldRenames = this;
}

HeldRenames::~HeldRenames() {
  heldRenames = outer_;
}

PendingRename HeldRenames::TakeLast() {
  return std::move(last_);
}

AtomicFile::~AtomicFile() {
  Abort();
}

bool AtomicFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  failed_ = true;
  return false;
}

Status AtomicFile::Failure(StatusCode code) const {
  if (error_ == ENOMEM) return Status(StatusCode::kOutOfMemory);
  if (notRegular_) return Status(code, "not a regular file");
  return Status::FromErrno(code, error_ != 0 ? error_ : EIO);
}

bool AtomicFile::Open(const std::string& path) {
  Abort();
  error_ = 0;
  failed_ = false;
  notRegular_ = false;
  written_ = 0;
  used_ = 0;
  try {
    Target target;
    if (const int error = DescribeTarget(path, target.path, target.exists, target.info);
        error != 0) {
      return Fail(error);
    }
    return CreateTemporary(target);
  } catch (const std::bad_alloc&) {
    Abort();
    return Fail(ENOMEM);
  }
}

bool AtomicFile::CreateTemporary(const Target& target) {
  const struct stat& existing = target.info;
  if (target.exists) {
    if (S_ISDIR(existing.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      notRegular_ = true;
      return Fail(EPERM);
    }
    if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  }

  // A short name of its own, so that a target name near the system's length limit still
  // works; private until it has the replaced file's owner and mode.
  const std::string directory = DirectoryOf(target.path);
  const mode_t mode = target.exists ? 0600 : 0666;
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = directory + ".picopak-" + RandomSuffix();
    fd = CreateRecorded(name, mode, slot_);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return Fail(errno);
  }
  fd_ = fd;
  temp_ = std::move(name);
  target_ = target.path;
  if (target.exists) KeepOwnerAndMode(fd, existing);
  return true;
}

void AtomicFile::WriteThrough(const void* data, std::size_t size) {
  const Piece piece = {data, data != nullptr ? size : 0};
  WritePiecesThrough(&piece, 1);
}

void AtomicFile::WritePiecesThrough(const Piece* pieces, std::size_t count) {
  iovec all[kMostPieces + 1];
  all[0] = {buffer_, used_};
  for (std::size_t i = 0; i < count; ++i) {
    all[i + 1] = {const_cast<void*>(pieces[i].data), pieces[i].size};
  }
  iovec* next = all;
  std::size_t left = count + 1;
  while (left > 0) {
    if (next->iov_len == 0) {
      ++next;
      --left;
      continue;
    }
    const ssize_t n = writev(fd_, next, static_cast<int>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      break;
    }
    // A short write (a file-size limit, a full disk) goes on from where it stopped; the next
    // call reports the reason.
    std::size_t done = static_cast<std::size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  used_ = 0;
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_ || size == 0) return;
  written_ += size;
  if (size <= kBufferSize - used_) {
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return;
  }
  WriteThrough(data, size);
}

void AtomicFile::WritePieces(const Piece* pieces, std::size_t count) {
  while (count > 0 && fd_ >= 0 && !failed_) {
    const std::size_t group = count < kMostPieces ? count : kMostPieces;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < group; ++i) bytes += pieces[i].size;
    if (bytes <= kBufferSize - used_) {
      for (std::size_t i = 0; i < group; ++i) Write(pieces[i].data, pieces[i].size);
    } else {
      written_ += bytes;
      WritePiecesThrough(pieces, group);
    }
    pieces += group;
    count -= group;
  }
}

bool AtomicFile::Commit() {
  if (fd_ < 0) return Fail(EBADF);
  if (!failed_ && used_ > 0) WriteThrough(nullptr, 0);
  // Some file systems report a failed write only when the file is closed.
  if (close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  if (!failed_) {
    if (HeldRenames* held = heldRenames) {
      PendingRename pending;
      pending.temp_ = std::move(temp_);
      pending.target_ = std::move(target_);
      pending.slot_ = slot_;
      pending.bytes_ = written_;
      temp_.clear();
      slot_ = -1;
      held->last_ = std::move(pending);
      return true;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) == 0) {
      temp_.clear();
      ForgetTemporaryFile(slot_);
      slot_ = -1;
      return true;
    }
    Fail(errno);
  }
  Abort();
  return false;
}

void AtomicFile::Abort() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  used_ = 0;
}

}  // namespace picopak
