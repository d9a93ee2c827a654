// Names of output files: the output directory followed by an input's base name.
#pragma once

#include <string>
#include <string_view>

namespace picopak {

// A file name split into its directory part (up to and including the last separator), its
// base name and its extension (from the base's last "." on, the "." included; may be empty).
struct NameParts {
  std::string_view directory;
  std::string_view base;
  std::string_view extension;
};

NameParts SplitName(std::string_view name);

// The output directory (which ends in a separator), then the base name of `name`, then
// `extension`, or the name's own extension when `extension` is null.
std::string MakeOutputPath(std::string_view outputDir, std::string_view name,
                           const char* extension);

}  // namespace picopak
