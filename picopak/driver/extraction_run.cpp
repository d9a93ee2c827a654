#include "picopak/driver/extraction_run.h"

#include <cstdio>

namespace picopak {

// Lists the names it was given until the decoder is wired in.
bool ExtractionRun(FileList& files, const Options&) {
  while (const char* name = files.PopFront()) std::printf("%-32s\n", name);
  return true;
}

}  // namespace picopak
