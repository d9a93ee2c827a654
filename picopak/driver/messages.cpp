/*
 * Turns statuses, warnings and progress into lines built by MessageLine. MessageLine gathers
 * characters in a fixed buffer and sends each full buffer, and then the ended line, to one of
 * three places: a string, the transcript capturing this thread, or its stdio stream under that
 * stream's lock. Each report picks its wording by the status code and adds the status detail,
 * escaped like any name. FileSummary keeps what a file's verbose line needs, and
 * PrintFileSummaryAtTurn defers printing it to the file's turn.
 */
#include "picopak/driver/messages.h"

#include <algorithm>
#include <charconv>

#include "picopak/driver/transcript.h"

namespace picopak {

namespace {

constexpr std::string_view kError = "ERROR: ";
constexpr std::string_view kWarning = "WARNING: ";
// The key value meaning no color key; Describe and PrintFileSummary test for it before using the
// key.
constexpr std::uint32_t kNoKey = 0xFFFFFFFF;

// Only bytes below 0x20 and DEL count, so bytes of 0x80 and above, such as those of UTF-8 names,
// are printed unchanged.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The escape of a control character: "\n", "\r", "\t" or "\xHH".
std::size_t Escape(unsigned char c, char out[4]) {
  out[0] = '\\';
  switch (c) {
    case '\n':
      out[1] = 'n';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case '\t':
      out[1] = 't';
      return 2;
    default:
      // High nibble first: the byte 0x1B becomes \x1B, four characters.
      static constexpr char kHex[] = "0123456789ABCDEF";
      out[1] = 'x';
      out[2] = kHex[c >> 4];
      out[3] = kHex[c & 15];
      return 4;
  }
}

// "ERROR: words: 'name': reason", for messages whose words do not hold the name.
void Error(std::string_view words, std::string_view name, const Status& status) {
  // Quoted supplies ": 'name'" and Reason adds ": detail" only when the detail is not empty, so a
  // status without detail gives "ERROR: unable to read file header: 'a.bmp'" with no trailing
  // colon.
  MessageLine(kError).Text(words).Quoted(name).Reason(status).End();
}

// "ERROR: before NAME after: reason", for messages whose words hold the name.
void ErrorAround(std::string_view before, std::string_view name, std::string_view after,
                 const Status& status) {
  MessageLine(kError).Text(before).Name(name).Text(after).Reason(status).End();
}

}  // namespace

MessageLine::MessageLine(std::string_view start, std::FILE* stream) : stream_(stream) {
  Text(start);
}

MessageLine::MessageLine(std::string& text, std::string_view start) : text_(&text) {
  Text(start);
}

MessageLine::~MessageLine() {
  // Text lines are not ended here: ending one appends to a string, which may throw, and a throw
  // out of a destructor ends the program; what such a line still buffers is dropped.
  if (!ended_ && text_ == nullptr) End();
}

void MessageLine::Put(char c) {
  // A full buffer is written out before the next character, so a line of any length needs no
  // memory; column_ counts every byte put, the start text and escapes included.
  if (used_ == sizeof buffer_) Flush();
  buffer_[used_++] = c;
  ++column_;
}

void MessageLine::Flush() {
  // A text line never goes to a transcript or stream, even while this thread is captured.
  if (text_ != nullptr) {
    text_->append(buffer_, used_);
  } else if (Transcript* transcript = CapturingTranscript()) {
    transcript->Append(stream_, buffer_, used_);
  } else {
    // The lock is taken at the first write and held until End, so the parts of a line longer than
    // the buffer are not split by other threads' stdio writes.
    if (!locked_) {
      flockfile(stream_);
      locked_ = true;
    }
    fwrite(buffer_, 1, used_, stream_);
  }
  used_ = 0;
}

MessageLine& MessageLine::Text(std::string_view text) {
  for (char c : text) Put(c);
  return *this;
}

MessageLine& MessageLine::Name(std::string_view name) {
  for (char c : name) {
    if (!IsControl(static_cast<unsigned char>(c))) {
      Put(c);
      continue;
    }
    char escaped[4];
    const std::size_t n = Escape(static_cast<unsigned char>(c), escaped);
    for (std::size_t i = 0; i < n; ++i) Put(escaped[i]);
  }
  return *this;
}

MessageLine& MessageLine::Quoted(std::string_view name) {
  return Text(": '").Name(name).Text("'");
}

MessageLine& MessageLine::Reason(const Status& status) {
  const std::string_view detail = status.detail();
  if (detail.empty()) return *this;
  return Text(": ").Name(detail);
}

MessageLine& MessageLine::Number(long long value) {
  // 24 characters hold any long long, at most 19 digits and a sign, so to_chars cannot run out of
  // room here.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return Text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

MessageLine& MessageLine::Color(std::uint32_t color) {
  // With the 0x00RRGGBB layout, 0x00FF8000 prints as 255,128,0.
  return Number(RedOf(color)).Text(",").Number(GreenOf(color)).Text(",").Number(BlueOf(color));
}

MessageLine& MessageLine::PadTo(std::size_t column) {
  while (column_ < column) Put(' ');
  return *this;
}

void MessageLine::End() {
  // Set first, so the destructor does not end the line a second time.
  ended_ = true;
  Put('\n');
  Flush();
  if (locked_) funlockfile(stream_);
  locked_ = false;
}

std::string PrintableName(std::string_view text) {
  std::string printable;
  // End appends the newline through Flush; a text line takes no stream lock, so nothing is
  // unlocked.
  MessageLine(printable, std::string_view()).Name(text).End();
  printable.pop_back();  // the newline
  return printable;
}

void ReportPictureReadFailure(const Status& status, std::string_view name) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      return ErrorAround("unable to option file '", name, "'", status);
    case StatusCode::kBadHeader:
      return Error("unable to read file header", name, status);
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory(name);
    default:
      // Every other code is worded as an unsupported bitmap format.
      return Error("unsupported bitmap format", name, status);
  }
}

void ReportPaletteReadFailure(const Status& status, std::string_view path) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      return ErrorAround("unable to open palette file '", path, "'", status);
    case StatusCode::kBadHeader:
      return Error("unrecognized palette file format: use JASC-PAL files", path, status);
    case StatusCode::kUnsupported:
      // The detail is the version the file names.
      MessageLine(kError)
          .Text("unsupported JASC-PAL file version: ")
          .Name(status.detail())
          .Quoted(path)
          .End();
      // Seven blanks, the width of "ERROR: ", line this second stderr line up under the first
      // line's words.
      MessageLine("       only version 0100 is supported.").End();
      return;
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory(path);
    default:
      return Error("unable to load palette file", path, status);
  }
}

void ReportPaletteWriteFailure(const Status& status, std::string_view path) {
  if (status.code() == StatusCode::kOutOfMemory) return ReportOutOfMemory(path);
  ErrorAround("unable to write palette file: ", path, "", status);
}

void ReportSpriteWriteFailure(const Status& status, std::string_view path) {
  switch (status.code()) {
    case StatusCode::kCreateFailed:
      return ErrorAround("unable to create output file '", path, "'", status);
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory(path);
    default:
      return Error("unable to write entire encoded image", path, status);
  }
}

void ReportEncodeFailure(const Status& encoding, std::string_view name, std::string_view path) {
  // Memory running out names the picture; every other failure names the output path.
  if (encoding.code() == StatusCode::kOutOfMemory) return ReportOutOfMemory(name);
  Error("unable to write entire encoded image", path, encoding);
}

void ReportSpriteReadFailure(const Status& status, std::string_view path) {
  switch (status.code()) {
    case StatusCode::kOpenFailed:
      return ErrorAround("unable to open file ", path, "", status);
    case StatusCode::kBadHeader:
      return ErrorAround("not an encoded sprite: ", path, "", status);
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory(path);
    default:
      return ErrorAround("could not read file ", path, "", status);
  }
}

void ReportDecodeFailure(const Status& status, std::string_view name) {
  if (status.code() == StatusCode::kOutOfMemory) return ReportOutOfMemory(name);
  Error("could not decode sprite image", name, status);
}

void ReportBmpWriteFailure(const Status& status, std::string_view path) {
  switch (status.code()) {
    case StatusCode::kWriteFailed:
      return ErrorAround("unable to write file ", path, "; out of disk space?", status);
    case StatusCode::kOutOfMemory:
      return ReportOutOfMemory(path);
    default:
      return ErrorAround("could not write file ", path, "", status);
  }
}

void ReportLocationOutside(std::int32_t x, std::int32_t y, std::string_view name) {
  MessageLine(kError)
      .Text("location (")
      .Number(x)
      .Text(",")
      .Number(y)
      .Text(") is outside image '")
      .Name(name)
      .Text("'")
      .End();
}

void ReportCommonPaletteSize(std::string_view path, std::int32_t count) {
  MessageLine(kError)
      .Text("common palette '")
      .Name(path)
      .Text("' must hold 1 to 256 colors: it holds ")
      .Number(count)
      .End();
}

void ReportOutOfMemory(std::string_view name) {
  MessageLine line(kError);
  line.Text("out of memory");
  // With no name the line is just "ERROR: out of memory"; composing it allocates nothing, so it
  // can be printed after memory has run out.
  if (!name.empty()) line.Quoted(name);
  line.End();
}

void WarnKeyNotInPalette(std::string_view name, std::uint32_t key, const Palette& palette,
                         std::uint32_t index) {
  // index must be below the palette's entry count, since its color is read from palette.entries.
  MessageLine(kWarning)
      .Text("no palette entry of '")
      .Name(name)
      .Text("' is the color key ")
      .Color(key)
      .Text(": the nearest, index ")
      .Number(index)
      .Text(" (")
      .Color(palette.entries[index])
      .Text("), is transparent")
      .End();
}

void WarnKeyEntryShared(std::string_view name, std::uint32_t index, std::uint32_t color) {
  MessageLine(kWarning)
      .Text("no palette entry of '")
      .Name(name)
      .Text("' is free for its transparent pixels: they share index ")
      .Number(index)
      .Text(" (")
      .Color(color)
      .Text(") with opaque pixels, which become transparent too")
      .End();
}

void WarnKeyColorInUse(std::string_view name, std::uint32_t key) {
  MessageLine(kWarning)
      .Text("'")
      .Name(name)
      .Text("' uses every color: its transparent pixels take ")
      .Color(key)
      .Text(", and its opaque pixels of that color become transparent too")
      .End();
}

void WarnIndexesPastPalette(std::string_view name, int highest, const Palette& palette,
                            std::string_view palettePath) {
  MessageLine(kWarning)
      .Text("'")
      .Name(name)
      .Text("' uses palette indexes up to ")
      .Number(highest)
      .Text(" but '")
      .Name(palettePath)
      .Text("' holds ")
      .Number(palette.count)
      .Text(" colors: pixels past them come out black")
      .End();
}

void PrintSectionTitle(std::string_view title) {
  MessageLine("\n", stdout).Text(title).End();
}

void PrintProgressLine(std::string_view name) {
  // The start is empty, so the name begins the line and PadTo(32) counts only its bytes; escapes
  // count as 2 or 4, and names of 32 bytes or more get no blanks.
  MessageLine(std::string_view(), stdout).Name(name).PadTo(32).End();
}

void FileSummary::Describe(std::uint32_t depth, std::uint32_t colorKey, const Palette* palette) {
  bitsPerPixel = depth;
  key = colorKey;
  // Reset first, so a picture that is not 8-bit or has no palette shows no palette and no key
  // color.
  paletteCount = -1;
  keyHasColor = false;
  if (depth != 8 || palette == nullptr) return;
  paletteCount = palette->count;
  // A negative count is taken as 0, so then no key has a color; with 16 entries, key 3 gets
  // entries[3] and key 16 gets none.
  if (key != kNoKey && key < static_cast<std::uint32_t>(std::max(palette->count, 0))) {
    keyHasColor = true;
    keyColor = palette->entries[key];
  }
}

void FileSummary::AddWritten(std::string_view path, std::uint64_t bytes) {
  // Only two paths fit; a third and any later ones are dropped.
  if (writtenCount == 2) return;
  written[writtenCount] = path;
  writtenBytes[writtenCount] = bytes;
  ++writtenCount;
}

void FileSummary::Clear() {
  bitsPerPixel = 0;
  key = 0;
  paletteCount = -1;
  keyHasColor = false;
  paletteFile.clear();
  // Clearing keeps each string's capacity; writtenBytes and keyColor keep old values, unread while
  // writtenCount is 0 and keyHasColor is false.
  for (std::string& name : written) name.clear();
  writtenCount = 0;
}

void PrintFileSummary(const FileSummary& summary) {
  MessageLine line("  key: ", stdout);
  // kNoKey is tested first, so it is never printed as a color or an index; a depth other than 8
  // prints the key as a color, depth 8 as an index.
  if (summary.key == kNoKey) {
    line.Text("none");
  } else if (summary.bitsPerPixel != 8) {
    line.Color(summary.key);
  } else {
    line.Text("index ").Number(summary.key);
    if (summary.keyHasColor) line.Text(" (").Color(summary.keyColor).Text(")");
  }
  line.Text("; palette: ");
  if (summary.paletteCount < 0) {
    line.Text("none");
  } else {
    line.Number(summary.paletteCount).Text(" colors");
    if (!summary.paletteFile.empty()) line.Text(" from '").Name(summary.paletteFile).Text("'");
  }
  // An 8-bit example: "  key: index 3 (255,0,0); palette: 16 colors from 'a.pal'; wrote a.bmp
  // (1078 bytes)".
  line.Text("; wrote ");
  if (summary.writtenCount == 0) line.Text("nothing");
  for (int i = 0; i < summary.writtenCount; ++i) {
    if (i > 0) line.Text(", ");
    line.Name(summary.written[i])
        .Text(" (")
        .Number(static_cast<long long>(summary.writtenBytes[i]));
    line.Text(" bytes)");
  }
  line.End();
}

void PrintFileSummaryAtTurn(FileSummary& summary) {
  // The captureless lambda converts to the plain function pointer AtTurn takes, and it is called
  // with the summary's address.
  AtTurn([](void* context) { PrintFileSummary(*static_cast<const FileSummary*>(context)); },
         &summary);
}

}  // namespace picopak
