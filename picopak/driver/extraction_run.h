// The extraction run: encoded sprite files in, BMP files out.
#pragma once

#include "picopak/driver/file_list.h"
#include "picopak/driver/options.h"

namespace picopak {

// Decodes every file of `files` (taking them off the list, last named first) into a BMP file
// in the output directory. Prints a line per file and the failures' messages. Returns true when
// every file was written, false when one failed or the run ended early.
[[nodiscard]] bool ExtractionRun(FileList& files, const Options& options);

}  // namespace picopak
