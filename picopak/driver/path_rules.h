// Platform rules for switch words and paths.
//
// POSIX builds: only "-" starts a switch word (a word that begins with "/" is an absolute path)
// and "/" is the only directory separator. Windows builds also accept "/" as a switch prefix and
// know "\" and drive parts ending in ":".
#pragma once

namespace picopak {

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// Whether `c` as the first character of a word makes it a switch word.
constexpr bool IsSwitchPrefix(char c) {
  return c == '-' || (kWindowsPaths && c == '/');
}

// Whether `c` ends the directory part of a file name.
constexpr bool IsDirectorySeparator(char c) {
  return c == '/' || (kWindowsPaths && c == '\\');
}

// Whether `c` may end the directory part of a wildcard pattern (a drive, on Windows, too).
constexpr bool EndsPatternDirectory(char c) {
  return IsDirectorySeparator(c) || (kWindowsPaths && c == ':');
}

// The separator appended to an output directory that does not end in one.
inline constexpr char kDirectorySeparator = kWindowsPaths ? '\\' : '/';

}  // namespace picopak
