#include "picopak/driver/encoding_run.h"

#include <cstdio>

namespace picopak {

// Lists the names it was given until the encoders are wired in.
bool EncodingRun(FileList& files, const Options&) {
  std::fputs("\nEncoding images...\n", stdout);
  while (const char* name = files.PopFront()) std::printf("%-32s\n", name);
  return true;
}

}  // namespace picopak
