// JASC-PAL palette text files: "JASC-PAL", "0100", the count, then red, green and blue of each
// entry, as white-space separated decimal tokens.
#pragma once

#include <cstddef>
#include <string>

#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the palette text held in the `size` characters at `text` into `palette`, replacing its
// entries. Tokens longer than 79 characters are refused. Failures, after which `palette` is
// unchanged: kBadHeader (the first token is not JASC-PAL), kUnsupported (another version; the
// detail is the version token as read, at most 79 characters), kOutOfMemory (also for a
// negative count), kTruncated (the text ends before a value), kInvalidData (a value that is not
// a number, or a token too long).
Status ReadPalette(Palette& palette, const char* text, std::size_t size);

// Reads the palette file at `path` as above, in pieces: a token longer than any valid one stops
// the reading at once. Also kOpenFailed (the system's reason), and kBadHeader for a directory.
Status ReadPaletteFile(Palette& palette, const std::string& path);

// Writes `palette` to `path` (lines end in CR LF). The file is replaced only when completely
// written. Failures: kCreateFailed, kWriteFailed, with the system's reason.
Status WritePaletteFile(const Palette& palette, const std::string& path);

}  // namespace picopak
