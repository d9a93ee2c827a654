/*
 * Forwards wsprintfA-style formatting to the shared formatter and returns the written length.
 */
#include "win32_format.h"

int Win32FormatList(LPSTR buffer, LPCSTR format, const Win32FormatArg* args, std::size_t count) {
  return win32::FormatToBuffer(buffer, format, args, count);
}
