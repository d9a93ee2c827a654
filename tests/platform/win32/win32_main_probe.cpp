// A program for the entry-point test: prints what WinMain receives and returns 3.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  std::printf("instance=%d previous=%d show=%d cmd=[%s]\n", hInstance != nullptr ? 1 : 0,
              hPrevInstance != nullptr ? 1 : 0, nCmdShow, lpCmdLine);
  return 3;
}
