// Read-only files with Windows-style paths.
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "win32_bridge.h"
#include "win32_layer.h"

namespace win32 {
namespace {

// A function-local table that maps handle values to open read streams. It is created on first use
// and shared by CreateFileA, ReadFile, CloseHandle and CloseAllFiles.
std::map<std::uintptr_t, std::FILE*>& Files() {
  static std::map<std::uintptr_t, std::FILE*> files;
  return files;
}

}  // namespace

// Closes every stream still open and empties the table. Afterwards, any handle issued earlier is
// unknown to ReadFile and CloseHandle.
void CloseAllFiles() {
  for (auto& [value, file] : Files()) std::fclose(file);
  Files().clear();
}

}  // namespace win32

using namespace win32;

// Only backslashes change. For example, "..\\avifiles\\x.avi" becomes "../avifiles/x.avi"; drive
// letters and case are left as given.
std::string Win32BridgeMapPath(const char* path) {
  std::string mapped = path != nullptr ? path : "";
  for (char& c : mapped) {
    if (c == '\\') c = '/';
  }
  return mapped;
}

extern "C" {

// Opens files for reading only. Share mode, security, attributes and template are ignored. On
// success, the stream is stored under a fresh handle value.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)dwShareMode;
  (void)lpSecurityAttributes;
  (void)dwFlagsAndAttributes;
  (void)hTemplateFile;
  // Write access, missing read access, or any disposition other than OPEN_EXISTING is refused
  // outright.
  if (lpFileName == nullptr || (dwDesiredAccess & GENERIC_READ) == 0 ||
      (dwDesiredAccess & GENERIC_WRITE) != 0 || dwCreationDisposition != OPEN_EXISTING) {
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = Win32BridgeMapPath(lpFileName);
  struct stat info {};
  // The stat check rejects directories and other non-regular paths, which fopen alone might still
  // open.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return INVALID_HANDLE_VALUE;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return INVALID_HANDLE_VALUE;
  const std::uintptr_t value = NewHandleValue();
  Files().emplace(value, file);
  return ToHandle<HANDLE>(value);
}

// Reads run synchronously from the stream's current position; overlapped reads are refused.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  // The count is zeroed first, so every failure path reports zero bytes read.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  auto it = Files().find(FromHandle(hFile));
  if (it == Files().end() || lpOverlapped != nullptr) return FALSE;
  if (nNumberOfBytesToRead == 0) return TRUE;
  if (lpBuffer == nullptr) return FALSE;
  const std::size_t got = std::fread(lpBuffer, 1, nNumberOfBytesToRead, it->second);
  // A short read at end of file still succeeds with the smaller count, and only a stream error
  // fails. For example, asking for 100 bytes with 40 left gives TRUE and 40.
  if (got < nNumberOfBytesToRead && std::ferror(it->second) != 0) return FALSE;
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(got);
  return TRUE;
}

// Only handles from the file table are known here; any other handle gives FALSE.
BOOL WINAPI CloseHandle(HANDLE hObject) {
  auto it = Files().find(FromHandle(hObject));
  if (it == Files().end()) return FALSE;
  std::fclose(it->second);
  Files().erase(it);
  return TRUE;
}

}  // extern "C"
