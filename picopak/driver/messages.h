// The tool's messages: each library status becomes the line the tool prints for it on standard
// error, with the words the users know at its start and, after them, the file and the reason.
// Warnings begin with "WARNING: " and never change the exit code. Names are printed with their
// control characters escaped (a newline as \n), so that no name can split a line or forge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

// One line of output, composed in a buffer of its own and written in one call when it fits,
// so that lines of programs sharing a terminal or a log do not mix. Composing needs no memory:
// it also reports that memory ran out. While a Transcript captures this thread's lines
// (transcript.h), the line goes into it instead of its stream.
class MessageLine {
 public:
  // A line for `stream` that begins with `start` (such as "ERROR: ").
  explicit MessageLine(std::string_view start = {}, std::FILE* stream = stderr);
  // A line appended to `text` (appending may throw std::bad_alloc).
  MessageLine(std::string& text, std::string_view start);
  MessageLine(const MessageLine&) = delete;
  MessageLine& operator=(const MessageLine&) = delete;
  // Writes what was composed if End was not called.
  ~MessageLine();

  // Words as they are.
  MessageLine& Text(std::string_view text);
  // A name or any text from outside: control characters escaped.
  MessageLine& Name(std::string_view name);
  // ": 'name'".
  MessageLine& Quoted(std::string_view name);
  // ": reason" with the status's detail, nothing when it has none.
  MessageLine& Reason(const Status& status);
  MessageLine& Number(long long value);
  // "R,G,B" of a color 0x00RRGGBB.
  MessageLine& Color(std::uint32_t color);
  // Blanks up to `column` characters from the line's start.
  MessageLine& PadTo(std::size_t column);
  // Ends the line with a newline and writes it.
  void End();

 private:
  void Put(char c);
  void Flush();

  std::FILE* stream_ = nullptr;
  std::string* text_ = nullptr;
  bool locked_ = false;  // a line longer than the buffer keeps the stream locked between parts
  bool ended_ = false;
  std::size_t used_ = 0;
  std::size_t column_ = 0;
  char buffer_[2048];
};

// Escapes the control characters of `text` (\n, \r, \t, \xHH), for tests and callers that need
// a name as it is printed.
std::string PrintableName(std::string_view text);

// Failures of single files.
void ReportPictureReadFailure(const Status& status, std::string_view name);
void ReportPaletteReadFailure(const Status& status, std::string_view path);
void ReportPaletteWriteFailure(const Status& status, std::string_view path);
// The sprite file `path` could not be written.
void ReportSpriteWriteFailure(const Status& status, std::string_view path);
// The picture `name` was not encoded (the record has no data) for the reason in `encoding`.
void ReportEncodeFailure(const Status& encoding, std::string_view name, std::string_view path);
void ReportSpriteReadFailure(const Status& status, std::string_view path);
void ReportDecodeFailure(const Status& status, std::string_view name);
void ReportBmpWriteFailure(const Status& status, std::string_view path);
// The -l location lies outside the converted picture `name`.
void ReportLocationOutside(std::int32_t x, std::int32_t y, std::string_view name);
// The -u palette `path` holds `count` colors, not 1 to 256.
void ReportCommonPaletteSize(std::string_view path, std::int32_t count);
// Memory ran out; `name` is the file being worked on, if any.
void ReportOutOfMemory(std::string_view name = {});

// No entry of the palette of `name` is the -c color `key`: the nearest, `index`, is used.
void WarnKeyNotInPalette(std::string_view name, std::uint32_t key, const Palette& palette,
                         std::uint32_t index);
// No palette entry of `name` could be given to its transparent pixels alone: they share entry
// `index` (of color `color`) with opaque pixels, which become transparent too.
void WarnKeyEntryShared(std::string_view name, std::uint32_t index, std::uint32_t color);
// The opaque pixels of `name` use every color, `key` too: those of the key become transparent.
void WarnKeyColorInUse(std::string_view name, std::uint32_t key);
// The 8-bit sprite `name` uses indexes up to `highest`, past the entries of the palette read
// from `palettePath`.
void WarnIndexesPastPalette(std::string_view name, int highest, const Palette& palette,
                            std::string_view palettePath);

// "\nEncoding images...\n" and the like: a blank line, then `title`.
void PrintSectionTitle(std::string_view title);
// The progress line of a file: its name padded with blanks to 32 characters.
void PrintProgressLine(std::string_view name);

// What --verbose tells of one file. It keeps values, not the picture's records, so that it can
// be printed at the file's turn after the picture is gone.
struct FileSummary {
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t key = 0;           // palette index, 0x00RRGGBB, or no key (0xFFFFFFFF)
  std::int32_t paletteCount = -1;  // 8-bit pictures: the palette's entries; -1: no palette
  bool keyHasColor = false;        // the key index is an entry of the palette:
  std::uint32_t keyColor = 0;      // its color
  std::string paletteFile;         // where that palette came from, if from a file
  std::string written[2];          // the files written, up to two
  std::uint64_t writtenBytes[2] = {};
  int writtenCount = 0;

  // Sets depth, key and, for an 8-bit picture, what the summary tells of `palette` (none:
  // no palette).
  void Describe(std::uint32_t depth, std::uint32_t colorKey, const Palette* palette);
  // Adds `path`, of `bytes` bytes, to the files written.
  void AddWritten(std::string_view path, std::uint64_t bytes);
  // Forgets everything, keeping the memory of its texts.
  void Clear();
};
void PrintFileSummary(const FileSummary& summary);
// Prints the summary at the turn of the file being worked on (transcript.h): now when nothing
// is captured. The summary must live until then.
void PrintFileSummaryAtTurn(FileSummary& summary);

}  // namespace picopak
