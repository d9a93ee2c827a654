// Preloaded into picopak by the fault tests: removes the file named by
// PICOPAK_TEST_REMOVE_ON_REOPEN just before the program opens it for the second time, as if
// another process deleted it between two reads.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = FILE* (*)(const char*, const char*);

int opensOfTarget = 0;

void RemoveOnSecondOpen(const char* path) {
  const char* target = std::getenv("PICOPAK_TEST_REMOVE_ON_REOPEN");
  if (target == nullptr || path == nullptr || std::strcmp(path, target) != 0) return;
  if (++opensOfTarget == 2) unlink(path);
}

FILE* OpenThrough(const char* symbol, const char* path, const char* mode) {
  RemoveOnSecondOpen(path);
  auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
  return next != nullptr ? next(path, mode) : nullptr;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return OpenThrough("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  return OpenThrough("fopen64", path, mode);
}
