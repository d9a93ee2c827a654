#include "picopak/driver/messages.h"

#include <cstdio>

namespace picopak {

namespace {

void Print(const char* line) {
  std::fputs(line, stderr);
}

}  // namespace

void ReportPictureReadFailure(const Status& status, const std::string& name) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      std::fprintf(stderr, "ERROR: unable to option file '%s'\n", name.c_str());
      return;
    case StatusCode::kBadHeader:
      return Print("ERROR: unable to read file header\n");
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory();
    default:
      return Print("ERROR: unsupported bitmap format\n");
  }
}

void ReportPaletteReadFailure(const Status& status, const std::string& path) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      std::fprintf(stderr, "ERROR: unable to open palette file '%s'\n", path.c_str());
      return;
    case StatusCode::kBadHeader:
      return Print("ERROR: unrecognized palette file format: use JASC-PAL files\n");
    case StatusCode::kUnsupported:
      std::fprintf(stderr,
                   "ERROR: unsupported JASC-PAL file version: %s\n"
                   "       only version 0100 is supported.\n",
                   status.detail());
      return;
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory();
    default:
      return Print("ERROR: unable to load palette file\n");
  }
}

void ReportPaletteWriteFailure(const Status&, const std::string& path) {
  std::fprintf(stderr, "ERROR: unable to write palette file: %s\n", path.c_str());
}

void ReportSpriteWriteFailure(const Status& status, const Status&, const std::string& path) {
  if (status.code() == StatusCode::kCreateFailed) {
    std::fprintf(stderr, "ERROR: unable to create output file '%s'\n", path.c_str());
    return;
  }
  Print("ERROR: unable to write entire encoded image\n");
}

void ReportSpriteReadFailure(const Status& status, const std::string& path) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      std::fprintf(stderr, "ERROR: unable to open file %s\n", path.c_str());
      return;
    case StatusCode::kBadHeader:
      std::fprintf(stderr, "ERROR: not an encoded sprite: %s\n", path.c_str());
      return;
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory();
    default:
      std::fprintf(stderr, "ERROR: could not read file %s\n", path.c_str());
      return;
  }
}

void ReportDecodeFailure(const Status&, const std::string&) {
  Print("ERROR: could not decode sprite image\n");
}

void ReportBmpWriteFailure(const Status& status, const std::string& path) {
  if (status.code() == StatusCode::kWriteFailed) {
    std::fprintf(stderr, "ERROR: unable to write file %s; out of disk space?\n", path.c_str());
    return;
  }
  std::fprintf(stderr, "ERROR: could not write file %s\n", path.c_str());
}

void ReportOutOfMemory() {
  Print("ERROR: out of memory\n");
}

}  // namespace picopak
