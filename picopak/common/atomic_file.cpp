#include "picopak/common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

// The file that writing to `path` changes: for a symbolic link, the file it leads to. A link
// that leads nowhere is replaced itself. A relative link stays relative to the link's own
// directory, so that no path grows longer than the names it was made of.
std::string WrittenFile(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat link;
    if (lstat(current.c_str(), &link) != 0) return path;
    if (!S_ISLNK(link.st_mode)) return current;
    const std::string content = ReadLink(current, static_cast<std::size_t>(link.st_size));
    if (content.empty()) return path;
    current = content.front() == '/' ? content : DirectoryOf(current) + content;
  }
  return path;  // a loop: opening it reports ELOOP
}

// Six letters or digits for a temporary name; O_EXCL, not the letters, keeps names apart.
std::string RandomSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x =
      counter.fetch_add(1) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(now.tv_nsec) ^
      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (static_cast<std::uint64_t>(getpid()) << 40);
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
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  const int error = errno;
  if (fd >= 0) slot = RecordTemporaryFile(name.c_str());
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

}  // namespace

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
  try {
    target_ = WrittenFile(path);
    return CreateTemporary();
  } catch (const std::bad_alloc&) {
    Abort();
    return Fail(ENOMEM);
  }
}

bool AtomicFile::CreateTemporary() {
  struct stat existing;
  const bool replacing = stat(target_.c_str(), &existing) == 0;
  if (!replacing && errno != ENOENT) return Fail(errno);
  if (replacing) {
    if (S_ISDIR(existing.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      notRegular_ = true;
      return Fail(EPERM);
    }
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  }

  // A short name of its own, so that a target name near the system's length limit still
  // works; private until it has the replaced file's owner and mode.
  const std::string directory = DirectoryOf(target_);
  const mode_t mode = replacing ? 0600 : 0666;
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = directory + ".picopak-" + RandomSuffix();
    fd = CreateRecorded(name, mode, slot_);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return Fail(errno);
  }
  temp_ = std::move(name);
  if (replacing) KeepOwnerAndMode(fd, existing);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    Abort();
    return Fail(error);
  }
  return true;
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (file_ == nullptr || failed_ || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail(errno);
}

bool AtomicFile::Commit() {
  if (file_ == nullptr) return Fail(EBADF);
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) Fail(errno);
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  if (!failed_) {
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
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  ForgetTemporaryFile(slot_);
  slot_ = -1;
}

}  // namespace picopak
