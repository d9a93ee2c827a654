// The encoding run: BMP files in, encoded sprite files (and palette files) out.
#pragma once

#include "picopak/driver/file_list.h"
#include "picopak/driver/options.h"

namespace picopak {

// Encodes every file of `files` (taking them off the list, last named first) into the output
// directory. Prints a line per file and the failures' messages. Returns true when every file
// was encoded and written, false when one failed or the run ended early.
[[nodiscard]] bool EncodingRun(FileList& files, const Options& options);

}  // namespace picopak
