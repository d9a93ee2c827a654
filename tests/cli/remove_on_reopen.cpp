// Preloaded into picopak by the fault tests: removes the file named by
// PICOPAK_TEST_REMOVE_ON_REOPEN just before the program opens it for the second time, as if
// another process deleted it between two reads. Both ways of opening are watched: stdio's and
// the system call's.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using FopenFunction = FILE* (*)(const char*, const char*);
using OpenFunction = int (*)(const char*, int, ...);

int opensOfTarget = 0;

void RemoveOnSecondOpen(const char* path) {
  const char* target = std::getenv("PICOPAK_TEST_REMOVE_ON_REOPEN");
  if (target == nullptr || path == nullptr || std::strcmp(path, target) != 0) return;
  if (++opensOfTarget == 2) unlink(path);
}

FILE* FopenThrough(const char* symbol, const char* path, const char* mode) {
  RemoveOnSecondOpen(path);
  auto next = reinterpret_cast<FopenFunction>(dlsym(RTLD_NEXT, symbol));
  return next != nullptr ? next(path, mode) : nullptr;
}

// `args` holds the mode when `flags` create a file.
int OpenThrough(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  RemoveOnSecondOpen(path);
  auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
  return next != nullptr ? next(path, flags, mode) : -1;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return FopenThrough("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  return FopenThrough("fopen64", path, mode);
}

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenThrough("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenThrough("open64", path, flags, args);
  va_end(args);
  return fd;
}
