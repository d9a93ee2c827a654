// Preloaded into picopak by the interrupt tests: the first large write (4 KiB or more) into one
// of its temporary files (".picopak-*") writes half of its bytes, creates the file named by
// PICOPAK_TEST_PAUSED_MARKER and then waits, so that a test can signal the program at a known
// point in the middle of an output.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);

bool WritesATemporaryFile(std::FILE* stream) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, "/.picopak-") != nullptr;
}

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  static auto next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "fwrite"));
  static bool paused = false;
  const char* marker = std::getenv("PICOPAK_TEST_PAUSED_MARKER");
  if (paused || marker == nullptr || size * count < 4096 || !WritesATemporaryFile(stream)) {
    return next(data, size, count, stream);
  }
  paused = true;
  next(data, 1, size * count / 2, stream);
  std::fflush(stream);
  const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  for (;;) pause();  // until a signal ends the program
}
