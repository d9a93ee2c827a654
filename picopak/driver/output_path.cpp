/*
 * Splits a file name into directory, base and extension views of the same text. MakeOutputPath
 * builds output names from the output directory and the input's base name, dropping the input's
 * own directory.
 */
#include "picopak/driver/output_path.h"

#include "picopak/driver/path_rules.h"

namespace picopak {

NameParts SplitName(std::string_view name) {
  std::size_t baseStart = 0;
  for (std::size_t i = name.size(); i > 0; --i) {
    // The scan from the end stops at the last separator, so "d/x.y.bmp" gives "d/", "x.y" and
    // ".bmp". On Windows, "c:a.bmp" starts the base after the drive, at index 2.
    if (IsDirectorySeparator(name[i - 1]) || (kWindowsPaths && i == 2 && name[1] == ':')) {
      baseStart = i;
      break;
    }
  }
  const std::string_view file = name.substr(baseStart);
  const std::size_t dot = file.rfind('.');
  NameParts parts;
  parts.directory = name.substr(0, baseStart);
  parts.base = dot == std::string_view::npos ? file : file.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
  return parts;
}

std::string MakeOutputPath(std::string_view outputDir, std::string_view name,
                           const char* extension) {
  const NameParts parts = SplitName(name);
  std::string path;
  path.reserve(outputDir.size() + name.size() + 8);
  path.append(outputDir).append(parts.base);
  if (extension != nullptr) {
    path.append(extension);
  } else {
    path.append(parts.extension);
  }
  return path;
}

}  // namespace picopak
