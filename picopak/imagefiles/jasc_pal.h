// JASC-PAL palette text files.
#pragma once

#include <string>

#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the palette file at `path` into `palette`, replacing its entries. Failures, after which
// `palette` is unchanged: kOpenFailed (the system's reason), kBadHeader (the first token is not
// JASC-PAL), kUnsupported (another version; the detail is the version token as read),
// kOutOfMemory (also for a negative count), kTruncated (the file ends before a value),
// kInvalidData (a value that is not a number).
Status ReadPaletteFile(Palette& palette, const std::string& path);

// Writes `palette` to `path` (lines end in CR LF). The file is replaced only when completely
// written. Failures: kCreateFailed, kWriteFailed, with the system's reason.
Status WritePaletteFile(const Palette& palette, const std::string& path);

}  // namespace picopak
