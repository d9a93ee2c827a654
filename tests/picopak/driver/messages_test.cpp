/*
 * Checks the Report functions that turn a Status into an error line on standard error. Each case
 * runs one report while stderr points at a temporary file, then compares the captured text. The
 * cases show how the status code picks the wording, whether the input or output name is quoted,
 * how the detail is appended, and that names and details taken from files are escaped before
 * printing.
 */
#include "picopak/driver/messages.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace picopak {
namespace {

// What `report` prints on standard error.
std::string CapturedError(const std::function<void()>& report) {
  // Flushing first keeps text already buffered for stderr out of the capture.
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  // Descriptor 2 is saved with dup, pointed at the temporary file with dup2 and restored
  // afterwards, so writes to stderr through the C library land in the file.
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  report();
  // Without this flush, text still in the stdio buffer would reach the restored stream instead of
  // the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(capture);
  std::string text;
  // Read byte by byte so escapes and any embedded bytes come back exactly as written.
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  return text;
}

// Each status becomes its line: the words users know, the file, then the status's reason.
TEST(Messages, StatusesBecomeLinesWithFileAndReason) {
  const struct {
    const char* title;
    std::function<void()> report;
    const char* line;
  } cases[] = {
      {"row too wide for an optimizing encoder",
       [] {
         // kTooLarge names the output path and appends the detail, while kOutOfMemory in the next
         // case names the input file and adds no detail.
         ReportEncodeFailure(Status(StatusCode::kTooLarge, "a row of 3000000 pixels is too wide"),
                             "wide.bmp", "out/wide.spr");
       },
       "ERROR: unable to write entire encoded image: 'out/wide.spr': a row of 3000000 pixels is "
       "too wide\n"},
      {"encoder out of memory",
       [] { ReportEncodeFailure(Status(StatusCode::kOutOfMemory), "wide.bmp", "out/wide.spr"); },
       "ERROR: out of memory: 'wide.bmp'\n"},
      {"picture missing",
       [] {
         // FromErrno makes the system message for ENOENT the detail, appended after the quoted
         // name.
         ReportPictureReadFailure(Status::FromErrno(StatusCode::kOpenFailed, ENOENT), "x.bmp");
       },
       "ERROR: unable to option file 'x.bmp': No such file or directory\n"},
      {"picture of a kind not read",
       [] {
         // kUnsupported and kTruncated from the picture reader share the wording "unsupported
         // bitmap format".
         ReportPictureReadFailure(Status(StatusCode::kUnsupported, "RLE24 compression"),
                                  "hero.bmp");
       },
       "ERROR: unsupported bitmap format: 'hero.bmp': RLE24 compression\n"},
      {"picture cut short",
       [] {
         ReportPictureReadFailure(Status(StatusCode::kTruncated, "the pixel array is cut short"),
                                  "cut.bmp");
       },
       "ERROR: unsupported bitmap format: 'cut.bmp': the pixel array is cut short\n"},
      {"not a picture", [] { ReportPictureReadFailure(Status(StatusCode::kBadHeader), "a.txt"); },
       "ERROR: unable to read file header: 'a.txt'\n"},
      {"palette version",
       [] { ReportPaletteReadFailure(Status(StatusCode::kUnsupported, "0200"), "v.pal"); },
       "ERROR: unsupported JASC-PAL file version: 0200: 'v.pal'\n"
       "       only version 0100 is supported.\n"},
      {"palette value",
       [] {
         // For a palette, kUnsupported prints its detail as the version and adds an indented
         // second line; kInvalidData gets the general load wording instead.
         ReportPaletteReadFailure(Status(StatusCode::kInvalidData, "a value is not a number"),
                                  "p.pal");
       },
       "ERROR: unable to load palette file: 'p.pal': a value is not a number\n"},
      {"palette write",
       [] {
         // The palette write line leaves the name unquoted, as do the sprite read and BMP write
         // lines.
         ReportPaletteWriteFailure(Status::FromErrno(StatusCode::kWriteFailed, ENOSPC), "o.pal");
       },
       "ERROR: unable to write palette file: o.pal: No space left on device\n"},
      {"sprite output not a regular file",
       [] {
         ReportSpriteWriteFailure(Status(StatusCode::kCreateFailed, "not a regular file"),
                                  "out/a.spr");
       },
       "ERROR: unable to create output file 'out/a.spr': not a regular file\n"},
      {"sprite cut short",
       [] {
         ReportSpriteReadFailure(Status(StatusCode::kTruncated, "the data is cut short"), "a.spr");
       },
       "ERROR: could not read file a.spr: the data is cut short\n"},
      {"sprite stream",
       [] {
         // A decode failure quotes the sprite name, while a sprite read failure does not.
         ReportDecodeFailure(Status(StatusCode::kInvalidData, "a record breaks the stream format"),
                             "a.spr");
       },
       "ERROR: could not decode sprite image: 'a.spr': a record breaks the stream format\n"},
      {"picture too large to write",
       [] {
         ReportBmpWriteFailure(Status(StatusCode::kTooLarge, "a BMP file holds at most 4 GiB"),
                               "b.bmp");
       },
       "ERROR: could not write file b.bmp: a BMP file holds at most 4 GiB\n"},
      {"reason from a file, escaped",
       [] { ReportPaletteReadFailure(Status(StatusCode::kUnsupported, "01\x1b[2J\n"), "v\n.pal"); },
       "ERROR: unsupported JASC-PAL file version: 01\\x1B[2J\\n: 'v\\n.pal'\n"
       "       only version 0100 is supported.\n"},
      {"out of memory outside a file", [] { ReportOutOfMemory(); }, "ERROR: out of memory\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CapturedError(c.report), c.line) << c.title;
}

}  // namespace
}  // namespace picopak
