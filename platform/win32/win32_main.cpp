// The process entry of a Win32 program: builds WinMain's arguments and releases the layer after.
#include <string>

#include "win32_layer.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine.push_back(' ');
    commandLine += argv[i];
  }
  // The module handle only has to be a stable non-null value.
  static int module = 0;
  const int result =
      WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  win32::ShutdownLayer();
  return result;
}
