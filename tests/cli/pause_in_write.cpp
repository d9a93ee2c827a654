// Preloaded into picopak by the interrupt tests: the first large write (4 KiB or more) into one
// of its temporary files (".picopak-*") writes half of its bytes, creates the file named by
// PICOPAK_TEST_PAUSED_MARKER and then waits, so that a test can signal the program at a known
// point in the middle of an output. Both ways of writing are watched: write and writev.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);

std::atomic<bool> paused{false};

bool WritesATemporaryFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, "/.picopak-") != nullptr;
}

WriteFunction RealWrite() {
  static auto next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  return next;
}

// Whether this write of `size` bytes to `fd` is the one to pause in.
bool PausesHere(int fd, std::size_t size) {
  if (paused || std::getenv("PICOPAK_TEST_PAUSED_MARKER") == nullptr || size < 4096 ||
      !WritesATemporaryFile(fd)) {
    return false;
  }
  return !paused.exchange(true);
}

[[noreturn]] void MarkAndWait() {
  const int marker =
      open(std::getenv("PICOPAK_TEST_PAUSED_MARKER"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (marker >= 0) close(marker);
  for (;;) pause();  // until a signal ends the program
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  if (!PausesHere(fd, size)) return RealWrite()(fd, data, size);
  RealWrite()(fd, data, size / 2);
  MarkAndWait();
}

extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  if (!PausesHere(fd, size)) {
    using WritevFunction = ssize_t (*)(int, const struct iovec*, int);
    static auto next = reinterpret_cast<WritevFunction>(dlsym(RTLD_NEXT, "writev"));
    return next(fd, pieces, count);
  }
  // Half of the bytes, piece by piece.
  std::size_t left = size / 2;
  for (int i = 0; i < count && left > 0; ++i) {
    const std::size_t part = pieces[i].iov_len < left ? pieces[i].iov_len : left;
    RealWrite()(fd, pieces[i].iov_base, part);
    left -= part;
  }
  MarkAndWait();
}
