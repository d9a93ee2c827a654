#include "picopak/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace picopak {

namespace {

// Permission bits a newly created file gets under the process's umask.
mode_t DefaultFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file that writing to `path` changes: for a symbolic link, the file it leads to (a link
// that leads nowhere is replaced itself).
std::string WrittenFile(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

// The directory part of `path` with its final "/", or "" for a bare name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

AtomicFile::~AtomicFile() {
  Abort();
}

// Remembers the first failure's error number.
static void Remember(int& error, int now) {
  if (error == 0) error = now != 0 ? now : EIO;
}

bool AtomicFile::Open(const std::string& path) {
  Abort();
  error_ = 0;
  target_ = WrittenFile(path);
  // A replaced file keeps its permissions; a directory is never replaced.
  mode_t mode = DefaultFileMode();
  struct stat existing;
  if (stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      Remember(error_, EISDIR);
      return false;
    }
    mode = existing.st_mode & 0777;
  }
  // A short name of its own, so that a target name near the system's length limit still works.
  std::string pattern = DirectoryOf(target_) + ".picopak-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Remember(error_, errno);
    return false;
  }
  fchmod(fd, mode);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    Remember(error_, errno);
    close(fd);
    unlink(name.data());
    return false;
  }
  temp_ = name.data();
  failed_ = false;
  return true;
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (file_ == nullptr || failed_ || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    Remember(error_, errno);
  }
}

bool AtomicFile::Commit() {
  if (file_ == nullptr) {
    Remember(error_, EBADF);
    return false;
  }
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    failed_ = true;
    Remember(error_, errno);
  }
  if (std::fclose(file_) != 0) {
    failed_ = true;
    Remember(error_, errno);
  }
  file_ = nullptr;
  if (!failed_) {
    if (std::rename(temp_.c_str(), target_.c_str()) == 0) {
      temp_.clear();
      return true;
    }
    Remember(error_, errno);
  }
  unlink(temp_.c_str());
  temp_.clear();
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
}

}  // namespace picopak
