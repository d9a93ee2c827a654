// The tool's error messages: each library status becomes the line the tool prints for it on
// standard error, with the words the users know at its start.
#pragma once

#include <string>

#include "picopak/common/status.h"

namespace picopak {

// A BMP (or other picture) file `name` could not be read.
void ReportPictureReadFailure(const Status& status, const std::string& name);
// The palette file `path` could not be read.
void ReportPaletteReadFailure(const Status& status, const std::string& path);
// The palette file `path` could not be written.
void ReportPaletteWriteFailure(const Status& status, const std::string& path);
// The sprite file `path` could not be written; `encoding` is what the encoder reported (the
// reason when the record holds no data).
void ReportSpriteWriteFailure(const Status& status, const Status& encoding,
                              const std::string& path);
// The sprite file `path` could not be read.
void ReportSpriteReadFailure(const Status& status, const std::string& path);
// The sprite read from `name` could not be decoded.
void ReportDecodeFailure(const Status& status, const std::string& name);
// The BMP file `path` could not be written.
void ReportBmpWriteFailure(const Status& status, const std::string& path);
// Memory ran out outside any one file's reading or writing.
void ReportOutOfMemory();

}  // namespace picopak
